// The memory device context: drawing is held off screen and copied in one
// transfer at the end; a print job is drawn on directly.
#include "controls/memdc.h"

#include <QImage>
#include <QPainter>

#include "ui/uitest.h"

namespace {

using bvctl::KMemDC;
using bvui::gdi::MemoryDC;
using bvui::gdi::RGB;

class MemDCTest : public uitest::UiTest {};

constexpr auto kWhite = RGB(255, 255, 255);
constexpr auto kRed = RGB(255, 0, 0);

TEST_F(MemDCTest, DrawingShowsOnlyAtTheEndAndOnlyInsideTheRectangle) {
  MemoryDC target(40, 30);
  target.FillSolidRect({0, 0, 40, 30}, kWhite);
  // The right and bottom edges lie outside the rectangle, so it is 30 - 10 = 20 pixels wide and 20
  // - 5 = 15 high, the size expected of the bitmap below.
  const RECT rect{10, 5, 30, 20};
  {
    // The inner block sets the moment of the copy: the target must stay white while this object
    // lives and show the drawing once the block has ended.
    KMemDC memory(&target, &rect);
    EXPECT_TRUE(memory.MemoryMode());
    EXPECT_EQ(memory.TargetRect(), rect);
    ASSERT_NE(memory.OffscreenBitmap(), nullptr);
    EXPECT_EQ(memory.OffscreenBitmap()->Width(), 20);
    EXPECT_EQ(memory.OffscreenBitmap()->Height(), 15);
    // The fill every painting starts from, at the target's coordinates.
    EXPECT_EQ(memory.GetPixel(10, 5) & 0xFFFFFF, KMemDC::kFill);
    // This fill is larger than the rectangle on purpose. What falls outside it must be lost, which
    // the loop over outside points checks after the copy.
    memory.FillSolidRect({0, 0, 40, 30}, kRed);
    memory.FillSolidRect({12, 6, 14, 8}, RGB(0, 0, 255));
    // Nothing reached the target yet.
    EXPECT_EQ(target.GetPixel(15, 10), kWhite);
  }
  EXPECT_EQ(target.GetPixel(10, 5), kRed);
  // Pixel (29, 19) is the last one inside, because 30 and 20 are already outside.
  EXPECT_EQ(target.GetPixel(29, 19), kRed);
  EXPECT_EQ(target.GetPixel(13, 7), RGB(0, 0, 255));
  // Drawing beyond the rectangle never reaches the target.
  for (const POINT p : {POINT{9, 5}, POINT{30, 10}, POINT{15, 4}, POINT{15, 20}, POINT{0, 0}})
    EXPECT_EQ(target.GetPixel(p.x, p.y), kWhite) << p.x << "," << p.y;
}

TEST_F(MemDCTest, WithoutARectangleTheTargetsClipBoxIsPaintedWithTheFill) {
  MemoryDC whole(24, 16);
  whole.FillSolidRect({0, 0, 24, 16}, kWhite);
  {
    KMemDC memory(&whole);
    EXPECT_EQ(memory.TargetRect(), (RECT{0, 0, 24, 16}));
  }
  EXPECT_EQ(whole.GetPixel(0, 0), KMemDC::kFill);
  EXPECT_EQ(whole.GetPixel(23, 15), KMemDC::kFill);

  MemoryDC clipped(24, 16);
  clipped.FillSolidRect({0, 0, 24, 16}, kWhite);
  // With no rectangle given, the box left by this clip takes its place: columns 4 to 11 and rows 2
  // to 9. Pixel (3, 2) is therefore just outside and stays white.
  clipped.IntersectClipRect({4, 2, 12, 10});
  {
    KMemDC memory(&clipped);
    EXPECT_EQ(memory.TargetRect(), (RECT{4, 2, 12, 10}));
  }
  EXPECT_EQ(clipped.GetPixel(4, 2), KMemDC::kFill);
  EXPECT_EQ(clipped.GetPixel(3, 2), kWhite);
}

TEST_F(MemDCTest, APrintJobIsDrawnOnDirectlyAndOutlivesTheContext) {
  QImage page(30, 20, QImage::Format_ARGB32_Premultiplied);
  page.fill(Qt::white);
  QPainter job(&page);
  {
    bvui::gdi::PrintDC printer(job);
    const RECT rect{5, 5, 25, 15};
    {
      KMemDC memory(&printer, &rect);
      EXPECT_FALSE(memory.MemoryMode());
      EXPECT_TRUE(memory.IsPrinting());
      EXPECT_EQ(memory.OffscreenBitmap(), nullptr);
      // The fill and the drawing are on the page at once.
      EXPECT_EQ(QColor(page.pixel(6, 6)), QColor(236, 233, 216));
      memory.FillSolidRect({8, 8, 10, 10}, kRed);
      EXPECT_EQ(QColor(page.pixel(9, 9)), QColor(255, 0, 0));
    }
    // The job's context still draws.
    printer.FillSolidRect({0, 0, 2, 2}, RGB(0, 255, 0));
  }
  // The painter has to end before the page's final pixels are read, and the printer context that
  // draws through it is gone by then.
  job.end();
  EXPECT_EQ(QColor(page.pixel(1, 1)), QColor(0, 255, 0));
  EXPECT_EQ(QColor(page.pixel(9, 9)), QColor(255, 0, 0));
  // Pixel (2, 2) lies just past the green square and outside the rectangle from (5, 5), so neither
  // fill may touch it.
  EXPECT_EQ(QColor(page.pixel(2, 2)), QColor(255, 255, 255));
}

TEST_F(MemDCTest, AnEmptyRectangleCopiesNothing) {
  MemoryDC target(10, 10);
  target.FillSolidRect({0, 0, 10, 10}, kWhite);
  // Two kinds of empty are tried: a rectangle of zero width, and one whose right and bottom edges
  // come before its left and top.
  for (const RECT rect : {RECT{3, 3, 3, 8}, RECT{5, 5, 2, 2}}) {
    {
      KMemDC memory(&target, &rect);
      memory.FillSolidRect({0, 0, 10, 10}, kRed);
    }
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) ASSERT_EQ(target.GetPixel(x, y), kWhite) << x << "," << y;
  }
}

}  // namespace
