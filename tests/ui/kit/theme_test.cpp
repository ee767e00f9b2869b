// The visual theme's tables.
#include <gtest/gtest.h>

#include "ui/kit/theme.h"

namespace {

using bvgfx::RGB;

// The rows hold theme numbers, which ThemeStyle first turns into styles; the checks after the loop
// pass style numbers directly.
TEST(ThemeTest, BarColoursOfEachStyle) {
  struct Case {
    int theme;
    bvui::COLORREF face, shadow, light, text;
    bool window_set;
  } cases[] = {
      {22, RGB(248, 252, 252), RGB(192, 192, 192), RGB(248, 252, 252), RGB(0, 0, 0), true},
      {23, RGB(20, 23, 22), RGB(55, 57, 56), RGB(49, 49, 50), RGB(221, 252, 244), true},
      {5, RGB(214, 219, 233), RGB(190, 195, 203), RGB(220, 224, 236), RGB(27, 41, 62), false},
  };
  for (const Case& c : cases) {
    const bvui::BarColours b = bvui::ThemeBarColours(bvui::ThemeStyle(c.theme));
    EXPECT_EQ(b.face, c.face) << c.theme;
    EXPECT_EQ(b.shadow, c.shadow) << c.theme;
    EXPECT_EQ(b.light, c.light) << c.theme;
    EXPECT_EQ(b.text, c.text) << c.theme;
    EXPECT_EQ(b.window_set, c.window_set) << c.theme;
  }
  EXPECT_EQ(bvui::ThemeBarColours(0).dark_shadow, RGB(153, 153, 153));
  EXPECT_EQ(bvui::BarBackground(1, bvui::BarKind::kStatusBar, 0), RGB(192, 192, 192));
  EXPECT_EQ(bvui::BarBackground(1, bvui::BarKind::kBlackBackground, 0), RGB(0, 0, 0));
  // The last argument is a colour of the caller's: style 0 hands it back for a tool bar, while
  // style 1 above answers 192, 192, 192 for the status bar though 0 was passed.
  EXPECT_EQ(bvui::BarBackground(0, bvui::BarKind::kToolBar, RGB(1, 2, 3)), RGB(1, 2, 3));
}

// The rules show where flags are combined: pushed gives the pressed look only together with hot,
// and a checked button that is pushed falls back to normal even when hot. For the fill, hot wins
// over checked. Focus alone looks like hot.
TEST(ThemeTest, PushButtonLookFollowsItsState) {
  using bvui::ButtonFill;
  // Handed in by the caller and expected as the frame only for a default button that is enabled;
  // the disabled one gets the frame of its style, 153, 153, 153 for style 0.
  const bvui::COLORREF kDefaultFrame = RGB(0, 120, 215);
  struct Case {
    int style;
    bvui::ButtonState state;
    ButtonFill fill;
    bool accent;
    bool pressed_text;
    bvui::COLORREF frame;
  } cases[] = {
      {1, {}, ButtonFill::kNormal, false, false, RGB(55, 57, 56)},
      {0, {}, ButtonFill::kNormal, false, false, RGB(153, 153, 153)},
      {2, {}, ButtonFill::kFace, false, false, RGB(133, 145, 162)},
      {0, {.is_default = true}, ButtonFill::kNormal, false, false, kDefaultFrame},
      {0, {.is_default = true, .enabled = false}, ButtonFill::kNormal, false, false, RGB(153, 153, 153)},
      {1, {.checked = true}, ButtonFill::kChecked, true, false, RGB(55, 57, 56)},
      {1, {.checked = true, .hot = true}, ButtonFill::kHot, true, false, RGB(55, 57, 56)},
      {1, {.checked = true, .pushed = true, .hot = true}, ButtonFill::kNormal, false, false, RGB(55, 57, 56)},
      {1, {.pushed = true, .hot = true}, ButtonFill::kPressed, false, true, RGB(55, 57, 56)},
      {1, {.hot = true}, ButtonFill::kHot, true, false, RGB(55, 57, 56)},
      {1, {.focused = true}, ButtonFill::kHot, true, false, RGB(55, 57, 56)},
      {1, {.pushed = true}, ButtonFill::kNormal, false, false, RGB(55, 57, 56)},
  };
  // Names the failing case, counted from 0, as a state has no number to print.
  int row = 0;
  for (const Case& c : cases) {
    const bvui::ButtonLook look = bvui::ChoosePushButtonLook(c.style, c.state, kDefaultFrame);
    EXPECT_EQ(look.fill, c.fill) << row;
    EXPECT_EQ(look.accent_frame, c.accent) << row;
    EXPECT_EQ(look.pressed_text, c.pressed_text) << row;
    EXPECT_EQ(look.frame, c.frame) << row;
    ++row;
  }
}

}  // namespace
