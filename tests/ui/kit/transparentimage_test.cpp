// The picture control with its transparent colour.
#include <QPainter>
#include <QWidget>

#include "ui/kit/transparentimage.h"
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

}  // namespace
