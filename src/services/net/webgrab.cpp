/*
 * Fetches text and data over HTTP, queries the headers of a resource and posts multipart forms
 * with files, reporting progress as status text. Each request first makes sure of a session, which
 * also takes over the current proxy settings, then builds an HttpRequest from it and runs
 * bvnet::Perform with callbacks. Those callbacks capture locals by reference and the session by
 * pointer, so they must not be used once the request method has returned. Proxy, credentials and
 * report URL are program-wide under one mutex; the session belongs to its CWebGrab.
 */
#include "services/net/webgrab.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/text/convert.h"
#include "platform/sys/ascii.h"
#include "platform/sys/clock.h"
#include "platform/sys/file.h"

namespace {

struct ProgramSettings {
  // Guards all the other fields. Each accessor holds it for its whole read or write, so server,
  // port and mode always change together.
  std::mutex mutex;
  std::wstring proxy_server;
  uint16_t proxy_port = 0;
  int proxy_mode = 0;
  std::wstring user;
  std::wstring password;
  std::string report_url;
};

ProgramSettings& Settings() {
  static ProgramSettings s;
  return s;
}

std::wstring Hex8(uint32_t v) {
  wchar_t buf[9];
  // Filled from the last digit backwards, which gives the leading zeros: 18 becomes "00000012".
  for (int i = 7; i >= 0; --i, v >>= 4) buf[i] = bvsys::AsciiDigit<wchar_t>(v & 0xF, true);
  buf[8] = 0;
  return buf;
}

std::wstring Fixed1(double v) {
  char buf[64];
  // std::to_chars ignores the locale, so 12.34 gives "12.3" with a point under any regional
  // setting.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  return Utf8ToUtf16(std::string(buf, r.ptr));
}

// At most 255 characters of a library message.
std::wstring Message255(const std::string& message) {
  std::wstring w = Utf8ToUtf16(message);
  // Cut after the conversion, so the limit counts wide characters and cannot split a UTF-8
  // sequence.
  if (w.size() > 255) w.resize(255);
  return w;
}

// Turns C:\a into C:\\a. The reserved size is only a start; the string grows with each backslash
// found.
std::string DoubleBackslashes(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    out += c;
    if (c == '\\') out += '\\';
  }
  return out;
}

}  // namespace

// ---- CWebGrabSession ----------------------------------------------------------

void CWebGrabSession::OnStatusCallback(uint32_t /*context*/, uint32_t status, const void* info,
                                       uint32_t info_length) {
  auto info_text = [&] {
    if (!info) return std::wstring();
    const char* s = static_cast<const char*>(info);
    // Stops at the first zero byte or after info_length bytes, so the info needs no terminator.
    return Utf8ToUtf16(std::string(s, strnlen(s, info_length)));
  };
  switch (status) {
    case 10: SetStatus(L"Resolving name for " + info_text()); break;
    case 11: SetStatus(L"Resolved name for " + info_text()); break;
    case 20: SetStatus(L"Connecting to socket address "); break;
    case 21: SetStatus(L"Connected to socket address"); break;
    case 30: SetStatus(L"Sending request..."); break;
    case 31: SetStatus(L"Request sent"); break;
    // These two codes keep the previous text, whereas 60 clears it.
    case 40:
    case 70: break;
    case 41: SetStatus(L"Response received"); break;
    case 50: SetStatus(L"Closing the connection to the server"); break;
    case 51: SetStatus(L"Connection to the server closed"); break;
    case 60: SetStatus(L""); break;
    case 100:
      // Only an info of exactly 8 bytes is read as two words; memcpy is used because the address
      // need not be aligned. The words 1 and 18 show as dwResult = 00000001, dwError = 00000012.
      if (info && info_length == 8) {
        uint32_t words[2];
        std::memcpy(words, info, sizeof words);
        SetStatus(L"Request complete, dwResult = " + Hex8(words[0]) + L", dwError = " + Hex8(words[1]));
      } else {
        SetStatus(L"Request complete");
      }
      break;
    default: SetStatus(L"Unknown status: " + std::to_wstring(status)); break;
  }
}

void CWebGrabSession::SetStatus(const std::wstring& text) {
  // Stored whether or not a window is attached; the window only mirrors the text.
  status_text_ = text;
  if (window_) window_->SetText(status_text_);
}

// ---- CWebGrab: settings ------------------------------------------------------------

void CWebGrab::SetProxy(const std::wstring& server, int port, int mode) {
  ProgramSettings& s = Settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.proxy_server = server;
  // Only the low 16 bits are kept, so callers must pass 0 to 65535; 65616 would become 80.
  s.proxy_port = static_cast<uint16_t>(port);
  s.proxy_mode = mode;
}

void CWebGrab::SetCredentials(const std::wstring& user, const std::wstring& password) {
  ProgramSettings& s = Settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.user = user;
  s.password = password;
}

void CWebGrab::SetReportServer(const std::wstring& host) {
  // An empty host stores an empty URL, which PostForm takes as no server being configured.
  SetReportUrl(host.empty() ? std::string() : "https://" + Utf16ToUtf8(host) + kReportPath);
}

void CWebGrab::SetReportUrl(const std::string& url) {
  ProgramSettings& s = Settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.report_url = url;
}

std::string CWebGrab::ReportUrl() {
  ProgramSettings& s = Settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.report_url;
}

// Returns a converted copy, so the caller can work with it after the lock is released.
bvnet::ProxyConfig CWebGrab::ProgramProxy() {
  ProgramSettings& s = Settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  bvnet::ProxyConfig p;
  p.mode = s.proxy_mode;
  p.server = Utf16ToUtf8(s.proxy_server);
  p.port = s.proxy_port;
  p.user = Utf16ToUtf8(s.user);
  p.password = Utf16ToUtf8(s.password);
  return p;
}

// ---- CWebGrab: sessions -------------------------------------------------------------

CWebGrab::~CWebGrab() { CloseSession(); }

bool CWebGrab::OpenSession(const std::wstring& agent, WebStatusWindow* window) {
  // An open session is deleted first, so pointers to it from an earlier EnsureSession become
  // invalid.
  CloseSession();
  session_ = new CWebGrabSession(agent, window);
  // Zero keeps the session's own timeout. A later change of the member reaches only a session
  // opened after it.
  if (receive_timeout_ms) session_->receive_timeout_ms = receive_timeout_ms;
  return session_ != nullptr;
}

void CWebGrab::CloseSession() {
  delete session_;
  // Reset so that a second close, such as the one in the destructor, deletes null and does
  // nothing.
  session_ = nullptr;
}

// Runs through EnsureSession before each request, so a changed program setting also reaches a
// session that is already open.
void CWebGrab::ApplyProxy() {
  if (!session_) return;
  bvnet::ProxyConfig program = ProgramProxy();
  bvnet::ProxyConfig& p = session_->proxy;
  switch (program.mode) {
    case bvnet::kProxySystem:
    case bvnet::kProxyDirect:
      // Starting from an empty configuration drops the server and credentials of a proxy named
      // earlier.
      p = bvnet::ProxyConfig{};
      p.mode = program.mode;
      break;
    case bvnet::kProxyNamed: p = program; break;
    default: break;  // left as it was
  }
}

CWebGrabSession* CWebGrab::EnsureSession(const std::wstring& agent, WebStatusWindow* window) {
  // The agent counts only when a session is created here; an open one keeps its own. Likewise, a
  // null window leaves the present window attached.
  if (!session_) OpenSession(agent, window);
  if (window) session_->SetWindow(window);
  ApplyProxy();
  return session_;
}

// Reads session_ without a check, so EnsureSession must have run before.
bvnet::HttpRequest CWebGrab::MakeRequest(const std::string& method, const std::wstring& url) const {
  bvnet::HttpRequest r;
  r.method = method;
  r.url = Utf16ToUtf8(url);
  r.agent = Utf16ToUtf8(session_->Agent());
  r.proxy = session_->proxy;
  r.receive_timeout_ms = session_->receive_timeout_ms;
  return r;
}

bvnet::HttpEvents CWebGrab::SessionEvents() const {
  bvnet::HttpEvents ev;
  // The callback holds the session pointer, not this object, and is valid only until CloseSession
  // deletes the session.
  CWebGrabSession* session = session_;
  ev.on_status = [session](int code, const std::string& info) {
    if (code == bvnet::kStatusComplete) {
      // Passed without info, so that a text that happens to be 8 bytes long is not read as two
      // result words.
      session->OnStatusCallback(1, code, nullptr, 0);
    } else {
      session->OnStatusCallback(1, code, info.c_str(), static_cast<uint32_t>(info.size()));
    }
  };
  return ev;
}

void CWebGrab::Fail(const std::string& message, bool to_error_text) {
  std::wstring m = Message255(message);
  // QueryInfo and the form posts pass false: their failures show only in the session status and
  // leave error_text_ as it was.
  if (to_error_text) error_text_ = m;
  if (session_) session_->SetStatus(m);
}

// ---- CWebGrab: requests ---------------------------------------------------------------

bool CWebGrab::GetText(const std::wstring& url, std::wstring& text, const std::wstring& agent,
                       WebStatusWindow* window) {
  headers_.clear();
  status_code_ = 0;
  error_text_.clear();
  text.clear();
  EnsureSession(agent, window);

  bvnet::HttpRequest req = MakeRequest("GET", url);
  req.receive_piece = 4095;
  std::string bytes;
  bool too_large = false;
  const uint32_t start = bvsys::GetTickCount();
  bvnet::HttpEvents ev = SessionEvents();
  ev.on_data = [&](const char* data, size_t size) {
    // Tested before appending, so the collected bytes never exceed the limit. The flag lets the
    // failure message below tell this case from a transfer error.
    if (bytes.size() + size > max_text_bytes) {
      too_large = true;
      return false;
    }
    bytes.append(data, size);
    // Rounded to whole seconds, so the rate starts at 500 ms and the division never meets zero.
    // 20480 bytes after 1600 ms count as 2 seconds, hence 10.0 Kb/s.
    const double seconds = std::round((bvsys::GetTickCount() - start) / 1000.0);
    if (seconds >= 1) {
      rate_ = static_cast<double>(bytes.size()) / 1024.0 / seconds;
      session_->SetStatus(L"Read " + std::to_wstring(bytes.size()) + L" bytes (" + Fixed1(rate_) + L" Kb/s)");
    } else {
      // Before the first rounded second, rate_ holds the plain byte count, not a rate.
      rate_ = static_cast<double>(bytes.size());
      session_->SetStatus(L"Read " + std::to_wstring(bytes.size()) + L" bytes");
    }
    return true;
  };
  bvnet::HttpResult res = bvnet::Perform(req, ev);
  if (!res.ok) {
    Fail(too_large ? "The response is larger than the client accepts" : res.error, true);
    return false;
  }
  // Reached only after a completed transfer; a failed one leaves the 0 set at the start. The
  // status is not judged here, so an error page also returns true with its text.
  status_code_ = res.status;
  headers_ = Utf8ToUtf16(res.headers);
  session_->SetStatus(L"");
  text = Utf8ToUtf16(bytes);
  return true;
}

std::optional<std::vector<uint8_t>> CWebGrab::GetToMemory(const std::wstring& url, size_t* size) {
  if (size) *size = 0;
  headers_.clear();
  status_code_ = 0;
  error_text_.clear();
  EnsureSession(L"", nullptr);

  bvnet::HttpRequest req = MakeRequest("GET", url);
  std::vector<uint8_t> data;
  bool too_large = false;
  bvnet::HttpEvents ev = SessionEvents();
  ev.on_data = [&](const char* piece, size_t n) {
    if (data.size() + n > max_memory_bytes) {
      too_large = true;
      return false;
    }
    data.insert(data.end(), piece, piece + n);
    return true;
  };
  bvnet::HttpResult res = bvnet::Perform(req, ev);
  // Stored before the check, unlike in GetText, so whatever status and headers arrived stay
  // available after a failure.
  status_code_ = res.status;
  headers_ = Utf8ToUtf16(res.headers);
  if (!res.ok) {
    Fail(too_large ? "The response is larger than the client accepts" : res.error, true);
    return std::nullopt;
  }
  // Any other status, even another successful one, gives no data. error_text_ stays empty then,
  // which tells this case from a failed transfer.
  if (res.status != 200) return std::nullopt;
  // The buffer holds at most the announced length.
  if (res.content_length >= 0 && data.size() > static_cast<uint64_t>(res.content_length))
    data.resize(static_cast<size_t>(res.content_length));
  if (size) *size = data.size();
  return data;
}

bool CWebGrab::QueryInfo(const std::wstring& url, std::wstring& last_modified, int64_t& length, long& status,
                         const std::wstring& agent, WebStatusWindow* window) {
  // Set first, so a failed request leaves an empty date, length -1 and status 0.
  last_modified.clear();
  length = -1;
  status = 0;
  EnsureSession(agent, window);
  bvnet::HttpRequest req = MakeRequest("HEAD", url);
  bvnet::HttpResult res = bvnet::Perform(req, SessionEvents());
  if (!res.ok) {
    Fail(res.error, false);
    return false;
  }
  status = res.status;
  status_code_ = res.status;
  // A status of 400 or more still counts as success when both headers are present. A 404 with
  // Last-Modified but no Content-Length gives false, while a 200 with neither gives true and
  // length -1.
  bool counts = true;
  std::string value;
  if (bvnet::FindHeader(res.headers, "Last-Modified", &value)) {
    last_modified = Utf8ToUtf16(value);
  } else {
    counts = res.status < 400;
  }
  if (bvnet::FindHeader(res.headers, "Content-Length", &value)) {
    int64_t n = 0;
    // Reads the leading digits and ignores what follows. A value without a number, a negative one
    // or one too large for 64 bits leaves length at -1.
    auto r = std::from_chars(value.data(), value.data() + value.size(), n);
    if (r.ec == std::errc() && n >= 0) length = n;
  } else if (res.status >= 400) {
    counts = false;
  }
  return counts;
}

std::string CWebGrab::FormBody(const std::vector<std::string>& names, const std::vector<std::string>& values,
                               std::vector<std::string>* files) {
  std::string body;
  // The shorter list decides; names or values beyond it are left out.
  const size_t n = std::min(names.size(), values.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string& name = names[i];
    const std::string& value = values[i];
    body += "--";
    body += kBoundary;
    body += "\r\n";
    // The prefix marks the value as a file path: "@file:log" makes a field named "log" whose
    // filename is the whole value.
    if (name.compare(0, 6, "@file:") == 0) {
      body +=
          "Content-Disposition: form-data; name=\"" + name.substr(6) + "\"; filename=\"" + value + "\"\r\n";
      body += "Content-Type: audio/x-flac\r\n";
      body += "Content-Transfer-Encoding: binary\r\n\r\n";
      // The part stops after its headers, without the contents. The paths are collected in field
      // order for PostFormTo, which sends the contents after this entire text.
      if (files) files->push_back(value);
    } else {
      body += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
      // Backslashes are doubled in plain values only; names and file paths go out unchanged.
      body += DoubleBackslashes(value);
      body += "\r\n";
    }
  }
  return body;
}

std::string CWebGrab::FormClosing() {
  // The leading line break ends the data sent before it. An empty field "submitted" follows, and
  // the boundary with two more hyphens ends the form.
  std::string s = "\r\n--";
  s += kBoundary;
  s += "\r\nContent-Disposition: form-data; name=\"submitted\"\r\n\r\n\r\n--";
  s += kBoundary;
  s += "--\r\n";
  return s;
}

bool CWebGrab::PostForm(std::string& reply, const std::vector<std::string>& names,
                        const std::vector<std::string>& values) {
  const std::string url = ReportUrl();
  if (url.empty()) {
    reply.clear();
    // Opened although nothing will be sent, because Fail can show its message only in a session.
    EnsureSession(L"sendFile", nullptr);
    Fail("No report server is configured", false);
    return false;
  }
  return PostFormTo(url, reply, names, values);
}

bool CWebGrab::PostFormTo(const std::string& url, std::string& reply, const std::vector<std::string>& names,
                          const std::vector<std::string>& values) {
  reply.clear();
  std::vector<std::string> paths;
  const std::string body = FormBody(names, values, &paths);
  const std::string closing = FormClosing();

  // Open the files first: a file that cannot be opened sends nothing and
  // counts nothing, so the announced length always matches what is sent.
  struct FilePart {
    std::unique_ptr<CStdioFile> file;
    // Measured once at opening. It fixes both the announced length and the bytes sent, so a file
    // that grows meanwhile is sent only up to this size.
    uint64_t size;
  };
  std::vector<FilePart> files;
  // With a body of 300 bytes, a closing of 100 and files of 1000 and 500, the total is 1900.
  uint64_t total = body.size() + closing.size();
  for (const std::string& path : paths) {
    auto file = std::make_unique<CStdioFile>();
    if (!file->Open(path, CFile::modeRead)) continue;  // only regular files open
    const uint64_t size = file->GetLength();
    files.push_back(FilePart{std::move(file), size});
    total += size;
  }

  EnsureSession(L"sendFile", nullptr);
  bvnet::HttpRequest req = MakeRequest("POST", Utf8ToUtf16(url));
  // Must name the same boundary that FormBody and FormClosing write, or the receiver cannot split
  // the parts.
  req.headers.push_back(std::string("Content-Type: multipart/form-data; boundary=") + kBoundary);
  req.body_size = static_cast<int64_t>(total);

  // The body is streamed: the text of the parts, each file in pieces of at
  // most 65536 bytes, then the closing part.
  size_t stage = 0;  // 0 body, 1..files.size() files, then closing
  // Position within the text being sent, used for the body first and then for the closing part.
  size_t offset = 0;
  uint64_t file_left = files.empty() ? 0 : files[0].size;
  bool file_failed = false;
  bvnet::HttpEvents ev = SessionEvents();
  ev.read_body = [&](char* buffer, size_t size) -> size_t {
    // Moving to the next stage loops instead of returning, since 0 is what this callback returns
    // once everything has been sent.
    for (;;) {
      if (stage == 0) {
        if (offset < body.size()) {
          const size_t n = std::min(size, body.size() - offset);
          std::memcpy(buffer, body.data() + offset, n);
          offset += n;
          return n;
        }
        stage = 1;
        // Without this the closing part would start at the body's end position.
        offset = 0;
        if (!files.empty()) file_left = files[0].size;
        continue;
      }
      if (stage <= files.size()) {
        // Also passes over empty files. With two files, stage 1 reads files[0], stage 2 reads
        // files[1], and stage 3 sends the closing part.
        if (file_left == 0) {
          ++stage;
          if (stage <= files.size()) file_left = files[stage - 1].size;
          continue;
        }
        // Never more than the measured rest: with room for 16384 bytes and 1000 left, it asks for
        // 1000.
        const size_t want = static_cast<size_t>(std::min<uint64_t>({size, file_left, 65536}));
        size_t got = 0;
        try {
          got = files[stage - 1].file->Read(buffer, want);
        } catch (const CFileException&) {
          // The exception ends here instead of passing through bvnet::Perform, and is treated like
          // a file that ended early.
          got = 0;
        }
        if (got == 0) {
          // The file shrank or failed while being sent: the announced length
          // can no longer be met.
          file_failed = true;
          return bvnet::kAbortRead;
        }
        file_left -= static_cast<uint64_t>(got);
        return static_cast<size_t>(got);
      }
      if (offset < closing.size()) {
        const size_t n = std::min(size, closing.size() - offset);
        std::memcpy(buffer, closing.data() + offset, n);
        offset += n;
        return n;
      }
      return 0;
    }
  };
  bool too_large = false;
  ev.on_data = [&](const char* data, size_t n) {
    // As in the GET requests, the limit is checked before appending, so the reply never exceeds
    // max_reply_bytes.
    if (reply.size() + n > max_reply_bytes) {
      too_large = true;
      return false;
    }
    reply.append(data, n);
    return true;
  };
  bvnet::HttpResult res = bvnet::Perform(req, ev);
  status_code_ = res.status;
  if (!res.ok) {
    // A partly received reply is dropped, so the caller sees an empty one after a failure.
    reply.clear();
    // The causes found by the callbacks come before res.error, which knows only that the transfer
    // stopped.
    Fail(file_failed ? "A file of the form could not be read"
         : too_large ? "The reply is larger than the client accepts"
                     : res.error,
         false);
    return false;
  }
  // True means the exchange was completed; whether the server accepted the form shows only in
  // status_code_ and the reply.
  return true;
}
