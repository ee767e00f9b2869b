// A tiny HTTP/1.1 server on 127.0.0.1 for tests: one thread, one connection
// at a time, every response closes its connection. It records each request
// it receives byte for byte.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One parsed request. Header names and values are kept in arrival order, duplicates included, with
// the spaces before each value removed.
struct LoopbackRequest {
  std::string method;
  std::string target;  // as on the request line (absolute form through a proxy)
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The request line and headers as received, up to and including the blank line.
  std::string raw_head;

  // First header of that name (case-insensitive), or empty.
  std::string Header(const std::string& name) const {
    for (const auto& [n, v] : headers)
      if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    return {};
  }
  bool HasHeader(const std::string& name) const {
    for (const auto& h : headers)
      if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return true;
    return false;
  }
};

struct LoopbackResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::string> headers;  // extra lines
  std::string body;
  // When false, the client can tell the end of the body only by the closing connection.
  bool send_length = true;
  // A body written in pieces with pauses (to see several reads).
  size_t piece = 0;
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<LoopbackResponse(const LoopbackRequest&)>;

  // Leaves the port at 0 and starts no thread if binding or listening fails. The handler runs on
  // the server's thread, so whatever it captures must outlive the server.
  explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one, which getsockname then reports; parallel test runs
    // do not collide.
    addr.sin_port = 0;
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0) return;
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, once the members that Loop uses have been initialised.
    thread_ = std::thread([this] { Loop(); });
  }
  ~LoopbackHttpServer() {
    stop_ = true;
    // The socket is closed only after the join, because Loop polls it until it sees stop_.
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }

  int Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Returns a copy, so callers can go through it while the server keeps recording.
  std::vector<LoopbackRequest> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 20 ms timeout bounds how long an idle server takes to notice stop_.
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      Serve(c);
      ::close(c);
    }
  }

  // Appends one chunk to buf. False means five seconds of silence, an error or a peer that has
  // closed.
  bool ReadSome(int c, std::string& buf) {
    pollfd p{c, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    char tmp[8192];
    ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf.append(tmp, static_cast<size_t>(n));
    return true;
  }

  static void SendAll(int c, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      // MSG_NOSIGNAL turns a client that hung up early into an error return; SIGPIPE would end the
      // test program. A partial send continues from off.
      ssize_t n = ::send(c, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }

  void Serve(int c) {
    std::string buf;
    size_t head_end;
    while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
      // The limit is tested before each read, so a head that never ends is dropped soon after 64
      // KiB, without being recorded.
      if (buf.size() > (1 << 16) || !ReadSome(c, buf)) return;
    }
    LoopbackRequest req;
    req.raw_head = buf.substr(0, head_end + 4);
    size_t line_end = buf.find("\r\n");
    std::string line = buf.substr(0, line_end);
    // For "GET /page HTTP/1.1" the spaces are at 3 and 9, which gives the five characters "/page".
    size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    req.method = line.substr(0, sp1);
    req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = line_end + 2;
    while (pos < head_end) {
      size_t e = buf.find("\r\n", pos);
      std::string h = buf.substr(pos, e - pos);
      pos = e + 2;
      size_t colon = h.find(':');
      if (colon == std::string::npos) continue;
      size_t v = colon + 1;
      while (v < h.size() && h[v] == ' ') ++v;
      req.headers.emplace_back(h.substr(0, colon), h.substr(v));
    }
    size_t want = 0;
    std::string cl = req.Header("Content-Length");
    if (!cl.empty()) want = std::stoul(cl);
    // The reads for the head may already have brought in part of the body; only the remainder is
    // awaited. If the client stops early, the short body is recorded as it is.
    req.body = buf.substr(head_end + 4);
    while (req.body.size() < want) {
      std::string more;
      if (!ReadSome(c, more)) break;
      req.body += more;
    }
    {
      // Recorded before the answer goes out, so a client that has its response will find the
      // request in Requests(). The lock is gone before the handler runs.
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(req);
    }
    LoopbackResponse res = handler_(req);
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + res.reason + "\r\n";
    for (const std::string& h : res.headers) out += h + "\r\n";
    if (res.send_length) out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    // The Content-Length above still tells the size of the body that is left out.
    if (req.method == "HEAD") {
      SendAll(c, out);
      return;
    }
    if (res.piece == 0) {
      SendAll(c, out + res.body);
      return;
    }
    SendAll(c, out);
    // With piece 6000, a body of 20000 goes out as three pieces of 6000 and one of 2000.
    for (size_t off = 0; off < res.body.size(); off += res.piece) {
      SendAll(c, res.body.substr(off, res.piece));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<LoopbackRequest> requests_;
};
