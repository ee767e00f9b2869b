/*
 * Runs CWebGrab against loopback servers and checks both what the caller gets back and what went
 * over the wire. Proxy, credentials and report URL are static settings shared by all CWebGrab
 * objects, so they are set before a request and reset around each fixture test. Status, headers
 * and error text belong to the single object and are read after its call. The last test feeds
 * status codes straight into a session, with no network at all.
 */
#include "services/net/webgrab.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/text/convert.h"
#include "services/net/loopback_server.h"

namespace {

// Keeps each text in the order shown, so tests can check the first, the last and the ones between.
class RecordingWindow : public WebStatusWindow {
 public:
  void SetText(const std::wstring& text) override { texts.push_back(text); }
  std::vector<std::wstring> texts;
};

// Every test starts from the program-wide defaults with direct connections,
// so that proxy variables of the machine running the tests do not interfere.
class WebGrabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CWebGrab::SetProxy(L"", 0, bvnet::kProxyDirect);
    CWebGrab::SetCredentials(L"", L"");
    CWebGrab::SetReportUrl("");
  }
  // Resets again afterwards, so that a proxy or report URL set here does not leak into tests
  // outside this fixture.
  void TearDown() override { SetUp(); }
};

std::string ClosedPortUrl() {
  // Bind and release a port so that nothing listens there.
  int port;
  {
    // The handler is never needed. Leaving the inner block joins the server's thread and closes
    // its socket, so the port is closed before the URL is returned.
    LoopbackHttpServer s([](const LoopbackRequest&) { return LoopbackResponse{}; });
    port = s.Port();
  }
  return "http://127.0.0.1:" + std::to_string(port) + "/";
}

TEST_F(WebGrabTest, GetTextDecodesUtf8AndKeepsStatusAndHeaders) {
  LoopbackHttpServer server([](const LoopbackRequest& r) {
    LoopbackResponse res;
    res.body = r.target == "/page" ? "caf\xC3\xA9 \xE2\x82\xAC" : "missing";
    // The comma joins both assignments under the one condition.
    if (r.target != "/page") res.status = 404, res.reason = "Not Found";
    res.headers.push_back("X-Test: yes");
    return res;
  });
  CWebGrab grab;
  RecordingWindow window;
  std::wstring text;
  ASSERT_TRUE(grab.GetText(Utf8ToUtf16(server.Url("/page")), text, L"unit-agent", &window));
  // The two bytes C3 A9 become one character and the three bytes E2 82 AC another.
  EXPECT_EQ(text, L"caf\u00e9 \u20ac");
  EXPECT_EQ(grab.StatusCode(), 200);
  EXPECT_NE(grab.ResponseHeaders().find(L"X-Test: yes"), std::wstring::npos);
  ASSERT_FALSE(window.texts.empty());
  // The resolving notice appears even though the host is a literal address.
  EXPECT_EQ(window.texts.front(), L"Resolving name for 127.0.0.1");
  EXPECT_NE(std::find(window.texts.begin(), window.texts.end(), L"Response received"), window.texts.end());
  // The window ends up blank and does not keep the last message.
  EXPECT_EQ(window.texts.back(), L"");
  EXPECT_EQ(server.Requests().at(0).Header("User-Agent"), "unit-agent");

  // A status of 400 or more is a response, not a failure.
  ASSERT_TRUE(grab.GetText(Utf8ToUtf16(server.Url("/other")), text));
  EXPECT_EQ(grab.StatusCode(), 404);
  EXPECT_EQ(text, L"missing");
}

TEST_F(WebGrabTest, GetTextReadsPiecesOfAtMost4095BytesAndShowsTheTotal) {
  const std::string body(20000, 'x');
  LoopbackHttpServer server([&](const LoopbackRequest&) {
    LoopbackResponse res;
    res.body = body;
    // Larger than 4095, so a single piece from the server cannot be taken over in one read.
    res.piece = 6000;
    return res;
  });
  CWebGrab grab;
  RecordingWindow window;
  std::wstring text;
  ASSERT_TRUE(grab.GetText(Utf8ToUtf16(server.Url("/big")), text, L"", &window));
  EXPECT_EQ(text.size(), body.size());
  long last = 0;
  int reads = 0;
  for (const std::wstring& t : window.texts) {
    if (t.rfind(L"Read ", 0) != 0) continue;
    // Skips the five characters of "Read "; wcstol stops at the first character after the number.
    const long total = std::wcstol(t.c_str() + 5, nullptr, 10);
    EXPECT_GT(total, last);
    // The texts carry running totals, so the size of one read is the difference between
    // neighbours.
    EXPECT_LE(total - last, 4095) << "a piece larger than 4095 bytes";
    last = total;
    ++reads;
  }
  EXPECT_EQ(last, 20000);
  // 20000 / 4095 is a little under 4.9, so five reads are the fewest possible.
  EXPECT_GE(reads, 5);
}

// Covers a refused connection and two schemes that are not HTTP. All of them must fail in the same
// way, with a message of at most 255 characters that the session shows too.
TEST_F(WebGrabTest, NetworkFailuresAndForeignSchemesEndWithFalseAndAMessage) {
  for (const std::string& url :
       {ClosedPortUrl(), std::string("file:///etc/hostname"), std::string("ftp://127.0.0.1/")}) {
    SCOPED_TRACE(url);
    CWebGrab grab;
    // Old content, to show that a failure empties the caller's string.
    std::wstring text = L"old";
    EXPECT_FALSE(grab.GetText(Utf8ToUtf16(url), text));
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(grab.ErrorText().empty());
    EXPECT_LE(grab.ErrorText().size(), 255u);
    EXPECT_EQ(grab.Session()->StatusText(), grab.ErrorText());
  }
}

TEST_F(WebGrabTest, GetToMemoryReturnsTheBytesOfA200Only) {
  // The explicit length keeps the zero bytes; without it the string would end at the first one and
  // be empty.
  const std::string bin("\x00\x01\xff\xfe binary\x00", 12);
  LoopbackHttpServer server([&](const LoopbackRequest& r) {
    LoopbackResponse res;
    res.body = bin;
    if (r.target == "/gone") res.status = 410, res.reason = "Gone";
    return res;
  });
  CWebGrab grab;
  // A value the call cannot leave in place unnoticed: it must become 12 on success and 0 on
  // failure.
  size_t size = 99;
  auto data = grab.GetToMemory(Utf8ToUtf16(server.Url("/blob")), &size);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(size, bin.size());
  EXPECT_EQ(std::string(data->begin(), data->end()), bin);

  size = 99;
  // The server sends the same bytes with the 410, yet they are withheld. The status stays
  // readable, so a caller can tell this from a network failure.
  EXPECT_FALSE(grab.GetToMemory(Utf8ToUtf16(server.Url("/gone")), &size).has_value());
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(grab.StatusCode(), 410);
}

TEST_F(WebGrabTest, GetToMemoryRefusesMoreThanItsLimit) {
  LoopbackHttpServer server([](const LoopbackRequest&) {
    LoopbackResponse res;
    res.body = std::string(100000, 'z');
    return res;
  });
  CWebGrab grab;
  // The limit is a member of this one object. The body is a hundred times larger, and the result
  // is a failure with no data, not the first 1000 bytes.
  grab.max_memory_bytes = 1000;
  size_t size = 1;
  EXPECT_FALSE(grab.GetToMemory(Utf8ToUtf16(server.Url("/huge")), &size).has_value());
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(grab.ErrorText().empty());
}

TEST_F(WebGrabTest, EndlessHeadersEndTheRequest) {
  LoopbackHttpServer server([](const LoopbackRequest&) {
    LoopbackResponse res;
    // About 1.5 MB of headers in all, far more than a normal response carries.
    for (int i = 0; i < 3000; ++i)
      res.headers.push_back("X-Filler-" + std::to_string(i) + ": " + std::string(500, 'h'));
    return res;
  });
  CWebGrab grab;
  std::wstring text;
  EXPECT_FALSE(grab.GetText(Utf8ToUtf16(server.Url("/headers")), text));
  // What had arrived before the request was given up is dropped as well.
  EXPECT_TRUE(grab.ResponseHeaders().empty());
}

// QueryInfo sends HEAD, and the server answers with the length of a body it does not send. The
// date comes back as the header's text, unparsed.
TEST_F(WebGrabTest, QueryInfoReadsDateAndLength) {
  LoopbackHttpServer server([](const LoopbackRequest& r) {
    LoopbackResponse res;
    res.body = std::string(1234, 'q');
    if (r.target == "/dated") res.headers.push_back("Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT");
    // Without send_length this answer has neither a date nor a length.
    if (r.target == "/none") res.status = 404, res.reason = "Not Found", res.send_length = false;
    return res;
  });
  CWebGrab grab;
  std::wstring date;
  int64_t length = 0;
  long status = 0;
  ASSERT_TRUE(grab.QueryInfo(Utf8ToUtf16(server.Url("/dated")), date, length, status));
  EXPECT_EQ(date, L"Tue, 01 Dec 2026 10:00:00 GMT");
  EXPECT_EQ(length, 1234);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(server.Requests().back().method, "HEAD");

  // No date and no length with an error status: the request does not count.
  EXPECT_FALSE(grab.QueryInfo(Utf8ToUtf16(server.Url("/none")), date, length, status));
  // The status is filled in even when the call returns false.
  EXPECT_EQ(status, 404);
}

TEST_F(WebGrabTest, FormBodyDoublesBackslashesAndEndsWithTheSubmittedPart) {
  std::vector<std::string> files;
  // The value is C:\x with one backslash; the body must carry two. Field names and values are
  // paired by position.
  const std::string body = CWebGrab::FormBody({"a", "b"}, {"1", "C:\\x"}, &files);
  const std::string B = CWebGrab::kBoundary;
  EXPECT_EQ(body, "--" + B + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + "--" + B +
                      "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\nC:\\\\x\r\n");
  // Plain fields add nothing to the list of files.
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(
      CWebGrab::FormClosing(),
      "\r\n--" + B + "\r\nContent-Disposition: form-data; name=\"submitted\"\r\n\r\n\r\n--" + B + "--\r\n");
}

TEST_F(WebGrabTest, PostFormSendsTheMultipartBodyByteForByte) {
  char path[] = "/tmp/webgrab_file_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The explicit length keeps the zero byte. The line end followed by dashes resembles the start
  // of a part, so the test shows that file contents pass through without being interpreted or
  // escaped.
  const std::string file_bytes("fLaC\x00\x01\x02\r\n--not-a-boundary\xff", 24);
  ASSERT_EQ(write(fd, file_bytes.data(), file_bytes.size()), static_cast<ssize_t>(file_bytes.size()));
  close(fd);

  LoopbackHttpServer server([](const LoopbackRequest&) {
    LoopbackResponse res;
    res.body = "Sent, thank you";
    return res;
  });
  // PostForm takes no URL and posts to this static one, so it has to be set first.
  CWebGrab::SetReportUrl(server.Url("/quorvant/reports/trace_capture.php"));
  CWebGrab grab;
  std::string reply;
  // The prefix @file: marks a value as the path of a file to send; the rest of the name, audio,
  // becomes the name of the part.
  ASSERT_TRUE(grab.PostForm(reply, {"a", "b", "@file:audio"}, {"1", "C:\\x", path}));
  EXPECT_EQ(reply, "Sent, thank you");

  const std::string B = CWebGrab::kBoundary;
  // The file's bytes run straight into the closing text, which brings its own line end before the
  // boundary. The filename is the full path as it was given.
  const std::string expected =
      "--" + B + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + "--" + B +
      "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\nC:\\\\x\r\n" + "--" + B +
      "\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"" + path +
      "\"\r\nContent-Type: audio/x-flac\r\nContent-Transfer-Encoding: binary\r\n\r\n" + file_bytes +
      "\r\n--" + B + "\r\nContent-Disposition: form-data; name=\"submitted\"\r\n\r\n\r\n--" + B + "--\r\n";
  const auto requests = server.Requests();
  // Exactly one request: the form must not be posted twice.
  ASSERT_EQ(requests.size(), 1u);
  const LoopbackRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/quorvant/reports/trace_capture.php");
  EXPECT_EQ(r.Header("Content-Type"), "multipart/form-data; boundary=" + B);
  // The announced length covers the file and the closing part too, not just the text fields.
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(expected.size()));
  EXPECT_EQ(r.Header("User-Agent"), "sendFile");
  EXPECT_EQ(r.body, expected);
  unlink(path);
}

TEST_F(WebGrabTest, PostFormSkipsAFileThatCannotBeOpened) {
  LoopbackHttpServer server([](const LoopbackRequest&) { return LoopbackResponse{}; });
  CWebGrab grab;
  std::string reply;
  // PostFormTo gets its URL directly, so the cleared report URL does not matter. The request goes
  // out although the file is missing.
  ASSERT_TRUE(grab.PostFormTo(server.Url("/r"), reply, {"@file:x"}, {"/nonexistent/file.flac"}));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  std::vector<std::string> files;
  // The expected text is built with the same functions, so this checks that nothing was put
  // between the form part and the closing.
  EXPECT_EQ(requests[0].body,
            CWebGrab::FormBody({"@file:x"}, {"/nonexistent/file.flac"}, &files) + CWebGrab::FormClosing());
}

TEST_F(WebGrabTest, PostFormWithoutAReportServerSendsNothing) {
  CWebGrab grab;
  std::string reply = "x";
  EXPECT_FALSE(grab.PostForm(reply, {"a"}, {"1"}));
  // The old content of reply is cleared although no request was made.
  EXPECT_TRUE(reply.empty());
  EXPECT_TRUE(CWebGrab::ReportUrl().empty());
  CWebGrab::SetReportServer(L"reports.example.test");
  // A bare host name is turned into a full https URL with a fixed path.
  EXPECT_EQ(CWebGrab::ReportUrl(), "https://reports.example.test/quorvant/reports/trace_capture.php");
}

// The proxy answers 407 until it sees proxy credentials, then serves the
// request itself.
LoopbackResponse ProxyHandler(const LoopbackRequest& r) {
  LoopbackResponse res;
  // The handler keeps no state: each request is judged by its own headers, so a client may need
  // two requests to get the body.
  if (r.Header("Proxy-Authorization").empty()) {
    res.status = 407;
    res.reason = "Proxy Authentication Required";
    res.headers.push_back("Proxy-Authenticate: Basic realm=\"proxy\"");
    return res;
  }
  res.body = "via proxy";
  return res;
}

TEST_F(WebGrabTest, NamedProxyGetsTheCredentialsAndTheTargetNever) {
  LoopbackHttpServer proxy(ProxyHandler);
  CWebGrab::SetProxy(L"127.0.0.1", proxy.Port(), bvnet::kProxyNamed);
  CWebGrab::SetCredentials(L"u", L"p");
  CWebGrab grab;
  std::wstring text;
  // The target's name is never looked up by the test server; the proxy answers in its place.
  ASSERT_TRUE(grab.GetText(L"http://target.test:8123/page", text));
  EXPECT_EQ(text, L"via proxy");
  const auto requests = proxy.Requests();
  ASSERT_FALSE(requests.empty());
  const LoopbackRequest& last = requests.back();
  EXPECT_EQ(last.target, "http://target.test:8123/page");  // the URL's port, not the proxy's
  // dTpw is the Base64 form of "u:p".
  EXPECT_EQ(last.Header("Proxy-Authorization"), "Basic dTpw");
  // Checks the earlier requests as well, including one that was answered with 407.
  for (const LoopbackRequest& r : requests) EXPECT_FALSE(r.HasHeader("Authorization")) << r.raw_head;
}

TEST_F(WebGrabTest, CredentialsAreNotSentWithoutTheNamedProxy) {
  LoopbackHttpServer server([](const LoopbackRequest&) { return LoopbackResponse{}; });
  CWebGrab::SetCredentials(L"user", L"secret");
  for (int mode : {bvnet::kProxyDirect, bvnet::kProxySystem}) {
    // The host and port are meant for the named mode only. In these two modes they must go unused,
    // just like the credentials.
    CWebGrab::SetProxy(L"127.0.0.1", 1, mode);
    CWebGrab grab;
    std::wstring text;
    ASSERT_TRUE(grab.GetText(Utf8ToUtf16(server.Url("/p")), text));
  }
  // Looks at the requests of both rounds, since the server outlives the loop.
  for (const LoopbackRequest& r : server.Requests()) {
    EXPECT_FALSE(r.HasHeader("Authorization"));
    EXPECT_FALSE(r.HasHeader("Proxy-Authorization"));
  }
}

TEST_F(WebGrabTest, SystemModeFollowsTheProxyEnvironment) {
  LoopbackHttpServer proxy([](const LoopbackRequest&) {
    LoopbackResponse res;
    res.body = "env proxy";
    return res;
  });
  // Copied into strings because the pointers from getenv need not survive a later setenv. An unset
  // variable and an empty one look the same from here on.
  const std::string saved_proxy = getenv("http_proxy") ? getenv("http_proxy") : "";
  const std::string saved_no = getenv("no_proxy") ? getenv("no_proxy") : "";
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.Port())).c_str(), 1);
  // An exception list from the machine could otherwise send the request past the proxy.
  unsetenv("no_proxy");
  CWebGrab::SetProxy(L"", 0, bvnet::kProxySystem);
  CWebGrab grab;
  std::wstring text;
  // The result is kept and asserted later: a failed ASSERT_TRUE leaves the function at once and
  // would skip restoring the environment.
  const bool ok = grab.GetText(L"http://target.test/env", text);
  if (saved_proxy.empty())
    unsetenv("http_proxy");
  else
    setenv("http_proxy", saved_proxy.c_str(), 1);
  if (!saved_no.empty()) setenv("no_proxy", saved_no.c_str(), 1);
  ASSERT_TRUE(ok);
  EXPECT_EQ(text, L"env proxy");
  // A request through a proxy names the whole URL, not just the path.
  EXPECT_EQ(proxy.Requests().at(0).target, "http://target.test/env");
}

// Texts with a detail append it as it is, so code 20 without one ends in a space. Unlisted codes
// fall back to a text with the number.
TEST(WebGrabSessionTest, StatusNotificationsBecomeTexts) {
  struct Case {
    uint32_t code;
    const char* info;
    std::wstring text;
  } cases[] = {
      {10, "host.test", L"Resolving name for host.test"},
      {11, "host.test", L"Resolved name for host.test"},
      {20, nullptr, L"Connecting to socket address "},
      {21, nullptr, L"Connected to socket address"},
      {30, nullptr, L"Sending request..."},
      {31, nullptr, L"Request sent"},
      {41, nullptr, L"Response received"},
      {50, nullptr, L"Closing the connection to the server"},
      {51, nullptr, L"Connection to the server closed"},
      {60, nullptr, L""},
      {100, nullptr, L"Request complete"},
      {999, nullptr, L"Unknown status: 999"},
  };
  for (const Case& c : cases) {
    // A new window for each case, so that exactly one text per notification can be checked.
    RecordingWindow window;
    CWebGrabSession session(L"a", &window);
    session.OnStatusCallback(1, c.code, c.info, c.info ? static_cast<uint32_t>(strlen(c.info)) : 0);
    EXPECT_EQ(session.StatusText(), c.text) << c.code;
    ASSERT_EQ(window.texts.size(), 1u);
    EXPECT_EQ(window.texts[0], c.text);
  }
  // 40 and 70 leave the text alone.
  CWebGrabSession session;
  // A text set beforehand, since an ignored code can only be seen by what it leaves unchanged.
  session.SetStatus(L"keep");
  session.OnStatusCallback(1, 40, nullptr, 0);
  session.OnStatusCallback(1, 70, nullptr, 0);
  EXPECT_EQ(session.StatusText(), L"keep");
  const uint32_t words[2] = {0x1, 0xABC};
  // With 8 bytes of detail, code 100 adds two 32-bit words, result then error, each as eight hex
  // digits. The table above has the same code without them.
  session.OnStatusCallback(1, 100, words, 8);
  EXPECT_EQ(session.StatusText(), L"Request complete, dwResult = 00000001, dwError = 00000ABC");
}

}  // namespace
