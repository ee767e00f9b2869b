// Pictures of real windows on an X server (the test script runs these under
// Xvfb), compared with the pictures in tests/data/ui with a tolerance, so a
// broken paint shows. Without an X server they are skipped. With
// BELVOR_UPDATE_SCREENSHOTS set, the pictures taken replace the stored ones;
// with BELVOR_REQUIRE_DISPLAY set, a missing X server is a failure.
#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>
#include <atomic>
#include <cstdlib>

#include "platform/sys/clock.h"
#include "tasks/backtask.h"
#include "ui/backends/backends.h"
#include "uiseam/appmessagebox.h"
#include "support/screenshot.h"
#include "ui/uitest.h"

namespace {

void Compare(const QImage& shot, const std::string& name) { shottest::Compare(shot, "ui", name); }
using shottest::Grab;

class Screenshot : public uitest::ScreenTest {};

TEST_F(Screenshot, MessageBox) {
  bvui::QtMessageBox boxes;
  bool taken = false;
  uitest::Later([&] {
    QMessageBox* box = bvui::QtMessageBox::Current();
    ASSERT_NE(box, nullptr);
    uitest::RunUntil([&] { return box->isVisible() && box->windowHandle() && box->windowHandle()->isExposed(); }, 5000);
    Compare(Grab(box), "messagebox");
    taken = true;
    box->button(QMessageBox::No)->click();
  }, 50);
  EXPECT_EQ(boxes.Show(L"The project has changed. Reload it?", MB_YESNO | MB_ICONQUESTION, -1), IDNO);
  EXPECT_TRUE(taken);
}

// A task whose command runs until the task goes, so its window stays up.
class RunningTask : public BvBackTask {
 public:
  ~RunningTask() override {
    release = true;
    Shutdown();
  }
  std::atomic<bool> release{false};

 protected:
  uint32_t OnWaitStart() override {
    while (!release.load() && CommandIs(kTimedWait)) bvsys::Sleep(1);
    return 0;
  }
};

TEST_F(Screenshot, ProgressWindow) {
  RunningTask task;
  ASSERT_EQ(task.StartWait(), 0);
  BvBackTaskDlg state(task, L"Loading the project", false);
  bvui::ProgressWindow window(state, nullptr);
  ASSERT_TRUE(window.CreateModeless());
  // The arrow stands still at its first angle.
  window.KillTimer(BvBackTaskDlg::kTimerId);
  QWidget* w = window.Widget();
  ASSERT_TRUE(uitest::Exposed(w));
  Compare(Grab(w), "progresswindow");
  window.DestroyWindow();
  ClearProgressWindow();
}

}  // namespace
