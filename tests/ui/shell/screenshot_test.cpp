// Pictures of the shell's windows on an X server (the test script runs these
// under Xvfb), compared with the pictures in tests/data/ui with a tolerance,
// so a broken paint shows. Without an X server they are skipped. With
// BELVOR_UPDATE_SCREENSHOTS set, the pictures taken replace the stored ones;
// with BELVOR_REQUIRE_DISPLAY set, a missing X server is a failure.
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "base/text/convert.h"
#include "settings/profile/profilestore.h"
#include "support/screenshot.h"
#include "ui/shell/dlgsplash.h"
#include "ui/shell/mainframe.h"
#include "ui/shell/pellmarkapp.h"
#include "platform/sys/msgbox.h"
#include "uiseam/appmessagebox.h"
#include "ui/uitest.h"

namespace {

void Compare(const QImage& shot, const std::string& name) { shottest::Compare(shot, "ui", name); }
using shottest::Grab;

class Screenshot : public uitest::ScreenTest {};

TEST_F(Screenshot, AboutBox) {
  bvshell::CDlgSplash about;
  uitest::Later([&] {
    ASSERT_NE(about.AboutBox(), nullptr);
    QWidget* box = about.AboutBox()->Widget();
    uitest::RunUntil([&] { return box->windowHandle() && box->windowHandle()->isExposed(); }, 5000);
    Compare(Grab(box), "aboutbox");
    about.AboutBox()->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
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
