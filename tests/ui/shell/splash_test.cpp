// The splash window and the about box.
#include <QAbstractButton>
#include <QWidget>
#include <string>

#include "ui/shell/dlgsplash.h"
#include "ui/uitest.h"

namespace {

using namespace bvshell;

TEST(SplashPicture, PremultipliesWithIntegerArithmetic) {
  struct Case {
    QRgb in, out;
  } cases[] = {
      {qRgba(255, 128, 1, 255), qRgba(255, 128, 1, 255)},
      {qRgba(255, 128, 1, 0), qRgba(0, 0, 0, 0)},
      {qRgba(255, 128, 3, 128), qRgba(128, 64, 1, 128)},  // 128 * 128 / 255 = 64 (truncated)
      {qRgba(200, 100, 50, 1), qRgba(0, 0, 0, 1)},
  };
  QImage image(static_cast<int>(std::size(cases)), 1, QImage::Format_ARGB32);
  for (int i = 0; i < image.width(); ++i) image.setPixel(i, 0, cases[i].in);
  const QImage out = PremultiplyPixels(image);
  ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
  for (int i = 0; i < image.width(); ++i) {
    const QRgb p = reinterpret_cast<const QRgb*>(out.constScanLine(0))[i];
    EXPECT_EQ(p, cases[i].out) << i;
  }
  // The caller's picture is left as it was.
  for (int i = 0; i < image.width(); ++i) EXPECT_EQ(image.pixel(i, 0), cases[i].in) << i;
}

TEST(SplashPicture, InformationTextNamesVersionAndBuild) {
  const std::wstring text = SplashInformationText(L"Belvor SCADA v8.1.2.3");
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
  EXPECT_EQ(splash.Widget()->size(), QSize(kSplashWidth, kSplashHeight));
  EXPECT_EQ(splash.Image().size(), QSize(kSplashWidth, kSplashHeight));
  // Empty text: the picture alone, as the same picture with text differs.
  CDlgSplash withText;
  withText.SetText(L"Starting...");
  ASSERT_TRUE(withText.CreateSplash(0, 0, 0, 0));
  EXPECT_NE(withText.Image(), splash.Image());
  withText.DestroyWindow();
  EXPECT_FALSE(withText.Exists());

  splash.StartTimer(10);
  EXPECT_TRUE(uitest::RunUntil([&] { return !splash.Exists(); }));
}

TEST_F(SplashTest, AboutBoxClosesWithItsButton) {
  CDlgSplash about;
  bool seen = false;
  uitest::Later([&] {
    QWidget* box = about.AboutBox();
    ASSERT_NE(box, nullptr);
    seen = true;
    auto* button = box->findChild<QAbstractButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->pos(), QPoint(410, 470));
    button->click();
  });
  EXPECT_EQ(about.DoModal(L"Belvor SCADA v1.0.0.0"), 1);
  EXPECT_TRUE(seen);
  EXPECT_EQ(about.AboutBox(), nullptr);
}

}  // namespace
