// The picture control with its transparent colour and the help button.
#include <QPainter>
#include <QWidget>

#include "ui/kit/transparentimage.h"
#include "ui/win/dialog.h"
#include "ui/uitest.h"

namespace {

using bvgfx::RGB;

class TransparentImageTest : public uitest::UiTest {};

// A parent painted green holding the picture control.
class GreenParent : public bvui::Window {
 public:
  LRESULT WindowProc(uint32_t msg, WPARAM w, LPARAM l) override {
    if (msg == WM_PAINT && ActivePainter()) {
      ActivePainter()->fillRect(Widget()->rect(), QColor(0, 160, 0));
      return 0;
    }
    return Window::WindowProc(msg, w, l);
  }
};

TEST_F(TransparentImageTest, TransparentImageShowsTheParentThroughItsMagenta) {
  GreenParent parent;
  ASSERT_TRUE(parent.Create(nullptr, {0, 0, 40, 40}));
  CTransparentImage image;
  ASSERT_TRUE(image.Create(&parent, {0, 0, 20, 20}));
  // Without a bitmap: the parent's background.
  QImage shot = parent.Widget()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(10, 10)), QColor(0, 160, 0));
  // A blue square with a magenta border of 4 pixels.
  QImage picture(20, 20, QImage::Format_ARGB32);
  picture.fill(QColor(255, 0, 255));
  for (int y = 4; y < 16; ++y)
    for (int x = 4; x < 16; ++x) picture.setPixelColor(x, y, QColor(0, 0, 255));
  image.SetBitmap(bvui::gdi::Bitmap(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)));
  shot = parent.Widget()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(1, 1)), QColor(0, 160, 0));
  EXPECT_EQ(QColor(shot.pixel(10, 10)), QColor(0, 0, 255));
  EXPECT_EQ(QColor(shot.pixel(18, 10)), QColor(0, 160, 0));

  EXPECT_TRUE(image.SetRect({1, 2, 3, 4}));
  EXPECT_FALSE(image.SetRect({1, 2, 3, 4}));
}

TEST_F(TransparentImageTest, HelpButtonTakesTheStandardImageOnlyWhenNotSaving) {
  bvsys::ResDialog t{200, 100, 0, 9, "Sans", "Help", {}};
  t.controls.push_back({cmd::kHelp, bvsys::ResControlKind::kButton, 150, 60, 30, 24, 0, "Help"});
  bvui::Dialog dialog;
  dialog.SetTemplate(t);
  ASSERT_TRUE(dialog.CreateModeless());
  CImageButton button;
  DDX_ImageButton(dialog, true, button);  // saving: the binding only
  ASSERT_TRUE(button.IsWindow());
  EXPECT_EQ(button.GetDlgCtrlID(), cmd::kHelp);
  EXPECT_EQ(button.ImageId(), 0u);
  EXPECT_EQ(button.DrawFlags(), CImageButton::kFlagBorder | CImageButton::kFlagFocusFrame);
  button.SetHot(true);
  DDX_ImageButton(dialog, false, button);
  EXPECT_EQ(button.ImageId(), CImageButton::kHelpImage);
  EXPECT_EQ(button.DrawFlags(), 0u);
  EXPECT_EQ(button.KeyColour(), RGB(192, 192, 192));
  EXPECT_EQ(button.ImageSize(), 24);
  EXPECT_FALSE(button.Hot());
  ASSERT_FALSE(button.Image().isNull());
  EXPECT_EQ(button.Image().width(), 24);
  // The image's key colour became transparent: its corner shows nothing.
  EXPECT_EQ(qAlpha(button.Image().pixel(0, 0)), 0);
  dialog.DestroyWindow();
}

}  // namespace
