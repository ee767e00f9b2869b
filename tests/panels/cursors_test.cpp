// Which cursor a view shows, and where the badge of a composed cursor goes.
#include <gtest/gtest.h>

#include <QPainter>

#include "panels/view/viewcursors.h"

namespace {

using Point = BvCmpntGfxCtxt::OverlayPoint;

// Modes 3 and 512 share entry 0. The modes that give -1 have no entry in the strip, and an unknown
// number such as 128 is answered the same way as a known mode without a badge.
TEST(ViewCursors, EntryOfEachMode) {
  const struct {
    int mode, entry;
  } cases[] = {{0, 1},  {3, 0},  {512, 0}, {16, 8}, {17, 7},  {18, 9},
               {19, 10}, {1, -1}, {2, -1},  {32, -1}, {-1, -1}, {128, -1}};
  for (const auto& c : cases) EXPECT_EQ(bvpnl::CursorEntryForMode(c.mode), c.entry) << c.mode;
}

// The rows fix the order of precedence: camera lock, then a given mode, then the drag mode, the
// control key and last the tool. Each row also sets weaker inputs where they could compete, so a
// changed order shows up as a wrong number.
TEST(ViewCursors, ModeFromTheViewsState) {
  // The last number is the reach on either side of the centre. The second point, at (200, 50) with
  // reach 5, covers x 195 to 205 and y 45 to 55 as a square: its corner (205, 55) still counts
  // although it lies about 7 away.
  const std::vector<Point> points = {Point{4, 100, 100, 0, 10}, Point{1, 200, 50, 0, 5}};
  struct Case {
    const char* what;
    bvpnl::CursorState state;
    int mode;
    int resolved;
  };
  auto state = [](bool locked, int drag, bool control, int tool, double x, double y) {
    bvpnl::CursorState s;
    s.cameraLocked = locked;
    s.dragMode = drag;
    s.controlDown = control;
    s.toolMode = tool;
    s.mouseX = x;
    s.mouseY = y;
    return s;
  };
  // A mode of -1 asks for the mode to be worked out from the state; other values are taken as
  // given. The result -2 belongs to the camera lock alone and differs from the -1 that means "no
  // entry".
  const Case cases[] = {
      {"camera lock wins over a given mode", state(true, 0, false, 18, 0, 0), 19, -2},
      {"camera lock wins over the state", state(true, 17, false, 1, 200, 50), -1, -2},
      {"a given mode is kept", state(false, 17, true, 1, 0, 0), 16, 16},
      {"drag mode first", state(false, 19, true, 18, 0, 0), -1, 19},
      {"control pans", state(false, 0, true, 19, 0, 0), -1, 18},
      {"the tool", state(false, 0, false, 17, 0, 0), -1, 17},
      {"interact over a point", state(false, 0, false, 1, 203, 46), -1, 17},
      {"interact on the point's edge", state(false, 0, false, 1, 205, 55), -1, 17},
      {"interact beside the point", state(false, 0, false, 1, 206, 50), -1, 32},
      {"a point of kind 4 does not count", state(false, 0, false, 1, 100, 100), -1, 32},
  };
  for (const Case& c : cases) EXPECT_EQ(bvpnl::ResolveCursorMode(c.mode, c.state, points), c.resolved) << c.what;
}

TEST(ViewCursors, BadgeSitsTwoPixelsLeftOfTheArrowsRightmostColumn) {
  QImage arrow(32, 32, QImage::Format_ARGB32);
  arrow.fill(Qt::transparent);
  // Opaque up to column 9 in the top rows; column 20 in row 20 is below the
  // 17 rows scanned.
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c <= std::min(r, 9); ++c) arrow.setPixel(c, r, qRgba(0, 0, 0, 255));
  arrow.setPixel(20, 20, qRgba(0, 0, 0, 255));
  // The rightmost opaque column scanned is 9, so the offset is 9 - 2 = 7.
  EXPECT_EQ(bvpnl::BadgeOffset(bvui::gdi::Bitmap(arrow)), 7);
  // Columns at or beyond width - 16 are not scanned.
  arrow.setPixel(16, 3, qRgba(0, 0, 0, 255));
  EXPECT_EQ(bvpnl::BadgeOffset(bvui::gdi::Bitmap(arrow)), 7);
  // Column 15 is the last one scanned in a 32-pixel arrow (32 - 16 = 16 is out), so the offset
  // becomes 15 - 2 = 13.
  arrow.setPixel(15, 3, qRgba(0, 0, 0, 255));
  EXPECT_EQ(bvpnl::BadgeOffset(bvui::gdi::Bitmap(arrow)), 13);

  // The badge is copied without its magenta; entry 1 is the badge alone.
  QImage strip(32, 16, QImage::Format_RGB32);
  // Two 16 x 16 entries lie side by side; entry 1 begins at column 16, and magenta marks its
  // see-through pixels.
  strip.fill(QColor(255, 0, 255));
  strip.setPixel(16 + 5, 5, qRgb(0, 128, 0));
  const QImage composed =
      bvpnl::ComposeCursorImage(bvui::gdi::Bitmap(arrow), bvui::gdi::Bitmap(strip), 1).Image();
  EXPECT_EQ(composed.pixel(13 + 5, 5), qRgba(0, 128, 0, 255));
  // Pixel (6, 6) of the badge is magenta, so the arrow's own pixel at column 13 + 6 = 19 must
  // survive.
  EXPECT_EQ(composed.pixel(13 + 6, 6), arrow.pixel(19, 6));
  // Without an arrow there is nothing to stand beside, so the badge goes to column 0 and the rest
  // stays transparent.
  const QImage alone = bvpnl::ComposeCursorImage(bvui::gdi::Bitmap(), bvui::gdi::Bitmap(strip), 1).Image();
  EXPECT_EQ(alone.pixel(5, 5), qRgba(0, 128, 0, 255));
  EXPECT_EQ(qAlpha(alone.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(alone.pixel(20, 20)), 0);
}

}  // namespace
