// A test window holding the image buttons, the colour controls and the
// flat tab control, as the X server shows it.
#include <QWindow>

#include "controls/colourcontrols.h"
#include "controls/gtabctrl.h"
#include "controls/imagebutton.h"
#include "support/screenshot.h"
#include "ui/uitest.h"

namespace {

using namespace bvctl;
using bvui::gdi::RGB;

// Puts the controls into a window at fixed rectangles, gives them chosen states and compares a
// grab of the whole window with a stored picture. The window is shown only once the controls are
// set up, and the grab waits until it is exposed, so the picture holds the settled state.
// Positions, colours and captions are thus part of what the stored picture fixes.
class Screenshot : public uitest::ScreenTest {};

TEST_F(Screenshot, ControlsWindow) {
  if (IsSkipped()) return;
  bvui::Window window;
  ASSERT_TRUE(window.Create(nullptr, {0, 0, 600, 300}));

  CImageButton help, checked;
  ASSERT_TRUE(help.Create(&window, {10, 10, 90, 80}, 500, L"Help"));
  help.SetFlags(CImageButton::kInitialFlags & ~CImageButton::kNoCaptionSpace);
  help.SetBorder(2);
  ASSERT_TRUE(help.SetImage(static_cast<int>(CImageButton::kHelpImage)));
  ASSERT_TRUE(checked.Create(&window, {100, 10, 160, 80}, 501));
  ASSERT_TRUE(checked.SetImage(static_cast<int>(CImageButton::kHelpImage)));
  checked.SendMessage(bvui::BM_SETCHECK, bvui::BST_CHECKED);
  // Ends the transition the check may have started, so the grab does not depend on how far it has
  // got.
  checked.FinishTransition();

  ColorButton start, end;
  ASSERT_TRUE(start.Create(&window, {170, 10, 220, 40}, 502));
  ASSERT_TRUE(end.Create(&window, {230, 10, 280, 40}, 503));
  start.SetColour(RGB(220, 40, 40));
  start.SetSelected(true);
  end.SetColour(RGB(40, 60, 220));

  GradientPreview preview;
  ASSERT_TRUE(preview.Create(&window, {170, 48, 290, 80}, 504));
  preview.SetColours(RGB(220, 40, 40), RGB(40, 60, 220));
  preview.SetAngle(0);
  preview.SetFramed(1);

  ColorSlider sliders[4];
  const int modes[4] = {kHue, kSaturation, kBrightness, kRed};
  // Each slider is 30 high with a gap of 4; the last runs from 192 to 222, just above the tabs at
  // 232.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(sliders[i].Create(&window, {10, 90 + 34 * i, 290, 120 + 34 * i}, 510 + i));
    sliders[i].SetMode(modes[i]);
    sliders[i].SetRangeForMode(modes[i]);
    sliders[i].SetColor(RGB(220, 40, 40), 0);
  }

  HexColorPicker picker;
  ASSERT_TRUE(picker.Create(&window, {305, 10, 587, 250}, 520));
  picker.SelectColor(RGB(0xFF, 0x57, 0x57));

  GTabCtrl tabs(96);
  ASSERT_TRUE(tabs.Create(&window, {10, 232, 290, 290}, 530));
  tabs.InsertItem(0, L"Console");
  tabs.InsertItem(1, L"Memory");
  tabs.InsertItem(2, L"Serial");
  // Tab 1 is pressed and tab 2 selected, which leaves tab 0 to show the plain look.
  tabs.SetItemState(1, bvui::TCIS_BUTTONPRESSED, bvui::TCIS_BUTTONPRESSED);
  tabs.SetCurSel(2);

  window.ShowWindow(SW_SHOW);
  QWidget* widget = window.Widget();
  ASSERT_TRUE(
      uitest::Exposed(widget));
  shottest::Compare(shottest::Grab(widget), "controls", "controls");
  window.DestroyWindow();
}

}  // namespace
