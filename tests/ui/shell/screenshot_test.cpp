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
#include "support/quiet_app.h"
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
    uitest::Exposed(box);
    Compare(Grab(box), "aboutbox");
    about.AboutBox()->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
  }, 50);
  about.DoModal(L"Belvor SCADA v1.0.0.0");
}

// The application with a profile and a data folder of its own, and quiet
// message boxes.
class ScreenshotMainWindow : public Screenshot {
 protected:
  void SetUp() override {
    Screenshot::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(quiet_.Prepare("belvor-shot"));
    ASSERT_TRUE(quiet_.Start());
    app_ = quiet_.app.get();
  }
  void TearDown() override {
    quiet_.End();
    Screenshot::TearDown();
  }
  QWidget* Shown() {
    QWidget* w = app_->GetMainWnd()->Widget();
    uitest::Exposed(w);
    return w;
  }
  testsupport::QuietApp quiet_;
  bvshell::CPellmarkApp* app_ = nullptr;
};

TEST_F(ScreenshotMainWindow, WithTheStartPage) { Compare(Grab(Shown()), "mainwindow-startpage"); }

TEST_F(ScreenshotMainWindow, WithTheExampleOpen) {
  ASSERT_NE(app_->OpenDocumentFile(Utf8ToUtf16(BELVOR_EXAMPLE_PACKAGE)), nullptr);
  Compare(Grab(Shown()), "mainwindow-example");
}

}  // namespace
