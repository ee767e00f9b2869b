#include "platform/net/http.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/sys/ascii.h"

namespace bvnet {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

constexpr size_t kMaxHeaderBytes = 1u << 20;

struct Transfer {
  const HttpEvents* events;
  std::string headers;
  bool response_seen = false;
  bool aborted_by_caller = false;
};

void Notify(const Transfer* t, int code, const std::string& info = {}) {
  if (t->events->on_status) t->events->on_status(code, info);
}

size_t OnWrite(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * n;
  if (t->events->on_data && !t->events->on_data(data, bytes)) {
    t->aborted_by_caller = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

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

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * n;
  // Each response (a redirect, a proxy's tunnel answer, an interim 100)
  // starts with its status line: keep only the last response's headers.
  if (bytes >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    t->headers.clear();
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

int OnPrereq(void* user, char* /*conn_primary_ip*/, char* /*conn_local_ip*/, int /*primary*/, int /*local*/) {
  auto* t = static_cast<Transfer*>(user);
  Notify(t, kStatusConnected);
  Notify(t, kStatusSending);
  return CURL_PREREQFUNC_OK;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The host part of a URL, for the status texts; empty when it has none.
std::string HostOf(const std::string& url) {
  std::string host;
  if (CURLU* u = curl_url()) {
    char* part = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
      host = part;
    }
    curl_free(part);
    curl_url_cleanup(u);
  }
  return host;
}

}  // namespace

HttpResult Perform(const HttpRequest& request, const HttpEvents& events) {
  GlobalInit();
  HttpResult result;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    result.error = "The HTTP library could not be initialised";
    return result;
  }
  CURL* c = curl.get();
  Transfer t{&events, {}, false, false};
  char error[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // Only web URLs: a URL taken from a project or a setting must not make the
  // client read local files or speak other protocols.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.agent.c_str());
  if (request.receive_timeout_ms) {
    // No progress for the given time ends the transfer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>((request.receive_timeout_ms + 999) / 1000));
  }
  if (request.connect_timeout_ms)
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout_ms));
  if (request.receive_piece)
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(request.receive_piece));

  std::string proxy_address;
  switch (request.proxy.mode) {
    case kProxySystem:
      // The library reads http_proxy, https_proxy and no_proxy itself.
      break;
    case kProxyDirect: curl_easy_setopt(c, CURLOPT_PROXY, ""); break;
    case kProxyNamed:
      proxy_address = request.proxy.server + ":" + std::to_string(request.proxy.port);
      curl_easy_setopt(c, CURLOPT_PROXY, proxy_address.c_str());
      curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
      if (!request.proxy.user.empty() || !request.proxy.password.empty()) {
        // Proxy credentials only: nothing is sent to the target host.
        curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, request.proxy.user.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, request.proxy.password.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
      }
      break;
    default: break;
  }

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add_header = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next) {
      headers.release();
      headers.reset(next);
    }
  };
  for (const std::string& h : request.headers) add_header(h);

  if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &OnRead);
    curl_easy_setopt(c, CURLOPT_READDATA, &t);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body_size));
    // The body goes at once; no wait for an interim answer.
    add_header("Expect:");
  } else if (request.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    result.error = "Unsupported request method " + request.method;
    return result;
  }
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &OnPrereq);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);

  Notify(&t, kStatusResolving, HostOf(request.url));
  const CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  curl_off_t length = -1;
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
    result.content_length = length;
  result.headers = std::move(t.headers);
  if (rc != CURLE_OK) {
    result.error = error[0] ? error : curl_easy_strerror(rc);
    while (!result.error.empty() && (result.error.back() == '\n' || result.error.back() == '\r'))
      result.error.pop_back();
    Notify(&t, kStatusComplete, result.error);
    return result;
  }
  result.ok = true;
  Notify(&t, kStatusComplete);
  return result;
}

bool FindHeader(const std::string& raw_headers, const std::string& name, std::string* value) {
  const std::string want = bvsys::AsciiLowerText(name);
  size_t pos = 0;
  while (pos < raw_headers.size()) {
    size_t end = raw_headers.find('\n', pos);
    if (end == std::string::npos) end = raw_headers.size();
    std::string line = raw_headers.substr(pos, end - pos);
    pos = end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string::npos || bvsys::AsciiLowerText(line.substr(0, colon)) != want) continue;
    size_t b = colon + 1, e = line.size();
    while (b < e && (line[b] == ' ' || line[b] == '\t')) ++b;
    while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t' || line[e - 1] == '\r')) --e;
    if (value) *value = line.substr(b, e - b);
    return true;
  }
  return false;
}

}  // namespace bvnet
