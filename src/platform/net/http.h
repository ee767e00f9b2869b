// A thin HTTP(S) request layer on libcurl.
//
// One call performs one synchronous request: the caller's thread waits for
// the network. Only http and https URLs are accepted, redirects included;
// server certificates are always verified.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bvnet {

// How a request reaches its host.
enum ProxyMode : int {
  kProxySystem = 0,  // the system's settings (the proxy environment variables)
  kProxyDirect = 1,  // no proxy at all
  kProxyNamed = 2,   // through `server`:`port`
};

struct ProxyConfig {
  int mode = kProxySystem;  // any other value leaves the proxy choice to the library's defaults
  std::string server;
  uint16_t port = 0;
  // Credentials for the proxy (named mode only). They go to the proxy and
  // never to the target host.
  std::string user;
  std::string password;
};

// Notification codes handed to HttpEvents::on_status, numbered as the
// session status codes the client texts are written for.
enum HttpStatusCode : int {
  kStatusResolving = 10,
  kStatusResolved = 11,
  kStatusConnecting = 20,
  kStatusConnected = 21,
  kStatusSending = 30,
  kStatusSent = 31,
  kStatusReceiving = 40,
  kStatusReceived = 41,
  kStatusClosing = 50,
  kStatusClosed = 51,
  kStatusHandleCreated = 60,
  kStatusRedirect = 70,
  kStatusComplete = 100,
};

struct HttpRequest {
  std::string method = "GET";  // "GET", "POST" or "HEAD"
  std::string url;
  std::string agent;                 // User-Agent; empty sends none
  std::vector<std::string> headers;  // extra header lines, "Name: value"
  ProxyConfig proxy;
  uint32_t receive_timeout_ms = 0;  // 0: the library's default
  uint32_t connect_timeout_ms = 0;  // 0: the library's default
  size_t receive_piece = 0;         // largest piece handed to on_data; 0: library default
  int64_t body_size = -1;           // POST: bytes that read_body will deliver
};

struct HttpEvents {
  // A piece of the response body. Returning false aborts the transfer.
  std::function<bool(const char* data, size_t size)> on_data;
  // Fills at most `size` bytes of the request body and returns how many it
  // wrote (0 at the end); returning kAbortRead aborts the transfer.
  std::function<size_t(char* buffer, size_t size)> read_body;
  // Progress notifications (HttpStatusCode) with an optional text.
  std::function<void(int code, const std::string& info)> on_status;
};

inline constexpr size_t kAbortRead = static_cast<size_t>(-1);

struct HttpResult {
  bool ok = false;              // the exchange completed (any HTTP status)
  long status = 0;              // HTTP status of the final response
  std::string headers;          // raw header lines of the final response
  std::string error;            // the library's message when !ok
  int64_t content_length = -1;  // announced length of the final response, -1 when none
};

// Performs one request. Never throws for network failures.
HttpResult Perform(const HttpRequest& request, const HttpEvents& events);

// Value of the first header `name` (case-insensitive) in raw header lines,
// without surrounding blanks; false when absent.
bool FindHeader(const std::string& raw_headers, const std::string& name, std::string* value);

}  // namespace bvnet
