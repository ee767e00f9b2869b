/*
 * Tests crash reporting at three levels: the text made from trace entries, tasks and report
 * fields, the manual report that is kept in a folder or posted to a loopback server, and real
 * crashes in child processes. The report tests share a fixture that sets a temporary folder, an
 * empty report address and a recording user interface. A crashing statement runs in a child, which
 * must call PrepareChild before it faults, because the handlers are installed there. The parent
 * then judges the child by its exit code, its standard error and the files in the folder, whose
 * path travels in an environment variable.
 */
#include "crash/crashreport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "base/text/convert.h"
#include "services/net/loopback_server.h"
#include "services/net/webgrab.h"
#include "support/scoped_install.h"
#include "uiseam/appmessagebox.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_THREAD__)
// GCC announces the sanitizer with a macro, Clang through __has_feature. The second check sits in
// a nested #if because a preprocessor without __has_feature could not parse the call.
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// A file that cannot be opened gives an empty string, since the first iterator then equals the end
// iterator at once.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ReportFiles(const std::string& data_folder) {
  std::vector<std::string> files;
  const std::string dir = data_folder + "/reports";
  // directory_iterator throws on a folder that does not exist, while here a missing folder just
  // means that no report was written.
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().string());
  return files;
}

// The message is copied into the entry's fixed buffer and cut to fit, with its terminating zero
// kept.
TraceEntry Entry(uint32_t tid, const char* fn, int line, int64_t time, int change, const char* message = "") {
  TraceEntry e{};
  e.thread_id = tid;
  e.function = fn;
  e.line = line;
  e.time = time;
  e.depth_change = change;
  std::snprintf(e.message, sizeof e.message, "%s", message);
  return e;
}

// Times are printed as the distance back from the newest entry, low 32 bits only. The newest
// stands at 2^32 + 500, so the entry at 400 is 2^32 + 100 older and shows 0000000100. Depth is
// worked out backwards from depth_total: the -1 entry raises it from 0 to 1 before it is printed,
// and the +1 entry lowers it to 0 after it is printed, so both ends of the scope are indented like
// what lies between them.
TEST(CrashReportText, LogIsNewestFirstWithTracedScopesIndented) {
  TraceRingState ring{};
  ring.entries = {
      Entry(0x10, "before", 1, 100, 0),
      Entry(0x10, "scope", 2, 200, +1, "Init App"),
      Entry(0x20, "inside", 3, 300, 0, "0123456789012345678"),
      Entry(0x10, "BvTask_Untrace::~BvTask_Untrace()", 154, 400, -1),
      Entry(0x10, "after", 5, 0x100000000LL + 500, 0),
  };
  ring.count = 5;
  ring.write_index = 5;
  ring.depth_total = 0;
  EXPECT_EQ(FormatTraceLog(ring),
            "0000000000 : [00000010] : after @5\n"
            "0000000100 ___.: [00000010] : BvTask_Untrace::~BvTask_Untrace() @154\n"
            "0000000200 ___.: [00000020] : inside @3 : '0123456789012345678'\n"
            "0000000300 ___.: [00000010] : scope @2 : 'Init App'\n"
            "0000000400 : [00000010] : before @1\n");

  // An open scope at the end (depth total 2) indents the newest entries.
  TraceRingState open{};
  open.entries = {Entry(1, "a", 1, 10, +1), Entry(1, "b", 2, 20, +1), Entry(1, "c", 3, 30, 0)};
  // Going back from 2, c and b are printed at two levels. Passing b's +1 takes one level off,
  // which leaves one for a.
  open.depth_total = 2;
  EXPECT_EQ(FormatTraceLog(open),
            "0000000000 ___.___.: [00000001] : c @3\n"
            "0000000010 ___.___.: [00000001] : b @2\n"
            "0000000020 ___.: [00000001] : a @1\n");
}

TEST(CrashReportText, EmptyAndFullRings) {
  EXPECT_EQ(FormatTraceLog(TraceRingState{}), "");
  TraceRingState full{};
  // The line number equals the index, so the newest entry is @1023 and the expected text also pins
  // the ring size to 1024.
  for (int i = 0; i < kTraceRingSize; ++i) full.entries.push_back(Entry(7, "f", i, i, 0));
  const std::string log = FormatTraceLog(full);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), kTraceRingSize);
  EXPECT_EQ(log.substr(0, log.find('\n')), "0000000000 : [00000007] : f @1023");

  // Unbalanced trace points can leave a huge depth total: the indentation
  // stays bounded.
  TraceRingState deep{};
  deep.entries = {Entry(1, "g", 1, 0, 0)};
  // A level prints four characters, so an unbounded indentation would need about 8 GB for this one
  // line.
  deep.depth_total = 0x7FFFFFFF;
  EXPECT_LT(FormatTraceLog(deep).size(), 1000u);
}

TEST(CrashReportText, TaskListAndPrompt) {
  std::vector<TaskListEntry> tasks(2);
  tasks[0] = TaskListEntry{0xABC, "SimTask", nullptr, nullptr};
  tasks[1] = TaskListEntry{0x12, "Main", nullptr, nullptr};
  EXPECT_EQ(FormatTaskList(tasks), "[00000abc] = SimTask\n[00000012] = Main\n");

  CrashReport r;
  r.code = 0xC0000005;
  r.address = 0x401000;
  const std::string prompt = BuildCrashPrompt(r, 0x1234);
  EXPECT_NE(prompt.find("\r\n\r\n"), std::string::npos);
  EXPECT_NE(prompt.find("00001234\r\n"), std::string::npos);
  EXPECT_NE(prompt.find("outside a named task: err c0000005 @00401000"), std::string::npos) << prompt;
  // The flag selects the wording: without it the prompt says "outside a named task", with it the
  // name stands in that place.
  r.has_task_name = true;
  r.task_name = "SimTask";
  EXPECT_NE(BuildCrashPrompt(r, 0).find(" SimTask: err c0000005"), std::string::npos);
}

// Names and values are parallel lists. A provider has to push one value for each name, or the
// values that follow would belong to the wrong names.
void ProviderA(std::vector<std::string>& n, std::vector<std::string>& v, void*, void*) {
  n.push_back("build");
  v.push_back("42");
}
void ProviderB(std::vector<std::string>& n, std::vector<std::string>& v, void*, void*) {
  n.push_back("version");
  v.push_back("Belvor SCADA v1.0.0.0");
}

TEST(CrashReportText, FieldsInOrderThenProvidersNewestFirst) {
  // Providers stay registered for the rest of the process. If the test is repeated in one process,
  // adding them again would lengthen the list of names and break the comparison below.
  static bool registered = false;
  if (!registered) {
    AddReportInfoProvider(&ProviderA);
    AddReportInfoProvider(&ProviderB);
    registered = true;
  }
  CrashReport r;
  r.summary = "No summary";
  r.replication = "Unknown procedure";
  r.thread_id = 0x1F;
  r.has_task_name = true;
  r.task_name = "Manual report";
  r.stack = "No stack trace";
  r.code = 6;
  std::vector<std::string> names, values;
  BuildReportFields(r, false, names, values);
  // Fifteen fixed fields come first, then the providers from the last registered to the first, so
  // ProviderB's version precedes ProviderA's build. The indexes below count into this list, and a
  // new fixed field would shift them.
  const std::vector<std::string> expected_names = {
      "summary", "scada", "replication", "tid",   "tname", "code",  "addr",    "data", "base",
      "clkhz",   "osver", "os64",        "stack", "log",   "tasks", "version", "build"};
  ASSERT_EQ(names, expected_names);
  EXPECT_EQ(values[1], "runtime");
  EXPECT_EQ(values[3], "0000001f");
  EXPECT_EQ(values[4], "Manual report");
  EXPECT_EQ(values[5], "00000006");
  EXPECT_EQ(values[6], "00000000");
  EXPECT_EQ(values[7], "00000000");
  EXPECT_EQ(values[9], "000989680");
  EXPECT_EQ(values[11], "0");
  EXPECT_EQ(values[12], "No stack trace");
  EXPECT_EQ(values[15], "Belvor SCADA v1.0.0.0");
  EXPECT_EQ(values[16], "42");
}

// Questions and notices are recorded apart, so that a test can tell a report that merely informs
// from one that asks. The answer is no unless a test changes it.
class RecordingUi : public CrashReportUi {
 public:
  bool AskYesNo(const std::wstring& prompt) override {
    prompts.push_back(prompt);
    return answer;
  }
  void Inform(const std::wstring& text) override { notices.push_back(text); }
  bool answer = false;
  std::vector<std::wstring> prompts, notices;
};

class ReportTest : public ::testing::Test {
 protected:
  // A death-test child runs the test again from the start; it takes its
  // parent's folder from the environment.
  void SetUp() override {
    if (const char* inherited = getenv("BELVOR_REPORT_TEST_FOLDER")) {
      folder_ = inherited;
    } else {
      char tmpl[] = "/tmp/crashreport_test_XXXXXX";
      // mkdtemp writes the chosen name over the six X's, which is why the template is a writable
      // array.
      ASSERT_NE(mkdtemp(tmpl), nullptr);
      folder_ = tmpl;
      // Set after the folder exists: googletest still runs TearDown when the ASSERT above fails,
      // and then there is nothing to remove.
      owner_ = true;
      setenv("BELVOR_REPORT_TEST_FOLDER", folder_.c_str(), 1);
    }
    installs_.Add(&SetCrashReportFolder, folder_, "");
    CWebGrab::SetReportUrl("");
    CWebGrab::SetProxy(L"", 0, bvnet::kProxyDirect);
    installs_.Add(&SetCrashReportUi, &ui_, nullptr);
  }
  void TearDown() override {
    // The installed settings go first, while ui_ and the folder still exist.
    installs_.Clear();
    CWebGrab::SetReportUrl("");
    if (owner_) {
      fs::remove_all(folder_);
      // Without this the next test in the process would take itself for a child and adopt a folder
      // that is already deleted.
      unsetenv("BELVOR_REPORT_TEST_FOLDER");
    }
  }
  std::string folder_;
  bool owner_ = false;
  RecordingUi ui_;
  testsupport::InstallList installs_;
};

TEST_F(ReportTest, WithoutAServerAManualReportStaysOnTheMachine) {
  TraceRecord("ManualReportTestFunction", 77, 0, "manual marker");
  std::string path;
  // Success here means that the report was kept, and the path of the file comes back through the
  // last argument. The null replication turns into "Unknown procedure" in the text.
  EXPECT_TRUE(SendManualReport(3, "It broke", nullptr, false, &path));
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(ReportFiles(folder_), std::vector<std::string>{path});
  // Read and write for the owner and nothing for anyone else, because a report carries stacks and
  // trace messages.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("summary: It broke\n"), std::string::npos);
  EXPECT_NE(text.find("replication: Unknown procedure\n"), std::string::npos);
  EXPECT_NE(text.find("tname: Manual report\n"), std::string::npos);
  EXPECT_NE(text.find("stack: No stack trace\n"), std::string::npos);
  EXPECT_NE(text.find("ManualReportTestFunction @77 : 'manual marker'"), std::string::npos);
  ASSERT_EQ(ui_.notices.size(), 1u);
  EXPECT_NE(ui_.notices[0].find(fs::path(path).filename().wstring()), std::wstring::npos);
  EXPECT_TRUE(ui_.prompts.empty());
}

TEST_F(ReportTest, WithAServerTheFormIsPostedAndTheReplyDecides) {
  // The handler captures this string by reference, so changing it between the two calls changes
  // the server's next reply.
  std::string answer = "SENT: thank you";
  LoopbackHttpServer server([&](const LoopbackRequest&) {
    LoopbackResponse res;
    res.body = answer;
    return res;
  });
  CWebGrab::SetReportUrl(server.Url("/quorvant/reports/trace_capture.php"));
  std::string path;
  EXPECT_TRUE(SendManualReport(5, "sum", "steps", false, &path));
  EXPECT_TRUE(path.empty());
  answer = "refused";
  EXPECT_FALSE(SendManualReport(5, "sum", "steps", false, &path));
  // A refused report leaves no file either. That differs from an upload that never reached a
  // server, which is kept.
  EXPECT_TRUE(ReportFiles(folder_).empty());

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string& body = requests[0].body;
  // Each entry is a piece of the multipart body: the field name, a blank line, then the value up
  // to its line end. For "submitted" just the name is checked.
  for (const char* part : {"name=\"summary\"\r\n\r\nsum\r\n", "name=\"replication\"\r\n\r\nsteps\r\n",
                           "name=\"tname\"\r\n\r\nManual report\r\n", "name=\"addr\"\r\n\r\n00000000\r\n",
                           "name=\"stack\"\r\n\r\nNo stack trace\r\n", "name=\"submitted\""})
    EXPECT_NE(body.find(part), std::string::npos) << part;
  EXPECT_TRUE(ui_.prompts.empty());  // a manual report does not ask
}

TEST_F(ReportTest, AFailedUploadIsKeptInAFile) {
  // Nothing is expected to listen on port 1 of the loopback address, so the connection fails. The
  // call still returns true, because the report ends up in a file.
  CWebGrab::SetReportUrl("http://127.0.0.1:1/unreachable");
  std::string path;
  EXPECT_TRUE(SendManualReport(1, nullptr, nullptr, false, &path));
  EXPECT_FALSE(path.empty());
  ASSERT_EQ(ui_.notices.size(), 1u);
  EXPECT_NE(ui_.notices[0].find(L"could not be sent"), std::wstring::npos);
}

// Kept out of line so that the function has a frame and a name of its own in a stack dump. The
// started flag tells the caller that the thread is inside it, and a signal that cuts usleep short
// merely leads to another look at stop.
__attribute__((noinline)) void ParkedWorkerForStackTest(std::atomic<bool>* stop, std::atomic<bool>* started) {
  started->store(true);
  while (!stop->load()) usleep(1000);
}

TEST_F(ReportTest, AManualReportCanCarryTheStacksOfOtherThreads) {
  if (kThreadSanitizer) GTEST_SKIP() << "the sanitizer's own threads do not answer stack requests";
  std::atomic<bool> stop{false}, started{false};
  std::thread worker(ParkedWorkerForStackTest, &stop, &started);
  while (!started.load()) usleep(1000);
  std::string text;
  DumpOtherThreads(text);
  // The worker has to be released before join, which would otherwise wait forever, and joined
  // before its std::thread is destroyed, which would otherwise end the process.
  stop = true;
  worker.join();
  EXPECT_NE(text.find("----- Thread 0x"), std::string::npos);
  EXPECT_NE(text.find("Begin stack dump\n"), std::string::npos);
  EXPECT_NE(text.find("ParkedWorkerForStackTest"), std::string::npos) << text;
}

// A thread that does not answer ends the dump with "Timeout"; its late
// answer disturbs nothing, and a later dump reads it normally.
TEST_F(ReportTest, AThreadThatDoesNotAnswerEndsTheDump) {
  if (kThreadSanitizer) GTEST_SKIP() << "the sanitizer's own threads do not answer stack requests";
  std::atomic<bool> stop{false}, started{false}, unblock{false};
  std::thread deaf([&] {
    sigset_t all;
    sigfillset(&all);
    // The mask belongs to this thread alone. It is set before started becomes true, so that once
    // the main thread sees the flag the stack request is certain to stay pending.
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    ParkedWorkerForStackTest(&unblock, &started);
    pthread_sigmask(SIG_UNBLOCK, &all, nullptr);  // the pending request arrives now
    ParkedWorkerForStackTest(&stop, &started);
  });
  while (!started.load()) usleep(1000);
  // A short limit keeps the wait for the silent thread brief. It is raised again before the second
  // dump, which has to get its answer.
  SetThreadStackWaitLimit(100);
  std::string text;
  DumpOtherThreads(text);
  EXPECT_EQ(text.substr(text.size() - 8), "Timeout\n") << text;
  // Cleared before unblock is set. In the other order the thread could reach its second wait and
  // set the flag first, and the loop below would then never end.
  started = false;
  unblock = true;
  // The late answer came as the signals were unblocked, before the thread
  // started its second wait.
  while (!started.load()) usleep(1000);
  SetThreadStackWaitLimit(10010);
  std::string again;
  DumpOtherThreads(again);
  stop = true;
  deaf.join();
  EXPECT_EQ(again.find("Timeout"), std::string::npos) << again;
  EXPECT_NE(again.find("ParkedWorkerForStackTest"), std::string::npos);
}

TEST(StackDump, OwnStackHasSymbolNames) {
  SEH_Stack handler;
  ASSERT_EQ(DumpStack(handler, 0), 0);
  // rfind with position 0 tests for a prefix without searching the rest of the text.
  EXPECT_EQ(handler.text.rfind("Begin stack dump\n", 0), 0u);
  // googletest builds the class name from the suite and test names, so renaming this test means
  // changing this string too.
  EXPECT_NE(handler.text.find("StackDump_OwnStackHasSymbolNames_Test::TestBody()"), std::string::npos)
      << handler.text;
  EXPECT_NE(handler.text.find(" : dll=test_crash : "), std::string::npos);
  EXPECT_EQ(handler.text.substr(handler.text.size() - 15), "End stack dump\n");
}

// ---- Crashes, each in a child process -----------------------------------------------

volatile uintptr_t g_bad_address = 0x10;
// Volatile, so that the compiler cannot see a division by a constant zero and drop or rewrite it.
volatile int g_zero = 0;

// The sanitizers would report the bad address themselves before the signal reached the crash
// handler, so their checks are off here. Staying out of line keeps the function's name in the
// stack.
__attribute__((noinline, no_sanitize("address", "undefined"))) void CrashByBadWrite() {
  *reinterpret_cast<volatile int*>(g_bad_address) = 1;
}

__attribute__((noinline, no_sanitize("undefined"))) int CrashByDivision() { return 100 / g_zero; }

__attribute__((noinline)) void CrashByAbort() { std::abort(); }

class CrashTest : public ReportTest {
 protected:
  void SetUp() override {
    // In this style the child starts the program afresh and runs the test up to its death
    // statement, instead of going on from a fork of a process that may have threads. It has to be
    // set before the first EXPECT_EXIT of the body.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ReportTest::SetUp();
    SetCrashReportUi(nullptr);  // the child reports to standard error
  }

  // The one report file the child left.
  std::string ReportText() {
    const auto files = ReportFiles(folder_);
    EXPECT_EQ(files.size(), 1u);
    // ASSERT macros need a function returning void, so the wrong count is recorded above and an
    // empty text returned before files[0] is touched.
    if (files.size() != 1) return {};
    EXPECT_EQ(fs::path(files[0]).filename().string().rfind("crash-", 0), 0u);
    return ReadFile(files[0]);
  }
};

// Runs in the child. The empty report address sends the report to the folder, so a test that wants
// the question has to set its address after this call. The trace entry is the one looked for
// later, below the handler's own.
void PrepareChild(const std::string& folder) {
  SetCrashReportFolder(folder);
  CWebGrab::SetReportUrl("");
  InstallCrashHandlers();
  RegisterMainThread();
  TraceRecord("CrashChildSetUp", 11, 0, "before the crash");
}

struct SignalCase {
  const char* name;
  void (*crash)();
  const char* code;
  const char* data;
  const char* function;
  bool first_frame;  // the faulting function is the innermost frame
};

// The data field of the bad write is the address it touched, 0x10 from g_bad_address, and the
// other two report 0. In the Abort case the library's own frames lie above CrashByAbort, so its
// first frame is not compared.
const SignalCase kSignalCases[] = {
    {"BadWrite", [] { CrashByBadWrite(); }, "code: c0000005", "data: 00000010", "CrashByBadWrite", true},
    {"Division", [] { g_zero = CrashByDivision(); }, "code: c0000094", "data: 00000000", "CrashByDivision",
     true},
    {"Abort", [] { CrashByAbort(); }, "code: 40000015", "data: 00000000", "CrashByAbort", false},
};

class SignalCrashTest : public CrashTest, public ::testing::WithParamInterface<SignalCase> {};

// Death-test children run the test body again up to their own statement, so
// each case is a test of its own.
TEST_P(SignalCrashTest, WritesAReportAndEndsTheProcess) {
  const SignalCase& c = GetParam();
  // The child has to leave with the crash exit code and its standard error has to match the
  // pattern. The parent then goes on below with the file.
  EXPECT_EXIT(
      {
        PrepareChild(folder_);
        c.crash();
      },
      ::testing::ExitedWithCode(BvTask::kCrashExitCode), "report was written");
  const std::string text = ReportText();
  EXPECT_NE(text.find("summary: Crash report\n"), std::string::npos);
  EXPECT_NE(text.find(c.code), std::string::npos) << text;
  EXPECT_NE(text.find(c.data), std::string::npos);
  EXPECT_NE(text.find("tname: Main\n"), std::string::npos);
  // The ring, frozen with the handler's own entry on top.
  EXPECT_NE(text.find("CrashChildSetUp @11 : 'before the crash'"), std::string::npos);
  EXPECT_NE(text.find(": BvTask::ExceptionFilter @584\n"), std::string::npos);
  // The log runs from newest to oldest, so the handler's entry has to come before the one made
  // during set-up.
  EXPECT_LT(text.find("BvTask::ExceptionFilter @584"), text.find("CrashChildSetUp @11"));
  // The stack, by name, from the faulting instruction on.
  const size_t begin = text.find("Begin stack dump\n");
  ASSERT_NE(begin, std::string::npos);
  // 17 is the length of "Begin stack dump" with its line end, so this takes the line right after
  // the heading.
  const std::string first_frame = text.substr(begin + 17, text.find('\n', begin + 17) - begin - 17);
  if (c.first_frame) {
    EXPECT_NE(first_frame.find(c.function), std::string::npos) << first_frame;
  }
  EXPECT_NE(text.find(c.function), std::string::npos);
  EXPECT_NE(text.find("---- tasks ----\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalCrashTest, ::testing::ValuesIn(kSignalCases),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

class CrashingTask : public BvTask {
 public:
  explicit CrashingTask(bool by_exception) : by_exception_(by_exception) {}
  uint32_t Run() override {
    // The exception leaves Run uncaught. The report is expected to carry its text in a "what"
    // line.
    if (by_exception_) throw std::runtime_error("sensor table overflow");
    CrashByBadWrite();
    return 0;
  }

 private:
  bool by_exception_;
};

class TaskCrashTest : public CrashTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TaskCrashTest, NamesTheTask) {
  const bool by_exception = GetParam();
  // The crash happens on the task's thread while the main thread waits. pause returns after a
  // handled signal, hence the loop: leaving the block would destroy the task in the middle of its
  // report.
  EXPECT_EXIT(
      {
        PrepareChild(folder_);
        CrashingTask task(by_exception);
        task.Start("Cmpnt: Msg");
        task.Resume();
        for (;;) pause();
      },
      ::testing::ExitedWithCode(BvTask::kCrashExitCode), "report was written");
  const std::string text = ReportText();
  EXPECT_NE(text.find("tname: Cmpnt: Msg\n"), std::string::npos) << text;
  EXPECT_NE(text.find("] = Cmpnt: Msg\n"), std::string::npos);
  if (by_exception) {
    EXPECT_NE(text.find("code: e06d7363\n"), std::string::npos);
    EXPECT_NE(text.find("what: sensor table overflow\n"), std::string::npos);
  } else {
    EXPECT_NE(text.find("code: c0000005\n"), std::string::npos);
    EXPECT_NE(text.find("CrashByBadWrite"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Tasks, TaskCrashTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Exception" : "Signal");
                         });

// 2^30 frames of at least 512 bytes would need 512 GiB, so the stack runs out long before the
// limit. Being volatile, it keeps the compiler from working out how the recursion ends.
volatile int g_depth_limit = 1 << 30;

__attribute__((noinline)) int Recurse(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  if (depth > g_depth_limit) return 0;
  // The addition after the call keeps this from being a tail call, which could be turned into a
  // loop that uses no stack.
  return Recurse(depth + 1) + pad[0];
}

// A handler cannot run on the stack that has just run out, so a report at all shows that it ran on
// another one.
TEST_F(CrashTest, AStackOverflowIsReportedFromTheAlternateStack) {
  EXPECT_EXIT(
      {
        PrepareChild(folder_);
        Recurse(0);
      },
      ::testing::ExitedWithCode(BvTask::kCrashExitCode), "report was written");
  const std::string text = ReportText();
  EXPECT_NE(text.find("code: c0000005\n"), std::string::npos);
  EXPECT_NE(text.find("Recurse(int)"), std::string::npos);
}

// An alternate signal stack belongs to a single thread, so the test on the main thread says
// nothing about tasks.
class OverflowingTask : public BvTask {
 public:
  uint32_t Run() override { return static_cast<uint32_t>(Recurse(0)); }
};

TEST_F(CrashTest, AStackOverflowInATaskIsReportedToo) {
  EXPECT_EXIT(
      {
        PrepareChild(folder_);
        OverflowingTask task;
        task.Start("SimTask");
        task.Resume();
        for (;;) pause();
      },
      ::testing::ExitedWithCode(BvTask::kCrashExitCode), "report was written");
  const std::string text = ReportText();
  EXPECT_NE(text.find("tname: SimTask\n"), std::string::npos);
  EXPECT_NE(text.find("Recurse(int)"), std::string::npos);
}

// Speaks through standard error, because anything recorded in the child's memory is lost to the
// parent.
class NoUi : public CrashReportUi {
 public:
  bool AskYesNo(const std::wstring&) override {
    fprintf(stderr, "asked\n");
    return false;
  }
  void Inform(const std::wstring&) override {}
};

TEST_F(CrashTest, RefusingToSendEndsTheProcessWithNothingSent) {
  EXPECT_EXIT(
      {
        static NoUi ui;
        PrepareChild(folder_);
        CWebGrab::SetReportUrl("http://127.0.0.1:1/never");
        SetCrashReportUi(&ui);
        CrashByBadWrite();
      },
      ::testing::ExitedWithCode(BvTask::kCrashExitCode), "asked");
  // A refusal does not fall back to a file, unlike an upload that failed.
  EXPECT_TRUE(ReportFiles(folder_).empty());
}

// A message-box back end whose boxes never come back, as when the thread
// that shows them is the one that crashed.
class StuckBoxes : public MessageBoxBackend {
 public:
  // Prints the start of the text, at most 20 bytes, before it blocks, so that the parent can see
  // that the box was raised.
  int Show(const std::wstring& text, uint32_t, int) override {
    fprintf(stderr, "box: %s\n", Utf16ToUtf8(text).substr(0, 20).c_str());
    for (;;) pause();
  }
};

TEST_F(CrashTest, AStuckNoticeDoesNotHoldTheCrashedProcess) {
  // The limits of 100 let the child give up on the box soon. The pattern also fixes the order: the
  // report is announced on standard error before the box appears, so a stuck box cannot cost the
  // report.
  EXPECT_EXIT(
      {
        static StuckBoxes boxes;
        PrepareChild(folder_);
        SetMessageBoxBackend(&boxes);
        SetCrashPromptLimits(100, 100);
        CrashByBadWrite();
      },
      ::testing::ExitedWithCode(BvTask::kCrashExitCode), "report was written[^\n]*\n.*box: ");
  EXPECT_NE(ReportText().find("code: c0000005"), std::string::npos);
}

TEST_F(CrashTest, AStuckQuestionCountsAsNo) {
  EXPECT_EXIT(
      {
        static StuckBoxes boxes;
        PrepareChild(folder_);
        CWebGrab::SetReportUrl("http://127.0.0.1:1/never");
        SetMessageBoxBackend(&boxes);
        SetCrashPromptLimits(100, 100);
        CrashByBadWrite();
      },
      ::testing::ExitedWithCode(BvTask::kCrashExitCode), "box: ");
  // Once the limit has passed, the unanswered question is treated like a refusal, and no file is
  // left.
  EXPECT_TRUE(ReportFiles(folder_).empty());
}

}  // namespace
