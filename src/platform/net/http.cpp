/*
 * Runs one blocking HTTP exchange through libcurl, whose functions are reached through a table
 * filled at run time. Perform turns the request into options on a fresh handle, then waits while
 * libcurl calls the static callbacks on the same thread. These share one Transfer on Perform's
 * stack, which collects the headers and leads to the caller's events. Body bytes go straight to
 * the caller and are not kept in the result. FindHeader then picks single values out of the
 * collected header text.
 */
#include "platform/net/http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <type_traits>

#include "platform/sys/ascii.h"

namespace bvnet {
namespace {

// libcurl is loaded with the first request, not with the program: the
// library and what it needs (TLS, Kerberos, LDAP, SSH and their start-up
// code) would otherwise cost every start of the program, most of which never
// make a request.
constexpr const char* kCurlLibrary = "libcurl.so.4";

struct CurlApi {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_free) free = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
  decltype(&curl_url_get) url_get = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  std::string error;  // why the library is not there; empty when it is
};

// The library's entry points, loaded and initialised once (the library
// stays loaded until the process ends).
const CurlApi& Curl() {
  // The static is built once, even when several threads make their first request together. A
  // failed load is kept as well: later requests get the same error without another attempt.
  static const CurlApi api = [] {
    CurlApi a;
    void* library = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = ::dlerror();
      a.error = std::string("The HTTP library could not be loaded: ") + (why ? why : kCurlLibrary);
      return a;
    }
    bool found = true;
    auto look_up = [&](auto& entry, const char* name) {
      // `entry` is a reference to a member, so the reference is stripped to get the function
      // pointer type that dlsym's result is cast to.
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(library, name));
      found = found && entry;
    };
    look_up(a.global_init, "curl_global_init");
    look_up(a.easy_init, "curl_easy_init");
    look_up(a.easy_cleanup, "curl_easy_cleanup");
    look_up(a.easy_setopt, "curl_easy_setopt");
    look_up(a.easy_getinfo, "curl_easy_getinfo");
    look_up(a.easy_perform, "curl_easy_perform");
    look_up(a.easy_strerror, "curl_easy_strerror");
    look_up(a.free, "curl_free");
    look_up(a.slist_append, "curl_slist_append");
    look_up(a.slist_free_all, "curl_slist_free_all");
    look_up(a.url, "curl_url");
    look_up(a.url_cleanup, "curl_url_cleanup");
    look_up(a.url_get, "curl_url_get");
    look_up(a.url_set, "curl_url_set");
    if (!found) {
      // Drops the entries that were found, so the table is either complete or empty with `error`
      // set. Perform tests only `error` before it calls through the pointers.
      a = CurlApi{};
      a.error = std::string("The HTTP library ") + kCurlLibrary + " lacks a function this program needs";
      return a;
    }
    a.global_init(CURL_GLOBAL_DEFAULT);
    return a;
  }();
  return api;
}

constexpr size_t kMaxHeaderBytes = 1u << 20;

// State of one exchange, passed to each callback as its user pointer. `events` is borrowed from
// Perform's caller, which is enough because Perform does not return before the transfer ends.
struct Transfer {
  const HttpEvents* events;
  std::string headers;
  bool response_seen = false;
  bool aborted_by_caller = false;
};

void Notify(const Transfer* t, int code, const std::string& info = {}) {
  if (t->events->on_status) t->events->on_status(code, info);
}

// Any return value other than the number of bytes offered makes libcurl end the transfer. Without
// an on_data handler the body is counted as taken and dropped.
size_t OnWrite(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * n;
  if (t->events->on_data && !t->events->on_data(data, bytes)) {
    t->aborted_by_caller = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

// Returning 0 tells libcurl that the body has ended, so a POST without a read_body handler
// supplies no bytes. The caller's kAbortRead is translated into libcurl's own abort code.
size_t OnRead(char* buffer, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->events->read_body) return 0;
  const size_t got = t->events->read_body(buffer, size * n);
  if (got == kAbortRead) {
    t->aborted_by_caller = true;
    return CURL_READFUNC_ABORT;
  }
  return got;
}

// libcurl delivers one complete header line per call, line end included. After a 302 followed by a
// 200, the second status line clears the first block, so only the headers of the 200 remain.
size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * n;
  // Each response (a redirect, a proxy's tunnel answer, an interim 100)
  // starts with its status line: keep only the last response's headers.
  if (bytes >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    t->headers.clear();
    // The clearing repeats for each response, but this flag lets kStatusReceived go out only once
    // per transfer.
    if (!t->response_seen) {
      t->response_seen = true;
      Notify(t, kStatusReceived);
    }
  }
  // Headers beyond any reasonable size end the transfer.
  if (t->headers.size() + bytes > kMaxHeaderBytes) return 0;
  t->headers.append(data, bytes);
  return bytes;
}

// libcurl calls this when a connection is ready and the request is about to be sent. A followed
// redirect is a further request, so the two notifications can repeat within one transfer.
int OnPrereq(void* user, char* /*conn_primary_ip*/, char* /*conn_local_ip*/, int /*primary*/, int /*local*/) {
  auto* t = static_cast<Transfer*>(user);
  Notify(t, kStatusConnected);
  Notify(t, kStatusSending);
  return CURL_PREREQFUNC_OK;
}

struct CurlDeleter {
  void operator()(CURL* c) const { Curl().easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { Curl().slist_free_all(l); }
};

// The host part of a URL, for the status texts; empty when it has none.
std::string HostOf(const CurlApi& api, const std::string& url) {
  std::string host;
  if (CURLU* u = api.url()) {
    char* part = nullptr;
    if (api.url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        api.url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
      host = part;
    }
    api.free(part);
    api.url_cleanup(u);
  }
  return host;
}

}  // namespace

// Failures found before the transfer starts return with `error` set and without any notification.
// Once kStatusResolving has gone out, kStatusComplete follows on success and on failure alike.
HttpResult Perform(const HttpRequest& request, const HttpEvents& events) {
  const CurlApi& api = Curl();
  HttpResult result;
  if (!api.error.empty()) {
    result.error = api.error;
    return result;
  }
  std::unique_ptr<CURL, CurlDeleter> curl(api.easy_init());
  if (!curl) {
    result.error = "The HTTP library could not be initialised";
    return result;
  }
  CURL* c = curl.get();
  Transfer t{&events, {}, false, false};
  // Starts zeroed, so that an empty first byte after the transfer means libcurl wrote no detailed
  // message.
  char error[CURL_ERROR_SIZE] = {};

  api.easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // Only web URLs: a URL taken from a project or a setting must not make the
  // client read local files or speak other protocols.
  api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to match the host name, in addition to the check of its
  // chain above.
  api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.agent.empty()) api.easy_setopt(c, CURLOPT_USERAGENT, request.agent.c_str());
  if (request.receive_timeout_ms) {
    // No progress for the given time ends the transfer.
    api.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The option counts whole seconds, so the time is rounded up: 1500 ms gives 2 seconds.
    // Rounding down would turn 1 to 999 ms into 0, which switches the check off.
    api.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>((request.receive_timeout_ms + 999) / 1000));
  }
  if (request.connect_timeout_ms)
    api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout_ms));
  if (request.receive_piece)
    api.easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(request.receive_piece));

  std::string proxy_address;
  switch (request.proxy.mode) {
    case kProxySystem:
      // The library reads http_proxy, https_proxy and no_proxy itself.
      break;
    case kProxyDirect: api.easy_setopt(c, CURLOPT_PROXY, ""); break;
    case kProxyNamed:
      proxy_address = request.proxy.server + ":" + std::to_string(request.proxy.port);
      api.easy_setopt(c, CURLOPT_PROXY, proxy_address.c_str());
      // Requests to the local machine bypass the named proxy.
      api.easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
      if (!request.proxy.user.empty() || !request.proxy.password.empty()) {
        // Proxy credentials only: nothing is sent to the target host.
        api.easy_setopt(c, CURLOPT_PROXYUSERNAME, request.proxy.user.c_str());
        api.easy_setopt(c, CURLOPT_PROXYPASSWORD, request.proxy.password.c_str());
        // Lets libcurl choose among the authentication methods the proxy offers.
        api.easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
      }
      break;
    default: break;
  }

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add_header = [&](const std::string& line) {
    curl_slist* next = api.slist_append(headers.get(), line.c_str());
    if (next) {
      // slist_append returns the head of the extended list, normally the same pointer once the
      // list has an entry. Ownership is released first because reset would otherwise free the list
      // just extended. On failure the old list stays owned and unchanged.
      headers.release();
      headers.reset(next);
    }
  };
  for (const std::string& h : request.headers) add_header(h);

  if (request.method == "POST") {
    api.easy_setopt(c, CURLOPT_POST, 1L);
    api.easy_setopt(c, CURLOPT_READFUNCTION, &OnRead);
    api.easy_setopt(c, CURLOPT_READDATA, &t);
    // easy_setopt is variadic and converts nothing, so the value must already have the exact type
    // the option reads.
    api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body_size));
    // The body goes at once; no wait for an interim answer.
    add_header("Expect:");
  } else if (request.method == "HEAD") {
    api.easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    // Methods are compared exactly, so "get" in lower case is refused here too.
    result.error = "Unsupported request method " + request.method;
    return result;
  }
  // Set only after the last add_header, since the first header may be the one the POST branch
  // adds. libcurl keeps the pointer without copying the list, so `headers` has to live until
  // easy_perform returns.
  if (headers) api.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnWrite);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &t);
  api.easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  api.easy_setopt(c, CURLOPT_HEADERDATA, &t);
  api.easy_setopt(c, CURLOPT_PREREQFUNCTION, &OnPrereq);
  api.easy_setopt(c, CURLOPT_PREREQDATA, &t);

  Notify(&t, kStatusResolving, HostOf(api, request.url));
  const CURLcode rc = api.easy_perform(c);
  // Read even when the transfer failed: a body aborted after a 200 leaves status 200 with `ok`
  // false. It is 0 when no response arrived.
  api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  curl_off_t length = -1;
  if (api.easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
    result.content_length = length;
  result.headers = std::move(t.headers);
  if (rc != CURLE_OK) {
    // The buffer's text is more specific than the general text for the code, which serves as the
    // fallback.
    result.error = error[0] ? error : api.easy_strerror(rc);
    while (!result.error.empty() && (result.error.back() == '\n' || result.error.back() == '\r'))
      result.error.pop_back();
    Notify(&t, kStatusComplete, result.error);
    return result;
  }
  // HTTP error statuses are not transfer errors, so a 404 arrives here with `ok` true and status
  // 404.
  result.ok = true;
  Notify(&t, kStatusComplete);
  return result;
}

// Takes the lines in order and stops at the first match. For "Content-Type: text/html\r" the colon
// is at 12, the start moves from 13 to 14 and the end from 24 to 23, leaving "text/html".
bool FindHeader(const std::string& raw_headers, const std::string& name, std::string* value) {
  const std::string want = bvsys::AsciiLowerText(name);
  size_t pos = 0;
  while (pos < raw_headers.size()) {
    size_t end = raw_headers.find('\n', pos);
    // A last line without a newline still counts; `pos` then passes the end and the loop stops.
    if (end == std::string::npos) end = raw_headers.size();
    std::string line = raw_headers.substr(pos, end - pos);
    pos = end + 1;
    const size_t colon = line.find(':');
    // Lines without a colon, such as the usual status line or the blank line closing the block,
    // are skipped.
    if (colon == std::string::npos || bvsys::AsciiLowerText(line.substr(0, colon)) != want) continue;
    size_t b = colon + 1, e = line.size();
    while (b < e && (line[b] == ' ' || line[b] == '\t')) ++b;
    while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t' || line[e - 1] == '\r')) --e;
    // A null `value` turns the call into a plain test for presence.
    if (value) *value = line.substr(b, e - b);
    return true;
  }
  return false;
}

}  // namespace bvnet
