/*
 * Checks the drawing layer by painting into small bitmaps in memory and reading pixels or text
 * measures back. The MemoryDC tests set font, pen, brush and colours first, because the calls that
 * follow draw with whatever is set at that moment. Copies between two contexts take their colours
 * from one of them, and which one depends on the direction. The last tests paint through a
 * Graphics on a bitmap and premultiply an image directly.
 */
#include <QFontMetrics>

#include "ui/gdi/gdi.h"
#include "ui/gdiplus/gdiplus.h"
#include "ui/uitest.h"

namespace {

using namespace bvui::gdi;

class DrawingTest : public uitest::UiTest {};

// 10 * 96 / 72 is 13.33 and gives 13, while -3 / 2 is -1.5 and gives -2. A zero divisor gives -1,
// and so does a result too big for int, as (1 << 30) * 8 / 2 = 2^32.
TEST_F(DrawingTest, MulDivRoundsHalfAwayFromZero) {
  struct Case {
    int n, num, den, result;
  } cases[] = {{10, 96, 72, 13}, {9, 96, 72, 12}, {-3, 1, 2, -2}, {3, 1, 2, 2}, {5, 1, 0, -1}, {1 << 30, 8, 2, -1}};
  for (const Case& c : cases) EXPECT_EQ(MulDiv(c.n, c.num, c.den), c.result) << c.n << "/" << c.den;
}

TEST_F(DrawingTest, DrawTextMeasuresWithoutDrawing) {
  MemoryDC dc(200, 100);
  dc.FillSolidRect({0, 0, 200, 100}, RGB(255, 255, 255));
  Font font;
  font.points = 10;
  dc.SelectFont(font);
  RECT one{0, 0, 0, 0};
  // DT_CALCRECT makes the rectangle an output: the empty one grows to the size of the text, and
  // the height returned is the rectangle's.
  const int h1 = dc.DrawText(L"Tank level", one, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_GT(one.right, 20);
  EXPECT_EQ(one.Height(), h1);
  RECT wrapped{0, 0, 60, 0};
  dc.DrawText(L"Tank level high alarm", wrapped, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_EQ(wrapped.right, 60);
  EXPECT_GE(wrapped.Height(), 2 * h1);
  // Nothing was drawn.
  for (int x = 0; x < 200; x += 7) EXPECT_EQ(dc.GetPixel(x, 5), RGB(255, 255, 255));
  // Centred on one line: the ink lies around the middle.
  RECT area{0, 0, 200, 100};
  dc.SetTextColor(RGB(0, 0, 0));
  dc.SetBkMode(TRANSPARENT);
  dc.DrawText(L"X", area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  int left = 200, right = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
      if (dc.GetPixel(x, y) != RGB(255, 255, 255)) left = std::min(left, x), right = std::max(right, x);
  EXPECT_NEAR((left + right) / 2.0, 100, 3);
}

// The ellipsis cuts each line that is too long, on one line or several
// (without word breaks); a line that fits is drawn as it is.
TEST_F(DrawingTest, EllipsisCutsEveryLongLine) {
  // Each call starts from its own white canvas, so two results differ only by their text and
  // format.
  auto draw = [](const std::wstring& text, uint32_t format) {
    MemoryDC dc(80, 60);
    dc.FillSolidRect({0, 0, 80, 60}, RGB(255, 255, 255));
    dc.SetTextColor(RGB(0, 0, 0));
    dc.SetBkMode(TRANSPARENT);
    RECT area{0, 0, 80, 60};
    dc.DrawText(text, area, format | DT_NOPREFIX);
    return dc.GetBitmap().Image().copy();
  };
  auto differs = [](const QImage& a, const QImage& b, int top, int bottom) {
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < a.width(); ++x)
        if (a.pixel(x, y) != b.pixel(x, y)) return true;
    return false;
  };
  // Must be wider than the 80 pixels of the canvas, or the ellipsis would change nothing.
  const std::wstring longLine = L"WWWWWWWWWWWWWWWW";
  EXPECT_TRUE(differs(draw(longLine, DT_SINGLELINE), draw(longLine, DT_SINGLELINE | DT_END_ELLIPSIS), 0, 60));
  const QImage plain = draw(L"short\n" + longLine, 0), cut = draw(L"short\n" + longLine, DT_END_ELLIPSIS);
  // The height of a line in the default Font, as draw selects none. If it is 16, rows 0 to 14 must
  // match and rows 16 to 59 must hold a difference; row 15 is in neither range.
  const int line = QFontMetrics(Font{}.ToQFont()).lineSpacing();
  EXPECT_FALSE(differs(plain, cut, 0, line - 1));
  EXPECT_TRUE(differs(plain, cut, line, 60));
}

TEST_F(DrawingTest, BlitsConvertBetweenColourAndMonochrome) {
  MemoryDC colour(4, 1);
  colour.SetPixel(0, 0, RGB(255, 0, 255));
  colour.SetPixel(1, 0, RGB(10, 20, 30));
  colour.SetPixel(2, 0, RGB(255, 0, 255));
  colour.SetPixel(3, 0, RGB(0, 0, 0));
  // Colour to mono: the source's background colour becomes 1.
  MemoryDC mask(4, 1, true);
  // A copy into monochrome asks the source for its background colour, so it is set on colour and
  // not on mask.
  colour.SetBkColor(RGB(255, 0, 255));
  ASSERT_TRUE(mask.BitBlt(0, 0, 4, 1, colour, 0, 0, SRCCOPY));
  const bool expected[4] = {true, false, true, false};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(mask.GetBitmap().Bit(x, 0), expected[x]) << x;
  // Mono to colour: 0 bits take the text colour, 1 bits the background.
  MemoryDC target(4, 1);
  // In this direction the destination's two colours count. The mask holds 1, 0, 1, 0, so pixel 0
  // becomes the background and pixel 1 the text colour.
  target.SetTextColor(RGB(1, 2, 3));
  target.SetBkColor(RGB(200, 201, 202));
  ASSERT_TRUE(target.BitBlt(0, 0, 4, 1, mask, 0, 0, SRCCOPY));
  EXPECT_EQ(target.GetPixel(0, 0), RGB(200, 201, 202));
  EXPECT_EQ(target.GetPixel(1, 0), RGB(1, 2, 3));
  // SRCAND keeps the destination where the source is white.
  MemoryDC white(4, 1);
  white.FillSolidRect({0, 0, 4, 1}, RGB(255, 255, 255));
  white.BitBlt(0, 0, 4, 1, colour, 0, 0, SRCAND);
  EXPECT_EQ(white.GetPixel(1, 0), RGB(10, 20, 30));
}

TEST_F(DrawingTest, ColourKeyedAndMaskedCopiesKeepTheDestination) {
  MemoryDC source(3, 1);
  source.SetPixel(0, 0, RGB(255, 0, 255));
  source.SetPixel(1, 0, RGB(0, 0, 255));
  source.SetPixel(2, 0, RGB(0, 255, 0));
  MemoryDC dest(3, 1);
  dest.FillSolidRect({0, 0, 3, 1}, RGB(9, 9, 9));
  dest.TransparentBlt(0, 0, 3, 1, source, 0, 0, 3, 1, RGB(255, 0, 255));
  EXPECT_EQ(dest.GetPixel(0, 0), RGB(9, 9, 9));
  EXPECT_EQ(dest.GetPixel(1, 0), RGB(0, 0, 255));

  Bitmap mask = Bitmap::Monochrome(3, 1);
  mask.Image().setPixel(2, 0, 0xFFFFFFFF);
  MemoryDC second(3, 1);
  second.FillSolidRect({0, 0, 3, 1}, RGB(9, 9, 9));
  // The mask's set pixel 2 keeps the destination; pixel 1 is clear and takes the source's blue.
  second.MaskBlt(0, 0, 3, 1, source, 0, 0, mask, 0, 0);
  EXPECT_EQ(second.GetPixel(1, 0), RGB(0, 0, 255));
  EXPECT_EQ(second.GetPixel(2, 0), RGB(9, 9, 9));
}

TEST_F(DrawingTest, ShapesStayInsideTheirRectangle) {
  MemoryDC dc(10, 10);
  dc.FillSolidRect({0, 0, 10, 10}, RGB(255, 255, 255));
  dc.SelectPen({PS_SOLID, 1, RGB(255, 0, 0)});
  dc.SelectBrush({RGB(0, 0, 255), false});
  // Right and bottom are exclusive: the shape covers 2 to 5 both ways, with the one-pixel pen on 2
  // and 5 and the brush on 3 and 4.
  dc.Rectangle(2, 2, 6, 6);
  EXPECT_EQ(dc.GetPixel(2, 2), RGB(255, 0, 0));
  EXPECT_EQ(dc.GetPixel(5, 5), RGB(255, 0, 0));
  EXPECT_EQ(dc.GetPixel(6, 6), RGB(255, 255, 255));
  EXPECT_EQ(dc.GetPixel(3, 3), RGB(0, 0, 255));
  dc.MoveTo(0, 8);
  dc.LineTo(5, 8);
  EXPECT_EQ(dc.GetPixel(4, 8), RGB(255, 0, 0));
  EXPECT_EQ(dc.GetPixel(5, 8), RGB(255, 255, 255));  // the end point is not drawn
}

TEST_F(DrawingTest, GraphicsDrawsAntiAliasedArcsAndImagesWithAlpha) {
  namespace gp = bvui::gdiplus;
  gp::Bitmap canvas(100, 100);
  {
    gp::Graphics g(canvas);
    g.SetSmoothingMode(gp::SmoothingModeAntiAlias);
    g.Clear(gp::Color(0xFFFFFFFF));
    // A quarter arc from 0 degrees clockwise to 90: the lower right.
    g.DrawArc(gp::Pen(gp::Color(0xFF000000), 4), {10, 10, 80, 80}, 0, 90);
  }
  // The circle has its centre at 50, 50 and a radius of 40, so at 45 degrees the arc passes 50 +
  // 40 * 0.707 = 78 both ways; the mirrored point is at 22.
  EXPECT_LT(qRed(canvas.Image().pixel(78, 78)), 128);     // on the arc, lower right
  EXPECT_EQ(canvas.Image().pixel(22, 22), 0xFFFFFFFFu);   // upper left: not drawn
  // Some pixel at the arc's edge is neither black nor white.
  bool partial = false;
  for (int x = 60; x < 95 && !partial; ++x) {
    const int r = qRed(canvas.Image().pixel(x, 80));
    partial = r > 10 && r < 245;
  }
  EXPECT_TRUE(partial);

  gp::Bitmap half(1, 1);
  half.Image().setPixel(0, 0, qPremultiply(qRgba(255, 0, 0, 128)));
  gp::Bitmap base(1, 1);
  {
    gp::Graphics g(base);
    g.Clear(gp::Color(0xFF0000FF));
    g.DrawImage(half, 0, 0);
  }
  const QRgb mixed = base.Image().pixel(0, 0);
  // Red is 255 * 128 / 255 = 128, and the blue below shows through with 255 - 128 = 127.
  EXPECT_NEAR(qRed(mixed), 128, 3);
  EXPECT_NEAR(qBlue(mixed), 127, 3);
  EXPECT_EQ(gp::Bitmap::FromFile(L"/nonexistent.png"), nullptr);
}

// Alpha itself stays, and each colour becomes colour * alpha / 255 without the fraction: 3 * 128 /
// 255 = 1.5 gives 1, and 200 * 1 / 255 gives 0.
TEST_F(DrawingTest, PremultipliesAlphaWithIntegerArithmetic) {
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
  const QImage out = bvui::gdi::PremultiplyAlpha(bvui::gdi::Bitmap(image)).Image();
  ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
  for (int i = 0; i < image.width(); ++i) {
    const QRgb p = reinterpret_cast<const QRgb*>(out.constScanLine(0))[i];
    EXPECT_EQ(p, cases[i].out) << i;
  }
  // The caller's picture is left as it was.
  for (int i = 0; i < image.width(); ++i) EXPECT_EQ(image.pixel(i, 0), cases[i].in) << i;
}

}  // namespace
