#pragma once
// Deterministic doubles of the platform interfaces, for core unit tests only.
// Everything runs on the test thread; time is virtual.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context.h"

namespace velnor::testing {

// A runtime whose clock only moves when the test says so.
class VirtualRuntime : public platform::Runtime {
 public:
  void post(std::function<void()> fn) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> fn) override;

  std::chrono::milliseconds now() const { return now_; }
  // Runs everything due at the current time, including what that schedules.
  void run_ready();
  // Moves the clock forward step by step to now + d, running what falls due.
  void advance(std::chrono::milliseconds d);
  // Runs until nothing is queued any more, jumping the clock from timer to
  // timer; stops after `limit` of virtual time.
  void run_until_idle(std::chrono::milliseconds limit = std::chrono::hours(24));
  std::size_t pending() const { return queue_.size(); }

 private:
  struct Item {
    std::chrono::milliseconds due;
    std::uint64_t seq;
    std::function<void()> fn;
  };
  std::vector<Item> queue_;
  std::chrono::milliseconds now_{0};
  std::uint64_t seq_ = 0;
  bool pop_due(Item& out);
};

// Answers requests from a script; the reply arrives through the runtime.
class FakeHttpClient : public platform::HttpClient {
 public:
  explicit FakeHttpClient(VirtualRuntime& rt) : rt_(rt) {}
  struct Seen {
    platform::HttpRequest request;
    std::chrono::milliseconds at;
  };
  std::function<platform::HttpResponse(const platform::HttpRequest&)> handler;
  std::vector<Seen> requests;
  void fetch(platform::HttpRequest request, std::function<void(platform::HttpResponse)> done) override;

  static platform::HttpResponse ok(int status, std::string body = {});
  static platform::HttpResponse no_response();

 private:
  VirtualRuntime& rt_;
};

class FakeMainWindow : public platform::MainWindow {
 public:
  std::vector<std::string> calls;  // "show", "navigate:<url>", "overlay:<n>", ...
  std::optional<bool> focused = false;
  std::optional<RgbaImage> icon;
  std::optional<std::uint32_t> overlay_count;
  std::vector<std::string> scripts;
  void unminimize() override { calls.push_back("unminimize"); }
  void show() override { calls.push_back("show"); }
  void hide() override { calls.push_back("hide"); }
  void focus() override { calls.push_back("focus"); }
  std::optional<bool> has_focus() override { return focused; }
  void request_attention() override { calls.push_back("attention"); }
  void set_unread_overlay(std::uint32_t count, const RgbaImage* badge) override;
  void set_icon(const RgbaImage& image) override {
    icon = image;
    calls.push_back("icon");
  }
  void navigate(const std::string& url) override { calls.push_back("navigate:" + url); }
  void evaluate_script(const std::string& script) override { scripts.push_back(script); }
  void clear_browsing_data() override { calls.push_back("clear-browsing-data"); }
};

class FakeTray : public platform::TrayIcon {
 public:
  platform::TraySpec spec;
  std::string tooltip;
  std::optional<RgbaImage> icon;
  std::map<std::string, bool> checked;
  std::vector<std::string> calls;
  void set_tooltip(const std::string& text) override {
    tooltip = text;
    calls.push_back("tooltip:" + text);
  }
  void set_icon(const RgbaImage& image) override {
    icon = image;
    calls.push_back("icon");
  }
  void set_checked(const std::string& id, bool on) override {
    checked[id] = on;
    calls.push_back("checked:" + id + "=" + (on ? "1" : "0"));
  }
};

class FakeShell : public platform::Shell {
 public:
  std::shared_ptr<FakeMainWindow> window;  // set by create_main_window
  std::optional<platform::MainWindowSpec> window_spec;
  std::shared_ptr<FakeTray> tray;
  bool fail_window = false;
  bool fail_tray = false;
  std::optional<int> exit_code;
  int restarts = 0;
  std::vector<std::string> log;  // order of shell-level calls

  Status create_main_window(const platform::MainWindowSpec& spec) override;
  std::shared_ptr<platform::MainWindow> main_window() override { return window; }
  Expected<std::shared_ptr<platform::TrayIcon>> build_tray(const platform::TraySpec& spec) override;
  std::string local_asset_origin() const override { return "velnor-app://local.invalid"; }
  void exit(int code) override {
    exit_code = code;
    log.push_back("exit:" + std::to_string(code));
  }
  void restart() override {
    ++restarts;
    log.push_back("restart");
  }
};

class FakeNotifier : public platform::Notifier {
 public:
  struct Shown {
    std::string title, body;
    std::function<void()> on_activated;
  };
  std::vector<Shown> shown;
  void show(const std::string& title, const std::string& body,
            std::function<void()> on_activated) override {
    shown.push_back({title, body, std::move(on_activated)});
  }
};

class FakeAutostart : public platform::Autostart {
 public:
  bool registered = false;
  bool writable = true;
  bool readable = true;
  int enables = 0, disables = 0;
  bool enable() override {
    ++enables;
    if (writable) registered = true;
    return writable;
  }
  bool disable() override {
    ++disables;
    if (writable) registered = false;
    return writable;
  }
  std::optional<bool> is_enabled() override {
    if (!readable) return std::nullopt;
    return registered;
  }
};

class FakeSingleInstance : public platform::SingleInstance {
 public:
  int releases = 0;
  void release() override { ++releases; }
};

class FakeUrlOpener : public platform::UrlOpener {
 public:
  std::vector<std::string> opened;
  bool open(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
};

class FakeInstaller : public platform::InstallerLauncher {
 public:
  struct Launch {
    std::filesystem::path path;
    std::vector<std::string> args;
  };
  std::vector<Launch> launches;
  bool succeed = true;
  bool launch(const std::filesystem::path& p, const std::vector<std::string>& args) override {
    launches.push_back({p, args});
    return succeed;
  }
};

// A fresh temporary folder, removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Every double wired into one AppContext, with a data folder in a temp dir.
struct TestApp {
  TestApp();
  TempDir tmp;
  std::filesystem::path data_dir;
  bool data_folder_available = true;
  AppState state;
  DataFolder data;
  CapabilityRegistry capabilities;
  VirtualRuntime runtime;
  FakeHttpClient http{runtime};
  FakeShell shell;
  FakeNotifier notifier;
  FakeAutostart autostart;
  FakeSingleInstance single_instance;
  FakeUrlOpener url_opener;
  FakeInstaller installer;
  AppContext ctx;

  // Creates the main window double without going through start-up.
  FakeMainWindow& make_window();
};

}  // namespace velnor::testing
