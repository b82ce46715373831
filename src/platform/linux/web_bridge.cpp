/*
 * Serves two custom URI schemes for the web view: the asset scheme answers page loads from
 * embedded files, and the IPC scheme turns POST requests from page scripts into native command
 * calls. Both handlers read one Schemes record made by register_schemes. Every reply goes through
 * finish, which adds no-store caching and, given an origin, CORS headers echoing it.
 */
#include "platform/linux/web_bridge.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/dispatch.h"
#include "config/permissions.h"
#include "platform/linux/linux_shell.h"
#include "platform/linux/ui_thread.h"
#include "support/embedded.h"

namespace velnor::linux_backend {
namespace {

// Largest IPC body read_body accepts: 1048576 bytes pass, 1048577 are refused.
constexpr std::size_t kMaxBodyBytes = 1 << 20;

// Lives for the process; main_view is called on each IPC request to decide the caller's window.
struct Schemes {
  AppContext& ctx;
  std::function<WebKitWebView*()> main_view;
};

// Copies body into a memory stream of exactly its length; an empty allow_origin sends no CORS
// headers, as for asset replies.
void finish(WebKitURISchemeRequest* request, int status, const char* content_type, std::string body,
            const std::string& allow_origin) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (!allow_origin.empty()) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type");
    soup_message_headers_append(headers, "Vary", "Origin");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

std::string path_of(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  return path ? path : "";
}

// True only when the URI parses and its host equals kLocalHost; a URI with no host gives false.
bool local_host(WebKitURISchemeRequest* request) {
  g_autoptr(GUri) uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  return uri && g_uri_get_host(uri) && std::string_view(g_uri_get_host(uri)) == kLocalHost;
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* schemes = static_cast<Schemes*>(data);
  std::string path = path_of(request);
  if (path.empty() || path == "/") path = "/index.html";
  const auto& listed = schemes->ctx.settings.embedded_assets;
  // A path must be listed, with its leading slash, in the settings; the lookup drops that slash,
  // so "/index.html" finds "index.html".
  const bool known = std::find(listed.begin(), listed.end(), path) != listed.end();
  auto bytes = known && local_host(request) ? embedded::find(path.substr(1)) : std::nullopt;
  // An unlisted path, another host or missing data all give the same 404.
  if (!bytes) {
    finish(request, 404, "text/plain; charset=utf-8", "not found", {});
    return;
  }
  const char* type = "application/octet-stream";
  if (path.ends_with(".html")) type = "text/html; charset=utf-8";
  else if (path.ends_with(".png")) type = "image/png";
  finish(request, 200, type, std::string(*bytes), {});
}

std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  // No body stream counts as an empty body; read errors and oversize give nullopt, which the
  // caller answers with 400.
  if (!in) return std::string();
  std::string body;
  char buf[8192];
  for (;;) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n < 0) {
      g_object_unref(in);
      return std::nullopt;
    }
    if (n == 0) break;
    body.append(buf, static_cast<std::size_t>(n));
    if (body.size() > kMaxBodyBytes) {
      g_object_unref(in);
      return std::nullopt;
    }
  }
  g_object_unref(in);
  return body;
}

void serve_ipc(WebKitURISchemeRequest* request, gpointer data) {
  auto* schemes = static_cast<Schemes*>(data);
  AppContext& ctx = schemes->ctx;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const std::string origin = origin_header ? origin_header : "";
  const char* text = "text/plain; charset=utf-8";

  // The caller is whatever origin the engine put on the request; the page
  // cannot write that header, and nothing in the body counts.
  if (origin.empty() || origin == "null") {
    // An origin of "null" is refused like a missing one, without CORS headers.
    finish(request, 403, text, "the calling page has no origin", {});
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // The CORS preflight gets 204 with the echoed origin before method and host are checked, and
  // runs nothing.
  if (method && std::string_view(method) == "OPTIONS") {
    finish(request, 204, text, "", origin);
    return;
  }
  if (!method || std::string_view(method) != "POST" || !local_host(request)) {
    finish(request, 405, text, "bridge calls are POST requests", origin);
    return;
  }
  const std::string path = path_of(request);
  // The path minus its slash: "/foo" gives "foo"; "/" gives an empty name, which fails the
  // known-command check.
  const std::string command = path.size() > 1 ? path.substr(1) : "";
  // Window "main" only for calls from the view main_view returns; others have an empty window
  // name.
  const Caller caller{webkit_uri_scheme_request_get_web_view(request) == schemes->main_view() ? "main" : "",
                      origin};

  // Unknown names are answered 404 before may_invoke is consulted.
  const bool known = command == kVersionCommand ||
                     std::find(std::begin(kCommandNames), std::end(kCommandNames), command) !=
                         std::end(kCommandNames);
  if (!known) {
    finish(request, 404, text, "command " + command + " not found", origin);
    return;
  }
  if (!ctx.capabilities.may_invoke(command, caller, ctx.shell.local_asset_origin())) {
    finish(request, 403, text, "command " + command + " not allowed for " + origin, origin);
    return;
  }
  // Answered without reading the body.
  if (command == kVersionCommand) {
    finish(request, 200, "application/json", nlohmann::json(ctx.settings.identity.version).dump(), origin);
    return;
  }
  auto body = read_body(request);
  if (!body) {
    finish(request, 400, text, "the arguments of " + command + " could not be read", origin);
    return;
  }
  // The reply may come later from a runtime thread; the request is finished
  // on the UI thread.
  g_object_ref(request);
  // The extra reference keeps request alive until the closure posted to the UI thread finishes it
  // and drops that reference; a failed reply goes out as 400 with its error text.
  auto finish_later = [request, origin](CommandReply reply) {
    post_to_ui([request, origin, reply = std::move(reply)] {
      if (reply.ok) finish(request, 200, "application/json", reply.json, origin);
      else finish(request, 400, "text/plain; charset=utf-8", reply.error, origin);
      g_object_unref(request);
    });
  };
  // If dispatch_command refuses, the request is finished here with 404 and the extra reference
  // dropped.
  if (!dispatch_command(ctx, command, *body, finish_later)) {
    finish(request, 404, text, "command " + command + " not found", origin);
    g_object_unref(request);
  }
}

}  // namespace

void register_schemes(WebKitWebContext* web, AppContext& ctx, std::function<WebKitWebView*()> main_view) {
  // One per context; the context lives as long as the process.
  auto* schemes = new Schemes{ctx, std::move(main_view)};
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  // Only the IPC scheme is CORS-enabled, so page origins can fetch it under the headers finish
  // adds; schemes is never freed.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, kIpcScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme);
  webkit_web_context_register_uri_scheme(web, kAssetScheme, serve_asset, schemes, nullptr);
  webkit_web_context_register_uri_scheme(web, kIpcScheme, serve_ipc, schemes, nullptr);
}

// Splices the IPC endpoint, the scheme plus "://" plus kLocalHost plus "/", into the script. The
// script skips frames that already have __velnor_ipc, captures fetch at injection time so later
// changes to window.fetch do not reach invoke, sends undefined args as {} and an unstringifiable
// value as "null", and URL-encodes the command; a text/plain body keeps the POST a CORS simple
// request. A 2xx reply resolves with the parsed JSON, and anything else rejects with its text.
std::string bridge_script() {
  return std::string(R"JS((function () {
  if (window.__velnor_ipc) return;
  var post = window.fetch.bind(window);
  var endpoint = ")JS") + kIpcScheme + "://" + kLocalHost + R"JS(/";
  function invoke(command, args) {
    var body;
    try {
      body = JSON.stringify(args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(endpoint + encodeURIComponent(String(command)), {
      method: "POST",
      body: body === undefined ? "null" : body,
      headers: { "Content-Type": "text/plain;charset=UTF-8" },
      cache: "no-store"
    }).then(function (r) {
      return r.text().then(function (t) {
        if (r.ok) return JSON.parse(t);
        throw t;
      });
    }, function (e) {
      throw "native bridge request failed: " + String(e);
    });
  }
  Object.defineProperty(window, "__velnor_ipc", {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    configurable: false
  });
})();)JS";
}

}  // namespace velnor::linux_backend
