/*
 * Tests message boxes and the script log against a recording headless backend, so no real window
 * is needed. The fixture installs that backend and a restorable string lookup, and its tests then
 * call the box functions and check answers, recorded boxes, log text and progress window calls.
 * The interface thread tests build their own backend and play the interface thread themselves
 * while a worker asks for a box. The log test works on a temporary file and on the log text in
 * memory.
 */
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/text/convert.h"
#include "platform/sys/thread.h"
#include "support/scoped_install.h"
#include "support/texts.h"
#include "uiseam/progresswindow.h"
#include "uiseam/scriptlog.h"

namespace {

// Records what message boxes do to the progress window.
struct FakeProgressWindow : ProgressWindowHandle {
  void HideWindow() override { ++hides; }
  void ShowWindow() override { ++shows; }
  int hides = 0;
  int shows = 0;
};

class AppMessageBoxTest : public ::testing::Test {
 protected:
  // Runs after the test body, when a fake window local to the test is already gone, so its
  // registration, the engine pointer and the log text must not reach the next test.
  void TearDown() override {
    ClearProgressWindow();
    ActiveAteEngine = nullptr;
    AteClearLogText();
  }
  HeadlessMessageBox boxes_;
  // Declared after boxes_ and so destroyed before it: the recorder still exists while the
  // installation ends.
  testsupport::ScopedInstall installed_{&SetMessageBoxBackend, &boxes_};
  // Installs the lookup that is already current, so a test may call SetStringLookup freely and the
  // old one comes back when the fixture is destroyed.
  ScopedStringLookup lookup_{CurrentStringLookup()};
};

TEST_F(AppMessageBoxTest, HeadlessAnswersTheDefaultButton) {
  struct Case {
    uint32_t type;
    int answer;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_RETRYCANCEL | MB_DEFBUTTON4, IDRETRY},  // beyond the set: first button
      {MB_YESNO | MB_DEFBUTTON3, IDYES},
  };
  for (const Case& c : cases) EXPECT_EQ(AppMessageBox(L"text", c.type), c.answer) << std::hex << c.type;
  ASSERT_EQ(boxes_.Boxes().size(), std::size(cases));
  EXPECT_EQ(boxes_.Boxes()[0].text, L"text");
  EXPECT_EQ(boxes_.Boxes()[0].help_id, 0);
}

TEST_F(AppMessageBoxTest, IdBoxLooksTheTextUp) {
  SetStringLookup([](uint32_t id) { return id == 20926 ? std::wstring(L"Not responding") : std::wstring(); });
  EXPECT_EQ(AppMessageBoxId(20926, MB_OK), IDOK);
  // Id 1 has no text here; the box must still appear, with an empty text, and give its answer.
  EXPECT_EQ(AppMessageBoxId(1, MB_OK), IDOK);
  ASSERT_EQ(boxes_.Boxes().size(), 2u);
  EXPECT_EQ(boxes_.Boxes()[0].text, L"Not responding");
  // A box opened by id records help id -1, while the text form called without one records 0.
  EXPECT_EQ(boxes_.Boxes()[0].help_id, -1);
  EXPECT_EQ(boxes_.Boxes()[1].text, L"");
}

TEST_F(AppMessageBoxTest, SilentDuringTestScriptRuns) {
  // The test needs just a non-null pointer; there is no engine object behind it.
  ActiveAteEngine = reinterpret_cast<BV_ATE_Exe*>(0x10);
  SetStringLookup([](uint32_t) { return std::wstring(L"from id"); });
  // The script answer ignores the default button: MB_DEFBUTTON2 would give IDNO from the headless
  // box, but IDYES is expected. The retry/cancel box below also gives IDYES, which is not one of
  // its own buttons.
  EXPECT_EQ(AppMessageBox(L"Delete all?", MB_YESNO | MB_DEFBUTTON2), IDYES);
  EXPECT_EQ(AppMessageBox(L"Done", MB_OK | MB_ICONINFORMATION), IDOK);
  EXPECT_EQ(AppMessageBoxId(7, MB_RETRYCANCEL), IDYES);
  EXPECT_TRUE(boxes_.Boxes().empty());

  const std::wstring log = AteLogText();
  const std::string narrow = Utf16ToUtf8(log);
  const std::regex line(R"(\d\d-\d\d-\d\d\[\d\d:\d\d:\d\d\] : AfxMessageBox: ([^\n]*)\n)");
  std::vector<std::string> texts;
  for (std::sregex_iterator it(narrow.begin(), narrow.end(), line), end; it != end; ++it)
    texts.push_back((*it)[1]);
  EXPECT_EQ(texts, (std::vector<std::string>{"Delete all?", "Done", "from id"}));
  // The regex search skips text that does not match, so counting line breaks proves there are no
  // further lines in the log.
  EXPECT_EQ(std::count(narrow.begin(), narrow.end(), '\n'), 3);
}

TEST_F(AppMessageBoxTest, NestedBoxesHideTheProgressWindowOnce) {
  FakeProgressWindow window;
  SetProgressWindow(&window);
  int depth = 0;
  boxes_.SetAnswer([&](const std::wstring&, uint32_t) {
    EXPECT_EQ(window.hides, 1);
    EXPECT_EQ(window.shows, 0);
    // The answer callback opens the next box while its own is still up. Depth goes 1, 2, 3, so
    // three boxes are open at once, and the window must stay hidden until the outermost returns.
    if (++depth < 3) AppMessageBox(L"inner");
    return IDOK;
  });
  AppMessageBox(L"outer");
  EXPECT_EQ(window.hides, 1);
  EXPECT_EQ(window.shows, 1);
  EXPECT_EQ(ProgressWindowHideCount(), 0);
}

TEST_F(AppMessageBoxTest, ProgressWindowClearedMeanwhileIsNotShownAgain) {
  FakeProgressWindow window;
  SetProgressWindow(&window);
  boxes_.SetAnswer([&](const std::wstring&, uint32_t) {
    ClearProgressWindow();  // the progress dialog closed while the box was up
    return IDOK;
  });
  AppMessageBox(L"text");
  EXPECT_EQ(window.hides, 1);
  EXPECT_EQ(window.shows, 0);
}

TEST_F(AppMessageBoxTest, ProgressWindowComesBackWhenTheBoxThrows) {
  FakeProgressWindow window;
  SetProgressWindow(&window);
  boxes_.SetAnswer([](const std::wstring&, uint32_t) -> int { throw std::runtime_error("box failed"); });
  // The exception must reach the caller, and the window must still be shown again on the way out.
  EXPECT_THROW(AppMessageBox(L"text"), std::runtime_error);
  EXPECT_EQ(window.hides, 1);
  EXPECT_EQ(window.shows, 1);
}

TEST(InterfaceThreadMessageBoxTest, WorkerBoxesAreShownByTheInterfaceThread) {
  HeadlessMessageBox inner;
  std::atomic<uint32_t> shown_on{0};
  inner.SetAnswer([&](const std::wstring&, uint32_t) {
    shown_on = bvsys::GetCurrentThreadId();
    return IDNO;
  });
  std::atomic<int> wakes{0};
  // This thread is named as the interface thread, so a Show from the worker is queued until Pump
  // runs here.
  InterfaceThreadMessageBox marshal(inner, bvsys::GetCurrentThreadId(), [&] { ++wakes; });

  std::atomic<int> answer{0};
  std::thread worker([&] { answer = marshal.Show(L"from worker", MB_YESNO, 5); });
  while (marshal.Pending() == 0) std::this_thread::yield();
  // Show has not returned on the worker, so answer still holds its initial 0, which differs from
  // the IDNO expected later.
  EXPECT_EQ(answer, 0);  // waits for the interface thread
  EXPECT_EQ(marshal.Pump(), 1u);
  worker.join();
  EXPECT_EQ(answer, IDNO);
  EXPECT_EQ(shown_on, bvsys::GetCurrentThreadId());
  EXPECT_EQ(wakes, 1);
  ASSERT_EQ(inner.Boxes().size(), 1u);
  EXPECT_EQ(inner.Boxes()[0].help_id, 5);

  // On the interface thread itself the box goes straight through.
  EXPECT_EQ(marshal.Show(L"direct", MB_OK, 0), IDNO);
  EXPECT_EQ(marshal.Pending(), 0u);
}

TEST(InterfaceThreadMessageBoxTest, QueuedBoxesAreCancelledWhenTheBackEndGoes) {
  HeadlessMessageBox inner;
  std::atomic<int> answer{0};
  // Declared outside the block so that it can be joined after marshal is destroyed; destroying
  // marshal is what releases the waiting Show with IDCANCEL.
  std::thread worker;
  {
    InterfaceThreadMessageBox marshal(inner, bvsys::GetCurrentThreadId());
    worker = std::thread([&] { answer = marshal.Show(L"late", MB_YESNO, 0); });
    while (marshal.Pending() == 0) std::this_thread::yield();
  }
  worker.join();
  EXPECT_EQ(answer, IDCANCEL);
  EXPECT_TRUE(inner.Boxes().empty());
}

TEST(AteLogTest, LinesGoToTheOpenLogFile) {
  char path[] = "/tmp/ate_log_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp is used to get a unique existing file; the log opens it again by its path.
  close(fd);
  AteClearLogText();
  ASSERT_TRUE(AteOpenLogFile(path));
  AteWriteLog(L"Start \u00e9t\u00e9", L'>');
  AteCloseLogFile();
  // Written after the file is closed, so it must go to the memory text. Both checks match the
  // whole content, so a line in the wrong place fails them.
  AteWriteLog(L"memory", L'!');

  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  std::remove(path);
  EXPECT_TRUE(std::regex_match(content.str(),
                               std::regex(R"(\d\d-\d\d-\d\d\[\d\d:\d\d:\d\d\] > Start \xC3\xA9t\xC3\xA9\n)")))
      << content.str();
  const std::string memory = Utf16ToUtf8(AteLogText());
  EXPECT_TRUE(std::regex_match(memory, std::regex(R"(\d\d-\d\d-\d\d\[\d\d:\d\d:\d\d\] ! memory\n)")))
      << memory;
  EXPECT_FALSE(AteOpenLogFile("/nonexistent-dir/log.txt"));
  AteClearLogText();
}

}  // namespace
