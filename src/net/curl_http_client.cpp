/*
 * HTTP GET client built on libcurl's multi interface and driven by one I/O thread. fetch
 * configures an easy handle on the caller's thread, queues it under the mutex and wakes the I/O
 * thread; run moves queued transfers into the active map, drives curl_multi_perform, and finish
 * sorts each completed transfer into a response kind. The header and body callbacks record status
 * and headers, stop after the headers for Skip requests or non-2xx statuses, and abort once the
 * body would pass max_body_bytes. Every result goes through runtime.post, so done callbacks run on
 * the runtime rather than inside fetch or on the I/O thread.
 */
#include "net/curl_http_client.h"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

namespace velnor::net {
namespace {

using platform::HttpRequest;
using platform::HttpResponse;

void global_init_once() {
  // call_once keeps curl_global_init to a single call even when clients are created on several
  // threads.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Folds ASCII letters only; all other bytes must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Leading CR and LF are kept; only trailing ones are stripped, since header lines end in CRLF.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The system bundle followed by the extra anchor. A CA blob replaces curl's
// bundle file, so the system roots have to travel in the same blob.
std::string combined_ca_bundle(const std::string& extra_pem) {
  // An empty extra PEM yields no blob, so curl keeps its own default bundle.
  if (extra_pem.empty()) return {};
  std::string bundle;
  // A throwaway handle is used only to ask curl where its default bundle is; if there is none or
  // the file cannot be read, the blob holds just the extra anchor.
  if (CURL* probe = curl_easy_init()) {
    char* path = nullptr;
    if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &path) == CURLE_OK && path != nullptr) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      bundle = ss.str();
    }
    curl_easy_cleanup(probe);
  }
  // The newline keeps the last certificate of the system bundle from running into the first line
  // of the extra PEM.
  if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
  bundle += extra_pem;
  if (bundle.back() != '\n') bundle += '\n';
  return bundle;
}

struct Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  HttpRequest request;
  std::function<void(HttpResponse)> done;
  HttpResponse response;
  bool final_headers = false;        // the headers of the last response are in
  // Set when headers_complete refused the body, so finish reports Complete with an empty body
  // instead of the write error curl raises.
  bool stopped_after_headers = false;  // we ended the transfer on purpose there
  // Set by on_body when the next chunk would pass max_body_bytes.
  bool too_large = false;
  // A 3xx block with a Location header is one curl follows, so it is not the final response.
  bool saw_location = false;
  char errbuf[CURL_ERROR_SIZE] = {};

  // The Transfer owns its easy handle and header list and frees both when destroyed.
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }

  // Decides at the end of the final header block whether to read on.
  bool headers_complete() {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    final_headers = true;
    response.status = static_cast<int>(code);
    // Example: 204 is a success and the body is read; 404 ends the transfer here, and finish
    // reports Complete with status 404 and no body.
    const bool success = code >= 200 && code <= 299;
    if (request.body == HttpRequest::Body::Skip || !success) {
      stopped_after_headers = true;
      return false;
    }
    return true;
  }
};

// curl calls this once per header line, including the status lines of interim and redirected
// responses.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * count;
  // Lines after the final header block are trailers and are not recorded.
  if (t->final_headers) return len;  // trailers
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    // A new response (after an interim one or a redirect) starts afresh.
    t->response.headers.clear();
    t->saw_location = false;
    return len;
  }
  line = trim(line);
  if (line.empty()) {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    // 0: a proxy's answer to CONNECT, not the server's response.
    if (code == 0 || (code >= 100 && code <= 199)) return len;
    if (code >= 300 && code <= 399 && t->saw_location) return len;  // followed
    // Returning 0 makes curl abort the transfer with a write error.
    return t->headers_complete() ? len : 0;
  }
  const auto colon = line.find(':');
  // Lines without a colon are dropped.
  if (colon == std::string_view::npos) return len;
  std::string_view name = trim(line.substr(0, colon));
  std::string_view value = trim(line.substr(colon + 1));
  if (iequals(name, "location")) t->saw_location = true;
  t->response.headers.emplace_back(std::string(name), std::string(value));
  return len;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * count;
  // If body data arrives before the final header block was judged, the decision is made here.
  if (!t->final_headers && !t->headers_complete()) return 0;
  const std::size_t limit = t->request.max_body_bytes;
  // limit - min(limit, size) is the room left and never goes below zero. Example: limit 100, 90
  // stored, 20-byte chunk gives room 10, so the chunk is refused.
  if (len > limit - std::min(limit, t->response.body.size()) || t->response.body.size() > limit) {
    t->too_large = true;
    return 0;  // stop reading now rather than after the whole body
  }
  t->response.body.append(data, len);
  return len;
}

}  // namespace

// incoming and stopping are shared with the I/O thread under mutex; after construction, multi and
// active are used only on the I/O thread.
struct CurlHttpClient::Impl {
  platform::Runtime& runtime;
  std::string ca_bundle;
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::vector<std::unique_ptr<Transfer>> incoming;
  bool stopping = false;
  std::map<CURL*, std::unique_ptr<Transfer>> active;
  std::thread io;

  Impl(platform::Runtime& rt, std::string extra) : runtime(rt) {
    global_init_once();
    ca_bundle = combined_ca_bundle(extra);
    multi = curl_multi_init();
    // If curl_multi_init fails, no thread starts and fetch answers every request with ClientError.
    if (multi) io = std::thread([this] { run(); });
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    if (multi) {
      // The wakeup breaks the poll so run sees stopping; joining before curl_multi_cleanup keeps
      // the thread from using a freed multi handle.
      curl_multi_wakeup(multi);
      io.join();
      curl_multi_cleanup(multi);
    }
  }

  void deliver(std::unique_ptr<Transfer> t) {
    auto done = std::move(t->done);
    auto response = std::move(t->response);
    t.reset();  // frees the handle on this thread, before the result runs
    runtime.post([done = std::move(done), response = std::move(response)]() mutable {
      done(std::move(response));
    });
  }

  void finish(CURL* easy, CURLcode result) {
    auto it = active.find(easy);
    // Handles not in the active map are ignored.
    if (it == active.end()) return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    active.erase(it);
    // The handle leaves the multi before deliver destroys the Transfer and its easy handle.
    curl_multi_remove_handle(multi, easy);
    HttpResponse& r = t->response;
    // Checked first: a deliberate stop looks to curl like a write error, so result is not
    // consulted.
    if (t->stopped_after_headers) {
      r.kind = HttpResponse::Kind::Complete;
      r.body.clear();
    } else if (t->too_large) {
      r.kind = HttpResponse::Kind::BodyTooLarge;
    } else if (result == CURLE_OK) {
      long code = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
      r.status = static_cast<int>(code);
      r.kind = HttpResponse::Kind::Complete;
    } else {
      // A failure after the final headers means the body was cut off; before them there is no
      // usable response, so partial headers are discarded.
      r.kind = t->final_headers ? HttpResponse::Kind::BodyFailed : HttpResponse::Kind::NoResponse;
      // curl's error buffer is preferred when filled, otherwise the generic text for the code.
      r.error = t->errbuf[0] ? std::string(t->errbuf) : std::string(curl_easy_strerror(result));
      if (r.kind == HttpResponse::Kind::NoResponse) r.headers.clear();
    }
    deliver(std::move(t));
  }

  void run() {
    for (;;) {
      std::vector<std::unique_ptr<Transfer>> batch;
      bool stop;
      {
        std::lock_guard lock(mutex);
        // Swapping takes every queued transfer at once, so the lock is not held while handles are
        // added.
        batch.swap(incoming);
        stop = stopping;
      }
      for (auto& t : batch) {
        CURL* easy = t->easy;
        // Once stopping is set, queued transfers are answered with an error instead of being
        // started.
        if (stop || curl_multi_add_handle(multi, easy) != CURLM_OK) {
          t->response.kind = HttpResponse::Kind::NoResponse;
          t->response.error = "the HTTP client is shutting down";
          deliver(std::move(t));
          continue;
        }
        active.emplace(easy, std::move(t));
      }
      // The break comes after the batch is handled, so no queued transfer goes unanswered.
      if (stop) break;
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);
      }
      // New requests and shutdown wake the poll (curl_multi_wakeup), and curl
      // shortens the wait to its own timers, so an idle client sleeps until
      // there is work instead of waking every second.
      curl_multi_poll(multi, nullptr, 0, active.empty() ? std::numeric_limits<int>::max() : 1000,
                      nullptr);
    }
    // Transfers still running at shutdown get a fresh NoResponse, discarding any partial headers
    // and body.
    for (auto& [easy, t] : active) {
      curl_multi_remove_handle(multi, easy);
      t->response = HttpResponse{};
      t->response.kind = HttpResponse::Kind::NoResponse;
      t->response.error = "the HTTP client is shutting down";
      deliver(std::move(t));
    }
    active.clear();
  }

  // Sets up one easy handle; false when curl refused an option.
  bool configure(Transfer& t) {
    CURL* e = t.easy;
    bool ok = true;
    // The && short-circuits: after one option fails, the remaining options are not applied.
    auto set = [&](CURLoption opt, auto value) { ok = ok && curl_easy_setopt(e, opt, value) == CURLE_OK; };
    set(CURLOPT_URL, t.request.url.c_str());
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, t.request.total_timeout.count())));
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_ERRORBUFFER, t.errbuf);
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
    if (!ca_bundle.empty()) {
      // CURL_BLOB_COPY makes curl keep its own copy, so the local blob may go out of scope.
      curl_blob blob{ca_bundle.data(), ca_bundle.size(), CURL_BLOB_COPY};
      set(CURLOPT_CAINFO_BLOB, &blob);
    }
    for (const auto& [name, value] : t.request.headers) {
      curl_slist* next = curl_slist_append(t.headers, (name + ": " + value).c_str());
      // On failure the entries appended so far stay in t.headers and are freed with the Transfer.
      if (!next) return false;
      t.headers = next;
    }
    if (t.headers) set(CURLOPT_HTTPHEADER, t.headers);
    return ok;
  }
};

CurlHttpClient::CurlHttpClient(platform::Runtime& runtime, std::string extra_ca_pem)
    : impl_(std::make_unique<Impl>(runtime, std::move(extra_ca_pem))) {}

CurlHttpClient::~CurlHttpClient() = default;

void CurlHttpClient::fetch(HttpRequest request, std::function<void(HttpResponse)> done) {
  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  t->done = std::move(done);
  // Without a multi handle no easy handle is made, and the request fails below.
  t->easy = impl_->multi ? curl_easy_init() : nullptr;
  if (!t->easy || !impl_->configure(*t)) {
    t->response.kind = HttpResponse::Kind::ClientError;
    t->response.error = t->easy ? "the HTTP client refused the request settings"
                                : "the HTTP client could not be created";
    // The failure still goes through runtime.post, so done never runs inside fetch.
    impl_->deliver(std::move(t));
    return;
  }
  {
    std::lock_guard lock(impl_->mutex);
    impl_->incoming.push_back(std::move(t));
  }
  // Wakes the poll, which may be waiting indefinitely while idle, so the new transfer starts at
  // once.
  curl_multi_wakeup(impl_->multi);
}

}  // namespace velnor::net
