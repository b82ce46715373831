/*
 * Finds, fetches and installs signed releases. make_updater checks the build settings and packs
 * them into an Updater. check fetches the manifest, and read_manifest picks the version plus this
 * target's url and signature. download_and_install parses the signature, downloads the installer,
 * verifies it in memory, writes it into a fresh private folder, launches it and ends the process.
 * Each failure is returned as a value, and the folder is removed on the failure paths that follow
 * its creation.
 */
#include "services/updater.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "services/semver.h"
#include "url/url.h"

namespace velnor::updater {
namespace {

using json = nlohmann::json;

CheckResult failed(std::string why) {
  CheckResult r;
  r.kind = CheckResult::Kind::Failed;
  r.error = std::move(why);
  return r;
}

CheckResult no_update() {
  CheckResult r;
  r.kind = CheckResult::Kind::NoUpdate;
  return r;
}

// Parses a JSON text, refusing duplicate object keys: with two "version"
// keys, which one counts would depend on the reader.
std::optional<json> parse_strict(std::string_view body) {
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  // Each object start pushes a fresh key set and each end pops it. The same key in sibling or
  // nested objects is therefore allowed; only a repeat within one object sets duplicate. Returning
  // true keeps every value.
  auto cb = [&](int, json::parse_event_t ev, json& parsed) {
    switch (ev) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key:
        if (!open_objects.empty() && parsed.is_string() &&
            !open_objects.back().insert(parsed.get_ref<const std::string&>()).second)
          duplicate = true;
        break;
      default:
        break;
    }
    return true;
  };
  // With exceptions off, a syntax error yields a discarded value instead of throwing.
  json doc = json::parse(body.begin(), body.end(), cb, /*allow_exceptions=*/false);
  if (doc.is_discarded() || duplicate) return std::nullopt;
  return doc;
}

// Tells an absent member (null, flag untouched) from a non-string one (null, flag set). The flag
// is never cleared here, so one check after several calls covers them all.
const std::string* string_member(const json& obj, const char* key, bool& wrong_type) {
  auto it = obj.find(key);
  if (it == obj.end()) return nullptr;
  if (!it->is_string()) {
    wrong_type = true;
    return nullptr;
  }
  return &it->get_ref<const std::string&>();
}

bool is_https_url(const std::string& text, std::string& serialized) {
  auto u = url::Url::parse(text);
  // Requires https and a non-empty host. On success, the parser's serialized form is stored, not
  // the original text.
  if (!u || u->scheme() != "https" || !u->has_host() || u->host().empty()) return false;
  serialized = u->href();
  return true;
}

// A plain file name for the stored installer, from the last path segment of
// its address when that is harmless.
std::string installer_file_name(const std::string& address) {
  constexpr const char* fallback = "velnor-messenger-installer";
  auto u = url::Url::parse(address);
  if (!u) return fallback;
  std::string path = u->path();
  // With no '/', rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken.
  std::string name = path.substr(path.rfind('/') + 1);
  // An empty, overlong, dot- or dash-led name falls back. "/dl/app-1.2.AppImage" keeps
  // "app-1.2.AppImage", while "/dl/a%20b" falls back at the '%'.
  if (name.empty() || name.size() > 128 || name[0] == '.' || name[0] == '-') return fallback;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return fallback;
  }
  return name;
}

// A fresh folder only this user can enter (mkdtemp makes it 0700).
std::optional<std::filesystem::path> make_private_dir() {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  // Without a temp directory from the library, the template is built under /tmp. mkdtemp then
  // replaces the six X's.
  if (ec) base = "/tmp";
  std::string templ = (base / "velnor-update-XXXXXX").string();
  if (!::mkdtemp(templ.data())) return std::nullopt;
  return std::filesystem::path(templ);
}

// Writes `bytes` to a new file (0600, never following or reusing an
// existing one).
bool write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL with O_NOFOLLOW makes the open fail on any existing file or symlink at the path, rather
  // than writing through it.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    // Interrupted writes are retried. A zero or failed write closes the file and gives up, leaving
    // the partial file for the caller's remove_dir.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Success needs both fsync and close to succeed.
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

void remove_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace

std::vector<std::string> install_mode_args(std::string_view mode) {
  // Any other mode, including an empty one, gives no extra installer arguments.
  if (mode == "passive") return {"--passive"};
  if (mode == "quiet") return {"--quiet"};
  return {};
}

Expected<Updater> make_updater(const BuildSettings& settings) {
  Updater u;
  if (!is_https_url(settings.update_manifest_endpoint, u.endpoint))
    return Expected<Updater>::failure("manifest endpoint is not an https address");
  auto key = minisign::decode_public_key(settings.updater_public_key);
  if (!key) return Expected<Updater>::failure(key.error());
  // Without a valid running version, is_newer_version could never return true, so the updater is
  // refused.
  if (!parse_semver(settings.identity.version))
    return Expected<Updater>::failure("running version is not a semantic version");
  u.key = *key;
  u.target = settings.update_target;
  u.running_version = settings.identity.version;
  u.installer_args = install_mode_args(settings.install_mode);
  return u;
}

CheckResult read_manifest(std::string_view body, std::string_view target,
                          std::string_view running_version) {
  // Anything the JSON accessors or string copies throw becomes a failed result instead of
  // escaping.
  try {
    auto doc = parse_strict(body);
    if (!doc || !doc->is_object()) return failed("manifest is not a JSON object");

    bool wrong_type = false;
    const std::string* version = string_member(*doc, "version", wrong_type);
    // "name" is read only when "version" is absent. A non-string "version" fails without trying
    // "name".
    if (!version && !wrong_type) version = string_member(*doc, "name", wrong_type);
    if (!version || wrong_type) return failed("manifest has no version");
    // An unreadable version never counts as newer.
    if (!is_newer_version(*version, running_version)) return no_update();

    // Without "platforms", url and signature come from the top level. With it, the target's entry
    // must exist and is the only place read.
    const json* entry = &*doc;
    if (auto p = doc->find("platforms"); p != doc->end()) {
      if (!p->is_object()) return failed("platforms is not an object");
      auto e = p->find(std::string(target));
      if (e == p->end()) return failed("no release for this platform");
      if (!e->is_object()) return failed("platform entry is not an object");
      entry = &*e;
    }
    const std::string* address = string_member(*entry, "url", wrong_type);
    const std::string* signature = string_member(*entry, "signature", wrong_type);
    if (!address || !signature || wrong_type) return failed("release has no url or signature");

    CheckResult r;
    r.kind = CheckResult::Kind::Available;
    r.release.version = *version;
    r.release.signature = *signature;
    if (!is_https_url(*address, r.release.url)) return failed("installer address is not https");
    return r;
  } catch (...) {
    return failed("manifest could not be read");
  }
}

Task<CheckResult> check(AppContext& ctx, const Updater& updater) {
  platform::HttpRequest req;
  req.url = updater.endpoint;
  req.total_timeout = kManifestTimeout;
  req.headers = {{"Accept", "application/json"}};
  req.max_body_bytes = kMaxManifestBytes;
  platform::HttpResponse resp = co_await ctx.http.request(std::move(req));
  if (resp.kind != platform::HttpResponse::Kind::Complete) co_return failed("manifest not fetched");
  // 204 is treated as having no release, not as a failure.
  if (resp.status == 204) co_return no_update();
  if (resp.status < 200 || resp.status > 299) co_return failed("manifest status " + std::to_string(resp.status));
  co_return read_manifest(resp.body, updater.target, updater.running_version);
}

Task<Status> download_and_install(AppContext& ctx, const Updater& updater, Release release) {
  // A signature that cannot even be read is not worth a download.
  auto sig = minisign::decode_signature(release.signature);
  if (!sig) co_return Status::failure(sig.error());

  platform::HttpRequest req;
  req.url = release.url;
  req.total_timeout = kDownloadTimeout;
  req.headers = {{"Accept", "application/octet-stream"}};
  req.max_body_bytes = kMaxInstallerBytes;
  platform::HttpResponse resp = co_await ctx.http.request(std::move(req));
  if (resp.kind != platform::HttpResponse::Kind::Complete) co_return Status::failure("download failed");
  if (resp.status < 200 || resp.status > 299)
    co_return Status::failure("download status " + std::to_string(resp.status));

  // Verified before anything touches the disk: unverified bytes are never
  // stored, made executable or run.
  if (auto v = minisign::verify(updater.key, *sig, resp.body); !v) co_return v;

  auto dir = make_private_dir();
  if (!dir) co_return Status::failure("no temporary folder");
  const auto file = *dir / installer_file_name(release.url);
  if (!write_new_file(file, resp.body)) {
    remove_dir(*dir);
    co_return Status::failure("installer could not be stored");
  }
  // Frees the in-memory installer copy now that it is stored on disk.
  resp.body.clear();
  resp.body.shrink_to_fit();
  if (!ctx.installer.launch(file, updater.installer_args)) {
    remove_dir(*dir);
    co_return Status::failure("installer did not start");
  }
  // Reached only after the launch reported success. The folder is not removed on this path, so the
  // stored installer stays in place for the started process.
  ctx.shell.exit(0);
  co_return Status::success();
}

}  // namespace velnor::updater
