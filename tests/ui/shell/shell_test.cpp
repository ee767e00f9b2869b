/*
 * Checks the colours and button looks that the theme functions compute, then drives the input box,
 * the transparent image and the image button as real windows. The theme tests are plain calls with
 * tables of expected values and need no application. The window tests run on the fixture that sets
 * up the application and its resources. A modal box is handled by an action queued beforehand,
 * which runs inside the box's own event loop and ends it; painting is checked by grabbing the
 * parent and reading single pixels.
 */
#include <QLineEdit>
#include <QPainter>
#include <QWidget>

#include "ui/shell/dlguserinput.h"
#include "ui/shell/theme.h"
#include "ui/shell/transparentimage.h"
#include "ui/uitest.h"

namespace {

using bvgfx::RGB;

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
    // The theme number is first turned into a style, and the colours are looked up by that style.
    // The calls after the loop pass a style directly.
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
  // In style 0 the tool bar's background is the colour passed in. The status bar in style 1 was
  // passed 0 and still gave its own grey.
  EXPECT_EQ(bvui::BarBackground(0, bvui::BarKind::kToolBar, RGB(1, 2, 3)), RGB(1, 2, 3));
}

TEST(ThemeTest, PushButtonLookFollowsItsState) {
  using bvui::ButtonFill;
  // Comes back as the frame for the enabled default button in row 3. In row 4 the same button is
  // disabled and gets the ordinary frame of style 0 again.
  const bvui::COLORREF kDefaultFrame = RGB(0, 120, 215);
  // The states combine by precedence. Pushed counts as pressed only together with hot: row 8 is
  // pressed, row 11 looks normal. Checked alone has its own fill, hot on top of it gives the hot
  // fill, and checked, pushed and hot together fall back to normal (row 7). Focus alone looks the
  // same as hot.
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
  // Names the failing case in the output, as the style repeats from row to row.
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

class ShellTest : public uitest::UiTest {};

TEST_F(ShellTest, InputBoxGivesTheTextOnOkAndNothingOnCancel) {
  const std::wstring caption = L"Name", prompt = L"Which name?";
  // The button pressed, 1 for OK and 2 for Cancel, is also the result of DoModal. In the last case
  // "tank" is typed but Cancel leaves the result text empty.
  struct Case {
    const char* typed;
    int press;
    intptr_t result;
    const wchar_t* text;
  } cases[] = {{"", 1, 1, L""}, {"tank", 1, 1, L"tank"}, {"tank", 2, 2, L""}};
  for (const Case& c : cases) {
    DlgUserInput box(caption, prompt);
    // Has to be queued before DoModal, which does not return until the box is closed; the command
    // sent at the end of this action closes it.
    uitest::Later([&] {
      ASSERT_TRUE(box.IsWindow());
      EXPECT_EQ(box.GetWindowText(), caption);
      EXPECT_EQ(box.GetDlgItemText(DlgUserInput::kPromptControl), prompt);
      bvui::ControlWindow* edit = box.Control(DlgUserInput::kEditControl);
      ASSERT_NE(edit, nullptr);
      // An offscreen window may not be the active one, and then no widget has the application's
      // focus. The dialog's own focusWidget still names the child that is to get it.
      EXPECT_TRUE(edit->HasFocus() || QApplication::focusWidget() == edit->Widget() ||
                  box.Widget()->focusWidget() == edit->Widget());
      edit->SetText(std::wstring(c.typed, c.typed + std::strlen(c.typed)));
      box.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(c.press), BN_CLICKED), 0);
    }, 30);
    EXPECT_EQ(box.DoModal(), c.result);
    EXPECT_EQ(box.Result(), c.text);
  }
}

// A parent painted green holding the picture control.
class GreenParent : public bvui::Window {
 public:
  LRESULT WindowProc(uint32_t msg, WPARAM w, LPARAM l) override {
    // Returning 0 here keeps the base class from handling the paint after the green fill.
    if (msg == WM_PAINT && ActivePainter()) {
      ActivePainter()->fillRect(Widget()->rect(), QColor(0, 160, 0));
      return 0;
    }
    return Window::WindowProc(msg, w, l);
  }
};

TEST_F(ShellTest, TransparentImageShowsTheParentThroughItsMagenta) {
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
  // Blue covers pixels 4 to 15, which leaves magenta in 0 to 3 and 16 to 19. So (1, 1) and (18,
  // 10) must show the parent's green, and (10, 10) the blue.
  for (int y = 4; y < 16; ++y)
    for (int x = 4; x < 16; ++x) picture.setPixelColor(x, y, QColor(0, 0, 255));
  image.SetBitmap(bvui::gdi::Bitmap(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)));
  shot = parent.Widget()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(1, 1)), QColor(0, 160, 0));
  EXPECT_EQ(QColor(shot.pixel(10, 10)), QColor(0, 0, 255));
  EXPECT_EQ(QColor(shot.pixel(18, 10)), QColor(0, 160, 0));

  // The result tells whether the rectangle changed, so the same one a second time gives false.
  EXPECT_TRUE(image.SetRect({1, 2, 3, 4}));
  EXPECT_FALSE(image.SetRect({1, 2, 3, 4}));
}

TEST_F(ShellTest, HelpButtonTakesTheStandardImageOnlyWhenNotSaving) {
  bvsys::ResDialog t{200, 100, 0, 9, "Sans", "Help", {}};
  t.controls.push_back({CImageButton::kHelpButtonId, bvsys::ResControlKind::kButton, 150, 60, 30, 24, 0, "Help"});
  bvui::Dialog dialog;
  dialog.SetTemplate(t);
  ASSERT_TRUE(dialog.CreateModeless());
  CImageButton button;
  DDX_ImageButton(dialog, true, button);  // saving: the binding only
  ASSERT_TRUE(button.IsWindow());
  EXPECT_EQ(button.GetDlgCtrlID(), CImageButton::kHelpButtonId);
  EXPECT_EQ(button.ImageId(), 0u);
  EXPECT_EQ(button.DrawFlags(), CImageButton::kFlagBorder | CImageButton::kFlagFocusFrame);
  // Set by hand so that the loading call below can be seen to clear it.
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
