// CWebGrab: the program's small HTTP(S) client.
//
// It fetches a page into a text, a resource into memory, queries a
// resource's date and size, and posts multipart forms (how reports reach the
// report service). Every request honours one program-wide proxy setting and
// one pair of proxy credentials, set from the application options.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/http.h"

// Where a session shows its status texts (a window of the interface, or a
// test double). Called on the requesting thread.
class WebStatusWindow {
 public:
  virtual ~WebStatusWindow() = default;
  virtual void SetText(const std::wstring& text) = 0;
};

// One session: agent name, status window and status text.
class CWebGrabSession {
 public:
  explicit CWebGrabSession(std::wstring agent = {}, WebStatusWindow* window = nullptr)
      : agent_(std::move(agent)), window_(window) {}

  // A notification of the HTTP layer turned into a status text. `info` is
  // a host name (codes 10, 11) or two 32-bit words (code 100, length 8).
  void OnStatusCallback(uint32_t context, uint32_t status, const void* info, uint32_t info_length);
  // Sets the status text and shows it in the status window, if any.
  void SetStatus(const std::wstring& text);

  const std::wstring& StatusText() const { return status_text_; }
  const std::wstring& Agent() const { return agent_; }
  WebStatusWindow* Window() const { return window_; }
  void SetWindow(WebStatusWindow* window) { window_ = window; }

  // The proxy the session's requests use (set by CWebGrab::ApplyProxy).
  bvnet::ProxyConfig proxy;
  uint32_t receive_timeout_ms = 0;

 private:
  std::wstring agent_;
  WebStatusWindow* window_;
  std::wstring status_text_;
};

class CWebGrab {
 public:
  CWebGrab() = default;
  virtual ~CWebGrab();
  CWebGrab(const CWebGrab&) = delete;
  CWebGrab& operator=(const CWebGrab&) = delete;

  // Replaces any session with a new one; true when a session exists.
  bool OpenSession(const std::wstring& agent, WebStatusWindow* window);
  // Sets the session's proxy from the program-wide mode: 0 the system's
  // settings, 1 direct, 2 the named proxy with the proxy credentials; any
  // other mode leaves the session's proxy as it is.
  void ApplyProxy();
  virtual void CloseSession();

  // GET into a text (the body decoded as UTF-8). True when a response was
  // read, whatever its status code; false on a network error (ErrorText()).
  virtual bool GetText(const std::wstring& url, std::wstring& text, const std::wstring& agent = {},
                       WebStatusWindow* window = nullptr);
  // GET into memory. The bytes of a 200 response (at most its announced
  // length), or nothing for any other status or a failure. `size` gets the
  // bytes read, 0 after a failure.
  std::optional<std::vector<uint8_t>> GetToMemory(const std::wstring& url, size_t* size = nullptr);
  // Date and length of a resource (a HEAD request). `length` is -1 when the
  // response announces none.
  virtual bool QueryInfo(const std::wstring& url, std::wstring& last_modified, int64_t& length, long& status,
                         const std::wstring& agent = {}, WebStatusWindow* window = nullptr);
  // Multipart form POST to the report service (ReportUrl()). Names and values
  // go byte for byte; a name "@file:<part>" sends the file named by its value.
  // True when the form was sent and the reply read, whatever the status.
  bool PostForm(std::string& reply, const std::vector<std::string>& names,
                const std::vector<std::string>& values);
  // The same to a given URL.
  bool PostFormTo(const std::string& url, std::string& reply, const std::vector<std::string>& names,
                  const std::vector<std::string>& values);

  // Program-wide settings.
  static void SetProxy(const std::wstring& server, int port, int mode);
  static void SetCredentials(const std::wstring& user, const std::wstring& password);
  // The host of the report service; empty (the default) means none: nothing
  // is posted and reports stay on the machine.
  static void SetReportServer(const std::wstring& host);
  // Replaces the whole report URL (a service elsewhere than at the standard
  // path, or a local test server). Empty means none.
  static void SetReportUrl(const std::string& url);
  // "https://<host>/quorvant/reports/trace_capture.php", or empty.
  static std::string ReportUrl();
  static bvnet::ProxyConfig ProgramProxy();

  // The multipart texts, exposed for checking: the parts of all fields (the
  // file parts' headers included, their contents not), the closing part, and
  // the paths of the file parts in order.
  static std::string FormBody(const std::vector<std::string>& names, const std::vector<std::string>& values,
                              std::vector<std::string>* files);
  static std::string FormClosing();
  static constexpr const char* kBoundary = "CCC5C418B51A877AD4AFCE151CFCB306";
  static constexpr const char* kReportPath = "/quorvant/reports/trace_capture.php";

  // Limits that keep a hostile or broken server from exhausting memory.
  size_t max_text_bytes = 64u << 20;
  size_t max_memory_bytes = 256u << 20;
  size_t max_reply_bytes = 1u << 20;
  uint32_t receive_timeout_ms = 0;

  CWebGrabSession* Session() const { return session_; }
  double TransferRate() const { return rate_; }
  long StatusCode() const { return status_code_; }
  const std::wstring& ErrorText() const { return error_text_; }
  const std::wstring& ResponseHeaders() const { return headers_; }

 private:
  CWebGrabSession* EnsureSession(const std::wstring& agent, WebStatusWindow* window);
  bvnet::HttpRequest MakeRequest(const std::string& method, const std::wstring& url) const;
  bvnet::HttpEvents SessionEvents() const;
  void Fail(const std::string& message, bool to_error_text);

  CWebGrabSession* session_ = nullptr;
  double rate_ = 0;
  long status_code_ = 0;
  std::wstring error_text_;
  std::wstring headers_;
};
