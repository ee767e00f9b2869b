// The colour controls: the honeycomb's cells and hit test, the slider's
// channel values and track, and what each control tells its parent.
#include <cmath>

#include "controls/colourcontrols.h"
#include "controls/colourmath.h"
#include "controltest.h"

namespace {

using namespace bvctl;
using bvui::gdi::RGB;
using ctltest::Parent;

// ---- The honeycomb ----------------------------------------------------------------------

TEST(HexColourMath, PaletteRowsInterleaveAboveAndBelow) {
  // The middle row holds cells 0 to 12. Pair r then takes two rows of 13 - r cells: pair 1 has 24,
  // so pair 2 starts at 13 + 24 = 37, and pair 6 has 14, which ends just before the greys at 127.
  const std::array<int, 6> starts{13, 37, 59, 79, 97, 113};
  for (int r = 1; r <= 6; ++r) EXPECT_EQ(HexPairStart(r), starts[r - 1]) << r;
  struct Cell {
    int index;
    uint32_t rgb;
  };
  const Cell cells[] = {
      {0, 0x008080},   {6, 0xFFFFFF},   {12, 0x800000},  {13, 0x006980},  {14, 0x008069},
      {35, 0x800010},  {36, 0x801000},  {37, 0x005480},  {58, 0x802500},  {79, 0x002780},
      {91, 0xFF00FF},  {113, 0x000080}, {125, 0x800080}, {126, 0x808000}, {127, 0xF0F0F0},
      {134, 0x1E1E1E}, {135, 0xE1E1E1}, {141, 0x2D2D2D}, {142, 0xFFFFFF}, {143, 0x000000},
  };
  // The palette holds opaque ARGB with red in the high colour byte, unlike a COLORREF, where red
  // is the low byte.
  for (const Cell& c : cells) EXPECT_EQ(HexPalette()[c.index], 0xFF000000u | c.rgb) << c.index;
  for (uint32_t argb : HexPalette()) EXPECT_EQ(argb >> 24, 0xFFu);
  // The first grey row steps down by 1E1E1E.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(HexPalette()[127 + i] & 0xFFFFFF, 0xF0F0F0u - 0x1E1E1Eu * i);
}

// Ties the drawing geometry to the hit test: a change to one without the other breaks here.
// Centres are fractional and the hit test takes whole pixels, hence the rounding.
TEST(HexColourMath, EveryCellsCentreHitsThatCell) {
  for (int i = 0; i < kHexCells; ++i) {
    const HexPoint c = HexCentre(i);
    EXPECT_EQ(HexHitTest(static_cast<int>(std::lround(c.x)), static_cast<int>(std::lround(c.y))), i) << i;
  }
}

// Cells are 14 pixels wide and the middle row starts at x 55, so cell 0 covers 55 to 68, cell 12
// covers 223 to 236, and 237 is already outside. In a pair, the even and odd indexes alternate
// between the upper and lower row: at x 97, cell 113 lies above and 114 below.
TEST(HexColourMath, HitTestBands) {
  struct Case {
    int x, y, index;
  } cases[] = {
      {55, 87, 0},     {68, 87, 0},    {69, 87, 1},     {222, 87, 11},  {223, 87, 12},   {236, 87, 12},
      {237, 87, -1},                                  // the middle row
      {54, 87, -1},                                   // beside it
      {60, 81, 0},                                    // the bands overlap: the middle row is tried first
      {62, 80, 13},    {62, 99, 14},   {76, 75, 15},  // the first pair of rows
      {97, 15, 113},   {97, 159, 114}, {181, 159, 126}, {62, 197, 127}, {208, 197, 133}, {72, 214, 135},
      {198, 214, 141}, {12, 207, 142}, {12, 190, 142},  {51, 226, 142}, {240, 207, 143}, {279, 207, 143},
      {0, 0, -1},      {30, 100, -1},  {280, 207, -1},  {150, 240, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(HexHitTest(c.x, c.y), c.index) << c.x << "," << c.y;
}

// A colour that occurs twice gives its lowest index, so white is 6 and not 142. Moves stop at the
// ends of the middle row, while up and down from cell 0 lead to 13 and 14. The grey row runs on
// into the big cells: left of 127 is white and right of 134 is black.
TEST(HexColourMath, ColoursFindTheirFirstCellAndNeighboursFollowTheArrows) {
  EXPECT_EQ(HexFindColour(RGB(0x00, 0x80, 0x80)), 0);
  EXPECT_EQ(HexFindColour(RGB(0xFF, 0xFF, 0xFF)), 6);  // before the big white cell
  EXPECT_EQ(HexFindColour(RGB(0, 0, 0)), kHexBlack);
  EXPECT_EQ(HexFindColour(RGB(0x12, 0x34, 0x56)), -1);
  struct Move {
    int from, dx, dy, to;
  } moves[] = {{0, 1, 0, 1},     {1, -1, 0, 0},           {0, -1, 0, 0},
               {0, 0, -1, 13},   {0, 0, 1, 14},           {12, 1, 0, 12},
               {127, 1, 0, 128}, {127, -1, 0, kHexWhite}, {134, 1, 0, kHexBlack}};
  for (const Move& m : moves) EXPECT_EQ(HexNeighbour(m.from, m.dx, m.dy), m.to) << m.from;
}

// ---- The channel slider ----------------------------------------------------------------------

TEST(ColourSliderMath, ColoursBecomeThumbPositions) {
  // Two hues go in because the modes treat greys differently. The hue slider keeps the hue it had
  // (77 stays 77), while the saturation and brightness sliders take the fallback (33). The thumb
  // is the channel in the slider's own range: a brightness of 200 / 255 is 0.784 and gives 78. An
  // empty thumb would mean that there is no position to set.
  struct Case {
    int mode;
    COLORREF colour;
    int fallback;
    float hue_before;
    std::optional<int> thumb;
    bool invalidate;
    float hue, saturation, brightness;
  } cases[] = {
      {kRed, RGB(10, 20, 30), 0, 5, 10, true, 5, -1, -1},
      {kGreen, RGB(10, 20, 30), 0, 5, 20, true, 5, -1, -1},
      {kBlue, RGB(10, 20, 30), 0, 5, 30, true, 5, -1, -1},
      {kHue, RGB(255, 0, 0), 0, 77, 0, true, 0, 1, 1},
      {kHue, RGB(0, 255, 0), 0, 77, 120, true, 120, 1, 1},
      {kHue, RGB(0, 0, 255), 0, 77, 240, true, 240, 1, 1},
      {kHue, RGB(255, 0, 255), 0, 77, 300, true, 300, 1, 1},
      {kHue, RGB(200, 200, 200), 0, 77, 77, false, 77, 0, 200.0f / 255},  // grey keeps the hue
      {kHue, RGB(0, 0, 0), 0, 50, 50, true, 50, 0, 0},
      {kSaturation, RGB(200, 200, 200), 33, 77, 0, false, 33, 0, 200.0f / 255},
      {kBrightness, RGB(200, 200, 200), 33, 77, 78, false, 33, 0, 200.0f / 255},
      {kSaturation, RGB(255, 128, 0), 10, 77, 100, true, 128.0f / 255 * 60, 1, 1},
      {kBrightness, RGB(0, 0, 128), 10, 77, 50, true, 240, 1, 128.0f / 255},
      {kBrightness, RGB(0, 0, 0), 10, 77, 0, true, 10, 0, 0},
  };
  for (const Case& c : cases) {
    SliderColour state;
    state.mode = c.mode;
    state.hue = c.hue_before;
    // No colour yields -1, so finding it afterwards in the red, green and blue rows proves that
    // those modes leave saturation and brightness untouched.
    state.saturation = state.brightness = -1;
    const SliderUpdate update = SliderSetColor(state, c.colour, c.fallback);
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " colour " << std::hex << c.colour);
    EXPECT_EQ(state.colour, c.colour);
    EXPECT_EQ(update.thumb, c.thumb);
    EXPECT_EQ(update.invalidate, c.invalidate);
    EXPECT_FALSE(update.range100);
    EXPECT_NEAR(state.hue, c.hue, 1e-3);
    EXPECT_NEAR(state.saturation, c.saturation, 1e-5);
    EXPECT_NEAR(state.brightness, c.brightness, 1e-5);
  }
  // A mode that is not one of the six gives no thumb position and asks for the range 0 to 100
  // instead.
  SliderColour unknown;
  unknown.mode = 9;
  const SliderUpdate update = SliderSetColor(unknown, RGB(1, 2, 3), 0);
  EXPECT_TRUE(update.range100);
  EXPECT_FALSE(update.thumb);
}

TEST(ColourSliderMath, RangesAndTracks) {
  EXPECT_EQ(SliderRangeForMode(kRed), (std::pair{0, 255}));
  EXPECT_EQ(SliderRangeForMode(kBlue), (std::pair{0, 255}));
  EXPECT_EQ(SliderRangeForMode(kHue), (std::pair{0, 360}));
  EXPECT_EQ(SliderRangeForMode(kSaturation), (std::pair{0, 100}));
  EXPECT_EQ(SliderRangeForMode(kBrightness), (std::pair{0, 100}));

  // Reduces a gradient to its first colour, last colour and number of stops, so that a stray
  // middle stop fails the comparison too.
  auto ends = [](int mode, COLORREF colour, float hue, float s, float b) {
    SliderColour state{colour, hue, s, b, mode};
    const auto stops = SliderGradient(state);
    return std::vector<uint32_t>{stops.front().argb, stops.back().argb, static_cast<uint32_t>(stops.size())};
  };
  using V = std::vector<uint32_t>;
  // RGB(10, 20, 30) is 0A, 14, 1E in hex. The slider's own channel is replaced by 00 at one end
  // and FF at the other, and the remaining two keep their values.
  EXPECT_EQ(ends(kRed, RGB(10, 20, 30), 0, 0, 0), (V{0xFF00141E, 0xFFFF141E, 2}));
  EXPECT_EQ(ends(kGreen, RGB(10, 20, 30), 0, 0, 0), (V{0xFF0A001E, 0xFF0AFF1E, 2}));
  EXPECT_EQ(ends(kBlue, RGB(10, 20, 30), 0, 0, 0), (V{0xFF0A1400, 0xFF0A14FF, 2}));
  // Saturation: from the grey of the brightness to the full colour of the hue.
  EXPECT_EQ(ends(kSaturation, 0, 90, 0.3f, 1), (V{0xFFFFFFFF, 0xFF7FFF00, 2}));
  // Hue 360 counts as 0, which is red. Half brightness is 127.5 and is cut to 7F, not rounded up.
  // The state's own saturation of 0.3 has no influence, since this track spans the whole of that
  // channel.
  EXPECT_EQ(ends(kSaturation, 0, 360, 0.3f, 0.5f), (V{0xFF7F7F7F, 0xFF7F0000, 2}));
  EXPECT_EQ(ends(kSaturation, 0, 330, 0.3f, 1), (V{0xFFFFFFFF, 0xFFFF007F, 2}));
  // Brightness: from black to the colour at full brightness.
  EXPECT_EQ(ends(kBrightness, 0, 0, 1, 0.2f), (V{0xFF000000, 0xFFFF0000, 2}));
  // Here the state's brightness of 0.2 is ignored and its saturation used: blue at half saturation
  // keeps FF in blue and has 7F in the other two channels.
  EXPECT_EQ(ends(kBrightness, 0, 240, 0.5f, 0.2f), (V{0xFF000000, 0xFF7F7FFF, 2}));

  // Hue: red, yellow, green, cyan, blue, magenta and red at the saturation
  // and brightness.
  SliderColour hue{0, 0, 1, 1, kHue};
  // Seven stops split the track into six equal parts of 60 degrees, so stop i belongs at i / 6.
  // Red stands at both ends because hues 0 and 360 are the same colour.
  const auto stops = SliderGradient(hue);
  const std::vector<uint32_t> rainbow{0xFFFF0000, 0xFFFFFF00, 0xFF00FF00, 0xFF00FFFF,
                                      0xFF0000FF, 0xFFFF00FF, 0xFFFF0000};
  ASSERT_EQ(stops.size(), rainbow.size());
  for (size_t i = 0; i < stops.size(); ++i) {
    EXPECT_EQ(stops[i].argb, rainbow[i]) << i;
    EXPECT_NEAR(stops[i].position, i / 6.0f, 1e-6);
  }
  hue.saturation = 0.5f;
  // Half saturation lifts the two empty channels of red to 7F, which shows that the rainbow
  // follows the state and is not a fixed table.
  EXPECT_EQ(SliderGradient(hue)[0].argb, 0xFFFF7F7Fu);
}

// ---- The controls in windows --------------------------------------------------------------------

class ColourControlsTest : public uitest::UiTest {
 protected:
  // The base set-up runs before the first window is made, and TearDown goes in the reverse order.
  // Controls are locals of the tests, so they are gone before the parent is destroyed.
  void SetUp() override {
    uitest::UiTest::SetUp();
    ASSERT_TRUE(parent_.Create(nullptr, {0, 0, 320, 280}));
  }
  void TearDown() override {
    parent_.DestroyWindow();
    uitest::UiTest::TearDown();
  }
  // Keeps the messages it receives. Of() picks out those with one number, and clearing received
  // starts a fresh count within a test.
  Parent parent_;
};

TEST_F(ColourControlsTest, PickerReportsTheClickedCellToItsParent) {
  HexColorPicker picker;
  ASSERT_TRUE(picker.Create(&parent_, {0, 0, 282, 240}, 300));
  EXPECT_EQ(picker.GetSelection(), 0);  // teal until a colour is selected
  ctltest::Click(picker.Widget(), QPoint(60, 88));
  ASSERT_EQ(parent_.Of(kHexColourMessage).size(), 1u);
  // The message carries a COLORREF: teal has no red, so the low byte is 00 and green and blue are
  // the two 80s above it.
  EXPECT_EQ(parent_.Of(kHexColourMessage)[0].wparam, WPARAM{0x00808000});
  EXPECT_EQ(parent_.Of(kHexColourMessage)[0].lparam, 0);
  // The big black cell.
  ctltest::Click(picker.Widget(), QPoint(260, 207));
  ASSERT_EQ(parent_.Of(kHexColourMessage).size(), 2u);
  EXPECT_EQ(parent_.Of(kHexColourMessage)[1].wparam, WPARAM{0});
  EXPECT_EQ(picker.GetSelection(), kHexBlack);
  // Beside the cells: nothing.
  ctltest::Click(picker.Widget(), QPoint(2, 2));
  EXPECT_EQ(parent_.Of(kHexColourMessage).size(), 2u);
  EXPECT_EQ(picker.GetSelection(), kHexBlack);

  // Red is cell 10, and the index is returned. An unknown colour returns -1 and also clears the
  // selection, so the earlier highlight does not linger on a colour that no longer applies.
  EXPECT_EQ(picker.SelectColor(RGB(0xFF, 0x00, 0x00)), 10);
  EXPECT_EQ(picker.SelectColor(RGB(1, 2, 3)), -1);
  EXPECT_EQ(picker.GetSelection(), -1);
}

// The highlight goes from 0 to 1 to 2 and back to 1. Arrow keys only move it; the parent hears
// nothing until Space picks the cell, and then gets that cell's colour.
TEST_F(ColourControlsTest, PickerKeysMoveTheHighlightAndEnterPicksIt) {
  HexColorPicker picker;
  ASSERT_TRUE(picker.Create(&parent_, {0, 0, 282, 240}, 300));
  picker.SetFocus();
  ctltest::Key(picker.Widget(), Qt::Key_Right);
  ctltest::Key(picker.Widget(), Qt::Key_Right);
  ctltest::Key(picker.Widget(), Qt::Key_Left);
  EXPECT_EQ(picker.GetSelection(), 1);
  EXPECT_TRUE(parent_.Of(kHexColourMessage).empty());
  ctltest::Key(picker.Widget(), Qt::Key_Space, " ");
  ASSERT_EQ(parent_.Of(kHexColourMessage).size(), 1u);
  EXPECT_EQ(parent_.Of(kHexColourMessage)[0].wparam, WPARAM{RGB(0x00, 0xC0, 0xC0)});
}

// Sample points follow from the 14-pixel cells starting at x 55: cell 11 covers 209 to 222, so 216
// is its middle, and cell 10 covers 195 to 208 with its middle at 202.
TEST_F(ColourControlsTest, PickerShowsThePaletteAndTheSelectedCell) {
  HexColorPicker picker;
  ASSERT_TRUE(picker.Create(&parent_, {0, 0, 282, 240}, 300));
  picker.SelectColor(RGB(0xFF, 0x00, 0x00));
  const QImage shot = ctltest::Shot(picker);
  EXPECT_EQ(ctltest::Pixel(shot, 216, 88), QColor(0xC0, 0x00, 0x00));  // cell 11
  EXPECT_EQ(ctltest::Pixel(shot, 97, 16), QColor(0x00, 0x00, 0x80));   // cell 113
  EXPECT_EQ(ctltest::Pixel(shot, 32, 207), QColor(255, 255, 255));
  EXPECT_EQ(ctltest::Pixel(shot, 260, 207), QColor(0, 0, 0));
  // Cell 10's outline: black outside its white inner line.
  EXPECT_EQ(ctltest::Pixel(shot, 202, 88), QColor(255, 0, 0));
  EXPECT_EQ(ctltest::Pixel(shot, 188, 88), QColor(0xFF, 0x57, 0x57));  // cell 9, not outlined
  // x 195 is the first column of cell 10, where the outline runs. Either the black or the white
  // line may fall on this pixel, but the cell's own red may not.
  const QColor edge = ctltest::Pixel(shot, 195, 88);
  EXPECT_TRUE(edge == QColor(0, 0, 0) || edge == QColor(255, 255, 255)) << edge.name().toStdString();
}

TEST_F(ColourControlsTest, SwatchButtonClicksAndShowsItsSelection) {
  ColorButton button;
  ASSERT_TRUE(button.Create(&parent_, {10, 10, 50, 40}, 301));
  button.SetColour(RGB(0, 128, 255));
  QImage shot = ctltest::Shot(button);
  EXPECT_EQ(ctltest::Pixel(shot, 0, 15), QColor(0, 128, 255));
  EXPECT_EQ(ctltest::Pixel(shot, 20, 15), QColor(0, 128, 255));
  EXPECT_TRUE(button.SetSelected(true));
  shot = ctltest::Shot(button);
  EXPECT_EQ(ctltest::Pixel(shot, 20, 15), QColor(0, 128, 255));
  EXPECT_EQ(ctltest::Pixel(shot, 2, 15), QColor(0, 0, 0));  // inside the 6-pixel pen
  int white = 0;
  // Walks 26 pixels down the left edge. More than 5 white ones show that a line is there, and
  // fewer than 24 that it is broken up.
  for (int y = 2; y < 28; ++y) white += ctltest::Pixel(shot, 1, y) == QColor(255, 255, 255);
  EXPECT_GT(white, 5);   // the dotted line
  EXPECT_LT(white, 24);  // ... with gaps

  ctltest::Click(button.Widget(), QPoint(5, 5));
  button.SetFocus();
  ctltest::Key(button.Widget(), Qt::Key_Space, " ");
  const auto commands = parent_.Of(WM_COMMAND);
  ASSERT_EQ(commands.size(), 2u);
  // The mouse click and the Space key must look the same to the parent: the control's id in the
  // low word, BN_CLICKED in the high word and the button's handle in lparam.
  for (const auto& m : commands) {
    EXPECT_EQ(m.wparam, MAKEWPARAM(301, BN_CLICKED));
    EXPECT_EQ(static_cast<HWND>(m.lparam), button.GetSafeHwnd());
  }
  // Released outside: no click.
  ctltest::Mouse(button.Widget(), QEvent::MouseButtonPress, QPoint(5, 5));
  // The button is 40 pixels wide, so x 60 lies outside it, and the count of two commands must stay
  // as it was.
  ctltest::Mouse(button.Widget(), QEvent::MouseButtonRelease, QPoint(60, 5));
  EXPECT_EQ(parent_.Of(WM_COMMAND).size(), 2u);
}

TEST_F(ColourControlsTest, SliderFollowsTheColourAndTellsTheParentWhatTheUserDid) {
  ColorSlider slider;
  ASSERT_TRUE(slider.Create(&parent_, {0, 0, 200, 30}, 302));
  slider.SetMode(kRed);
  // The range has to fit the mode before a colour is set, because the thumb position is given in
  // the units of that mode, 0 to 255 for red.
  slider.SetRangeForMode(kRed);
  slider.SetColor(RGB(100, 20, 30), 0);
  EXPECT_EQ(slider.GetPos(), 100);
  EXPECT_EQ(slider.SendMessage(bvui::TBM_GETPOS), 100);

  // The track runs from the colour without red to it with full red.
  const QImage shot = ctltest::Shot(slider);
  const int t = slider.GetThumbLength();
  // The track is inset by half a thumb at both ends, because the thumb's centre marks the value.
  // The samples lie 3 pixels inside it, so the red there is near 0 and 255 but not exactly equal.
  const QColor left = ctltest::Pixel(shot, t / 2 + 3, 15), right = ctltest::Pixel(shot, 200 - t / 2 - 4, 15);
  EXPECT_LT(left.red(), 10);
  EXPECT_GT(right.red(), 245);
  EXPECT_EQ(left.green(), 20);
  EXPECT_EQ(right.blue(), 30);
  // The thumb's triangles are black.
  RECT thumb{};
  slider.SendMessage(bvui::TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  EXPECT_EQ(ctltest::Pixel(shot, (thumb.left + thumb.right) / 2, thumb.top + 2), QColor(0, 0, 0));

  slider.SetFocus();
  ctltest::Key(slider.Widget(), Qt::Key_Right);
  EXPECT_EQ(slider.GetPos(), 101);
  ctltest::Key(slider.Widget(), Qt::Key_End);
  EXPECT_EQ(slider.GetPos(), 255);
  auto scrolls = parent_.Of(WM_HSCROLL);
  // Two keys make four messages: each sends its own scroll code and then TB_ENDTRACK, by which a
  // parent can tell that the change is finished.
  ASSERT_EQ(scrolls.size(), 4u);
  EXPECT_EQ(LOWORD(scrolls[0].wparam), bvui::TB_LINEDOWN);
  EXPECT_EQ(LOWORD(scrolls[1].wparam), bvui::TB_ENDTRACK);
  EXPECT_EQ(LOWORD(scrolls[2].wparam), bvui::TB_BOTTOM);
  EXPECT_EQ(static_cast<HWND>(scrolls[0].lparam), slider.GetSafeHwnd());

  // A press at the left end takes the thumb there.
  parent_.received.clear();
  ctltest::Click(slider.Widget(), QPoint(slider.XOfPos(0), 15));
  EXPECT_EQ(slider.GetPos(), 0);
  scrolls = parent_.Of(WM_HSCROLL);
  // A click without movement still gives the whole sequence: tracking, the final position and the
  // end of the track. The position travels in the high word, here 0 for the left end.
  ASSERT_EQ(scrolls.size(), 3u);
  EXPECT_EQ(LOWORD(scrolls[0].wparam), bvui::TB_THUMBTRACK);
  EXPECT_EQ(LOWORD(scrolls[1].wparam), TB_THUMBPOSITION);
  EXPECT_EQ(HIWORD(scrolls[1].wparam), 0);
  EXPECT_EQ(LOWORD(scrolls[2].wparam), bvui::TB_ENDTRACK);
  // Set by the program: nobody is told.
  parent_.received.clear();
  // A parent that sets the slider in answer to a scroll message would otherwise be called again by
  // its own change.
  slider.SetColor(RGB(7, 0, 0), 0);
  EXPECT_EQ(slider.GetPos(), 7);
  EXPECT_TRUE(parent_.received.empty());
}

TEST_F(ColourControlsTest, PreviewShowsTheGradientAtItsAngleAndItsFrame) {
  GradientPreview preview;
  ASSERT_TRUE(preview.Create(&parent_, {0, 0, 100, 60}, 303));
  preview.SetColours(RGB(0, 0, 0), RGB(255, 255, 255));
  // Both start at 1, which is neither expected colour, so a getter that leaves its arguments alone
  // is noticed.
  COLORREF from = 1, to = 1;
  preview.GetColours(from, to);
  EXPECT_EQ(from, RGB(0, 0, 0));
  EXPECT_EQ(to, RGB(255, 255, 255));
  // 90 degrees: top to bottom.
  QImage shot = ctltest::Shot(preview);
  EXPECT_LT(ctltest::Pixel(shot, 50, 1).red(), 20);
  EXPECT_GT(ctltest::Pixel(shot, 50, 58).red(), 235);
  // With a vertical gradient the colour may not change along a row; the 3 allows for small drawing
  // differences.
  EXPECT_NEAR(ctltest::Pixel(shot, 2, 30).red(), ctltest::Pixel(shot, 97, 30).red(), 3);
  preview.SetAngle(0);
  shot = ctltest::Shot(preview);
  EXPECT_LT(ctltest::Pixel(shot, 1, 30).red(), 20);
  EXPECT_GT(ctltest::Pixel(shot, 98, 30).red(), 235);
  preview.SetFramed(1);
  // With both colours equal the gradient is flat green, so a black or white pixel near the edge
  // can only come from the frame.
  preview.SetColours(RGB(0, 200, 0), RGB(0, 200, 0));
  shot = ctltest::Shot(preview);
  EXPECT_EQ(ctltest::Pixel(shot, 50, 30), QColor(0, 200, 0));
  const QColor frame = ctltest::Pixel(shot, 50, 1);
  EXPECT_TRUE(frame == QColor(0, 0, 0) || frame == QColor(255, 255, 255)) << frame.name().toStdString();
}

}  // namespace
