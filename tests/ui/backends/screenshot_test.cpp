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
#include <filesystem>
#include <memory>

#include "platform/sys/clock.h"
#include "tasks/backtask.h"
#include "ui/backends/backends.h"
#include "base/text/convert.h"
#include "settings/profile/profilestore.h"
#include "ui/shell/dlgsplash.h"
#include "ui/shell/mainframe.h"
#include "ui/shell/pellmarkapp.h"
#include "uiseam/appmessagebox.h"
#include "support/screenshot.h"
#include "ui/uitest.h"

namespace {

void Compare(const QImage& shot, const std::string& name) { shottest::Compare(shot, "ui", name); }
using shottest::Grab;

class Screenshot : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
      // The test script asks for the display; there a missing one fails.
      if (std::getenv("BELVOR_REQUIRE_DISPLAY")) FAIL() << "no X server";
      GTEST_SKIP() << "needs an X server";
    }
  }
};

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
  ASSERT_TRUE(uitest::RunUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 5000));
  Compare(Grab(w), "progresswindow");
  window.DestroyWindow();
  ClearProgressWindow();
}

TEST_F(Screenshot, AboutBox) {
  bvshell::CDlgSplash about;
  uitest::Later([&] {
    QWidget* box = about.AboutBox();
    ASSERT_NE(box, nullptr);
    uitest::RunUntil([&] { return box->windowHandle() && box->windowHandle()->isExposed(); }, 5000);
    Compare(Grab(box), "aboutbox");
    QMetaObject::invokeMethod(box, "accept");
  }, 50);
  about.DoModal(L"Belvor SCADA v1.0.0.0");
}


// The application with the English library already installed, a profile
// and a data folder of its own, and quiet message boxes.
class QuietStart : public bvshell::StartupEnvironment {
 public:
  bool InstallLanguage() override { return true; }
  void ApplyTheme() override {}
  void LanguageSettings() override {}
};

class ScreenshotMainWindow : public Screenshot {
 protected:
  void SetUp() override {
    Screenshot::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    char pattern[] = "/tmp/belvor-shot-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    bvprofile::SelectProfile(
        bvprofile::ProfileStore::Open(folder_ + "/registry.xml", bvprofile::ProfileStore::Access::ReadWrite));
    previous_ = SetMessageBoxBackend(&boxes_);
    bvshell::CPellmarkApp::Setup setup;
    setup.showSplash = false;
    setup.dataFolder = folder_;
    setup.deviceRoot = folder_;
    app_ = std::make_unique<bvshell::CPellmarkApp>(uitest::App(), start_, std::move(setup));
    ASSERT_TRUE(app_->InitInstance({}));
  }
  void TearDown() override {
    app_.reset();
    if (!folder_.empty()) {
      SetMessageBoxBackend(previous_);
      bvprofile::SelectProfile(nullptr);
      std::filesystem::remove_all(folder_);
    }
    Screenshot::TearDown();
  }
  QWidget* Shown() {
    QWidget* w = app_->GetMainWnd()->Widget();
    uitest::RunUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 5000);
    return w;
  }
  std::string folder_;
  HeadlessMessageBox boxes_;
  MessageBoxBackend* previous_ = nullptr;
  QuietStart start_;
  std::unique_ptr<bvshell::CPellmarkApp> app_;
};

TEST_F(ScreenshotMainWindow, WithTheStartPage) { Compare(Grab(Shown()), "mainwindow-startpage"); }

TEST_F(ScreenshotMainWindow, WithTheExampleOpen) {
  ASSERT_NE(app_->OpenDocumentFile(Utf8ToUtf16(BELVOR_EXAMPLE_PACKAGE)), nullptr);
  Compare(Grab(Shown()), "mainwindow-example");
}

}  // namespace
