// The splash window and the about box.
#include <QAbstractButton>
#include <QWidget>
#include <string>

#include "ui/shell/dlgsplash.h"
#include "ui/uitest.h"

namespace {

using namespace bvshell;

TEST(SplashPicture, InformationTextNamesVersionAndBuild) {
  const std::wstring text = SplashInformationText(L"Belvor SCADA v8.1.2.3");
  // A search from the end limited to position 0 can match only at the start, so this tests for a
  // prefix.
  EXPECT_EQ(text.rfind(L"Belvor SCADA v8.1.2.3\r\nBuilt ", 0), 0u);
  EXPECT_EQ(text.find(L'/'), std::wstring::npos);
  EXPECT_TRUE(text.ends_with(L"\r\n\r\n"));
}

class SplashTest : public uitest::UiTest {};

TEST_F(SplashTest, ShowsThePictureAndClosesOnItsTimer) {
  CDlgSplash splash;
  splash.SetText(L"");
  ASSERT_TRUE(splash.CreateSplash(0, 0, 0, 0));
  ASSERT_TRUE(splash.Exists());
  EXPECT_EQ(splash.SplashWindow()->Widget()->size(), QSize(kSplashWidth, kSplashHeight));
  EXPECT_EQ(splash.Image().Image().size(), QSize(kSplashWidth, kSplashHeight));
  // Empty text: the picture alone, as the same picture with text differs.
  CDlgSplash withText;
  withText.SetText(L"Starting...");
  ASSERT_TRUE(withText.CreateSplash(0, 0, 0, 0));
  // Both windows have the same size, so the difference between the pictures comes from the text.
  EXPECT_NE(withText.Image().Image(), splash.Image().Image());
  withText.DestroyWindow();
  EXPECT_FALSE(withText.Exists());

  // The timer needs a running event loop to close the splash; RunUntil supplies it and gives up
  // after its limit if the window stays.
  splash.StartTimer(10);
  EXPECT_TRUE(uitest::RunUntil([&] { return !splash.Exists(); }));
}

TEST_F(SplashTest, AboutBoxClosesWithItsButton) {
  CDlgSplash about;
  bool seen = false;
  // Queued first because DoModal blocks until the box closes. The click ends it with result 1.
  uitest::Later([&] {
    ASSERT_NE(about.AboutBox(), nullptr);
    QWidget* box = about.AboutBox()->Widget();
    seen = true;
    auto* button = box->findChild<QAbstractButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->pos(), QPoint(410, 470));
    button->click();
  });
  EXPECT_EQ(about.DoModal(L"Belvor SCADA v1.0.0.0"), 1);
  // Without this flag a box that closed before the action ran would skip the checks inside it
  // unnoticed.
  EXPECT_TRUE(seen);
  EXPECT_EQ(about.AboutBox(), nullptr);
}

}  // namespace
