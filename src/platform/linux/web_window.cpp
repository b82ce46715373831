#include "platform/linux/web_window.h"

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>

#include "app/main_window_ops.h"
#include "platform/linux/freedesktop.h"
#include "platform/linux/linux_shell.h"
#include "platform/linux/ui_thread.h"
#include "platform/linux/web_bridge.h"
#include "policy/navigation_policy.h"
#include "tray/tray_menu.h"

namespace velnor::linux_backend {
namespace {

class WebWindow : public platform::MainWindow {
 public:
  explicit WebWindow(AppContext& ctx) : ctx_(ctx) {}
  ~WebWindow() override = default;

  Status build(GtkApplication* app, const platform::MainWindowSpec& spec);

  void unminimize() override {
    run_on_ui([&] { gtk_window_deiconify(GTK_WINDOW(window_)); });
  }
  void show() override {
    run_on_ui([&] { gtk_widget_show(window_); });
  }
  void hide() override {
    run_on_ui([&] { gtk_widget_hide(window_); });
  }
  void focus() override {
    run_on_ui([&] {
      gtk_window_present(GTK_WINDOW(window_));
      gtk_widget_grab_focus(GTK_WIDGET(view_));
    });
  }
  std::optional<bool> has_focus() override {
    bool active = false;
    run_on_ui([&] { active = gtk_window_is_active(GTK_WINDOW(window_)); });
    return active;
  }
  void request_attention() override {
    run_on_ui([&] {
      urgent_ = true;
      gtk_window_set_urgency_hint(GTK_WINDOW(window_), TRUE);
      launcher_entry_update(count_, true);
    });
  }
  void set_unread_overlay(std::uint32_t count, const RgbaImage*) override {
    // The launcher entry draws its own count; the rendered badge image is for
    // platforms that show images.
    run_on_ui([&] {
      count_ = count;
      launcher_entry_update(count_, urgent_);
    });
  }
  void set_icon(const RgbaImage& icon) override {
    if (icon.width == 0 || icon.height == 0 ||
        icon.pixels.size() != std::size_t{icon.width} * icon.height * 4)
      return;
    run_on_ui([&] {
      GBytes* bytes = g_bytes_new(icon.pixels.data(), icon.pixels.size());
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                    static_cast<int>(icon.width),
                                                    static_cast<int>(icon.height),
                                                    static_cast<int>(icon.width * 4));
      g_bytes_unref(bytes);
      gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
      g_object_unref(pixbuf);
    });
  }
  void navigate(const std::string& url) override {
    run_on_ui([&] { webkit_web_view_load_uri(view_, url.c_str()); });
  }
  void evaluate_script(const std::string& script) override {
    run_on_ui([&] {
      webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    });
  }
  void clear_browsing_data() override {
    run_on_ui([&] {
      WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(view_);
      webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
    });
  }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean on_tls_error(WebKitWebView*, char* uri, GTlsCertificate*, GTlsCertificateFlags,
                               gpointer self);

  AppContext& ctx_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // UI thread only.
  std::uint32_t count_ = 0;
  bool urgent_ = false;
  std::set<std::string> trusted_hosts_;
};

std::string data_dir(const char* base) {
  return std::string(base) + "/kr.velnor.messenger.webview";
}

// Schemes the engine loads itself and answers with a response of its own.
bool engine_loads(const char* uri) {
  g_autofree char* scheme = g_uri_parse_scheme(uri);
  if (!scheme) return true;
  for (const char* s : {"http", "https", "data", "blob", "file", "about", kAssetScheme, kIpcScheme})
    if (g_ascii_strcasecmp(scheme, s) == 0) return true;
  return false;
}

Status WebWindow::build(GtkApplication* app, const platform::MainWindowSpec& spec) {
  g_autofree char* data_base = g_strdup(data_dir(g_get_user_data_dir()).c_str());
  g_autofree char* cache_base = g_strdup(data_dir(g_get_user_cache_dir()).c_str());
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_base, "base-cache-directory", cache_base, nullptr);
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data);
  g_autofree char* cookie_file = g_build_filename(data_base, "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  register_schemes(web, ctx_, [this] { return view_; });

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* bridge = webkit_user_script_new(bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);

  WebKitSettings* settings = webkit_settings_new();
  // The engine's own browser text, one space, then "VelnorDesktop/<version>".
  const std::string suffix = spec.user_agent_suffix;
  const auto slash = suffix.find('/');
  const std::string app_name = suffix.substr(0, slash);
  const std::string app_version = slash == std::string::npos ? "" : suffix.substr(slash + 1);
  webkit_settings_set_user_agent_with_application_details(settings, app_name.c_str(), app_version.c_str());
  // Every window.open reaches the new-window decision, which always refuses.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "settings", settings,
                                       "user-content-manager", content, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web);
  if (!view_) return Status::failure("the web view could not be created");

  window_ = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window_), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), spec.width, spec.height);
  GdkGeometry hints{};
  hints.min_width = spec.min_width;
  hints.min_height = spec.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), this);

  const std::string first = ctx_.shell.local_asset_origin() + "/" + spec.initial_page;
  webkit_web_view_load_uri(view_, first.c_str());
  // Shown from the main loop, i.e. only once the whole setup has succeeded:
  // a start that fails later shows no window at all.
  if (spec.visible)
    g_idle_add_once([](gpointer w) { gtk_widget_show(static_cast<GtkWidget*>(w)); }, window_);
  return Status::success();
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  // The window is never destroyed: a close hides it to the tray.
  on_close_requested(static_cast<WebWindow*>(self)->ctx_);
  return TRUE;
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer p) {
  auto* self = static_cast<WebWindow*>(p);
  if (self->urgent_) {
    self->urgent_ = false;
    gtk_window_set_urgency_hint(GTK_WINDOW(self->window_), FALSE);
    launcher_entry_update(self->count_, false);
  }
  return FALSE;
}

// The navigation action carries no main-frame flag, and the action for an
// iframe looks exactly like one for the main frame. So:
//  - http(s) and the other schemes the engine loads itself are decided on
//    their response, where is_main_frame_main_resource tells the main frame
//    apart and redirects have already been followed: a refused page never
//    renders, though its request was sent. Iframes are the page's affair.
//  - schemes the engine cannot load (mailto:, tel:, ...) and about: pages
//    never produce a response, so they are decided on the action, for any
//    frame.
gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer p) {
  auto* self = static_cast<WebWindow*>(p);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // about: pages have no response to decide on; "about:srcdoc" only
      // ever fills an iframe.
      const bool about = uri && g_ascii_strncasecmp(uri, "about:", 6) == 0;
      if (!uri || (engine_loads(uri) && !about) || (about && std::strcmp(uri, "about:srcdoc") == 0)) {
        webkit_policy_decision_use(decision);
      } else if (decide_navigation(self->ctx_, uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      (void)decide_new_window(self->ctx_, uri ? uri : "");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (uri && decide_navigation(self->ctx_, uri)) return FALSE;  // the engine's default: show it
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer p) {
  auto* self = static_cast<WebWindow*>(p);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  (void)decide_new_window(self->ctx_, uri ? uri : "");
  return nullptr;
}

// Test and demo builds trust one extra anchor. The engine has no per-view
// trust store, so a certificate that verifies against that anchor is allowed
// for its host and the load repeated; nothing else is ever let through.
gboolean WebWindow::on_tls_error(WebKitWebView* view, char* uri, GTlsCertificate* cert, GTlsCertificateFlags,
                                 gpointer p) {
  auto* self = static_cast<WebWindow*>(p);
  const std::string& pem = self->ctx_.settings.extra_ca_pem;
  if (pem.empty() || !uri || !cert) return FALSE;
  g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed || !g_uri_get_host(parsed)) return FALSE;
  const std::string host = g_uri_get_host(parsed);
  GError* error = nullptr;
  GTlsCertificate* anchor = g_tls_certificate_new_from_pem(pem.c_str(), -1, &error);
  if (!anchor) {
    g_clear_error(&error);
    return FALSE;
  }
  GSocketConnectable* identity = g_network_address_new(host.c_str(), 0);
  const GTlsCertificateFlags flags = g_tls_certificate_verify(cert, identity, anchor);
  g_object_unref(identity);
  g_object_unref(anchor);
  if (flags != 0) return FALSE;
  g_autofree char* fingerprint = nullptr;
  {
    GByteArray* der = nullptr;
    g_object_get(cert, "certificate", &der, nullptr);
    if (der) {
      fingerprint = g_compute_checksum_for_data(G_CHECKSUM_SHA256, der->data, der->len);
      g_byte_array_unref(der);
    }
  }
  const std::string key = host + "|" + (fingerprint ? fingerprint : "");
  // Allowed once already and still failing: do not loop.
  if (!self->trusted_hosts_.insert(key).second) return FALSE;
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), cert, host.c_str());
  webkit_web_view_load_uri(view, uri);
  return TRUE;
}

}  // namespace

Expected<std::shared_ptr<platform::MainWindow>> make_web_window(GtkApplication* app, AppContext& ctx,
                                                                const platform::MainWindowSpec& spec) {
  auto window = std::make_shared<WebWindow>(ctx);
  if (Status built = window->build(app, spec); !built)
    return Expected<std::shared_ptr<platform::MainWindow>>::failure(built.error());
  return std::shared_ptr<platform::MainWindow>(window);
}

}  // namespace velnor::linux_backend
