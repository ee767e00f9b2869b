#include "ui/backends/backends.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <thread>

#include "crash/crashreport.h"
#include "platform/sys/clock.h"
#include "uiseam/progresswindow.h"
#include "ui/uitest.h"

namespace {

using uitest::RunUntil;

// Polls every 10 ms until `act` returns true, from the event loop.
void Poll(std::function<bool()> act) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act = std::move(act)] {
    if (!act()) return;
    timer->stop();
    timer->deleteLater();
  });
  timer->start(10);
}

// Presses a button of the box that is open, once one is.
void PressWhenShown(QMessageBox::StandardButton button, std::atomic<bool>* pressed = nullptr) {
  Poll([button, pressed] {
    QMessageBox* box = bvui::QtMessageBox::Current();
    if (!box || !box->isVisible()) return false;
    box->button(button)->click();
    if (pressed) *pressed = true;
    return true;
  });
}

class BackendsTest : public uitest::UiTest {};

TEST_F(BackendsTest, MessageBoxAnswersWithThePressedButton) {
  bvui::QtMessageBox boxes;
  struct Case {
    uint32_t type;
    QMessageBox::StandardButton press;
    int answer;
  } cases[] = {{MB_YESNO | MB_ICONQUESTION, QMessageBox::No, IDNO},
               {MB_OKCANCEL, QMessageBox::Cancel, IDCANCEL},
               {MB_ABORTRETRYIGNORE, QMessageBox::Retry, IDRETRY},
               {MB_OK | MB_ICONERROR, QMessageBox::Ok, IDOK}};
  for (const Case& c : cases) {
    PressWhenShown(c.press);
    EXPECT_EQ(boxes.Show(L"Question?", c.type, -1), c.answer) << c.type;
  }
}

TEST_F(BackendsTest, BoxesOfWorkerThreadsAreShownByTheInterfaceThread) {
  bvui::InterfaceBackends backends;
  std::atomic<int> answer{0};
  PressWhenShown(QMessageBox::Yes);
  std::thread worker([&] { answer = AppMessageBox(L"Go on?", MB_YESNO | MB_DEFBUTTON2); });
  ASSERT_TRUE(RunUntil([&] { return answer.load() != 0; }));
  worker.join();
  EXPECT_EQ(answer.load(), IDYES);
}

TEST_F(BackendsTest, CrashPromptAsksThroughTheInterfaceAndGivesUpAfterItsLimit) {
  bvui::QtCrashReportUi prompt(120000, 10000);
  std::atomic<int> asked{-1};
  PressWhenShown(QMessageBox::Yes);
  std::thread reporter([&] { asked = prompt.AskYesNo(L"Send a report?") ? 1 : 0; });
  ASSERT_TRUE(RunUntil([&] { return asked.load() != -1; }));
  reporter.join();
  EXPECT_EQ(asked.load(), 1);
  EXPECT_EQ(prompt.LoadString(21462), L"The program has stopped because of an error.");

  // Nobody answers (the interface thread does not run its loop): No.
  bvui::QtCrashReportUi impatient(30, 30);
  bool answer = true;
  std::thread([&] { answer = impatient.AskYesNo(L"Send?"); }).join();
  EXPECT_FALSE(answer);
  // The box queued for the interface thread comes up now; close it.
  std::atomic<bool> pressed{false};
  PressWhenShown(QMessageBox::No, &pressed);
  RunUntil([&] { return pressed.load(); }, 3000);
}

// A task whose work waits for the test's word, so the window stays up
// exactly as long as the test wants.
class HeldTask : public BvBackTask {
 public:
  ~HeldTask() override { Shutdown(); }
  std::atomic<bool> release{false};

 protected:
  uint32_t OnWaitStart() override {
    while (!release.load() && CommandIs(kTimedWait)) bvsys::Sleep(1);
    return 7;
  }
};

TEST_F(BackendsTest, ProgressWindowShowsOverARunningTaskAndTheBusyFlagFollowsIt) {
  bvui::InterfaceBackends backends;
  HeldTask task;
  ASSERT_EQ(task.StartWait(), 0);
  bool seen_window = false, seen_busy = false;
  Poll([&] {
    auto* window = dynamic_cast<bvui::ProgressWindow*>(bvui::Window::FromWidget(QApplication::activeModalWidget()));
    if (!window || !window->IsWindowVisible()) return false;
    seen_window = true;
    seen_busy = BackTaskBusy();
    task.release = true;
    return true;
  });
  EXPECT_EQ(task.RunWithProgress(nullptr, L"Loading", false, true, true), 7u);
  EXPECT_TRUE(seen_window);
  EXPECT_TRUE(seen_busy);
  EXPECT_FALSE(BackTaskBusy());
  EXPECT_EQ(CurrentProgressWindow(), nullptr);
}

TEST_F(BackendsTest, ProgressWindowOfAWorkerIsShownByTheInterfaceThread) {
  bvui::InterfaceBackends backends;
  HeldTask shower;
  ASSERT_EQ(shower.StartShowDialog(L"Working"), 0);
  // The interface thread runs the window in a nested loop: the stop comes
  // from another thread once the window is up.
  std::atomic<bool> was_up{false};
  std::thread stopper([&] {
    while (!CurrentProgressWindow()) bvsys::Sleep(1);
    was_up = true;
    shower.StopAndWait(5000);
  });
  EXPECT_TRUE(RunUntil([&] { return was_up.load() && shower.CommandState() == BvBackTask::kIdle; }));
  stopper.join();
}

}  // namespace
