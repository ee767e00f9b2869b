// The colour dialog as the X server shows it: its standard page with the
// no-colour button, and its custom page with a colour on the sliders.
#include <QWindow>

#include "controls/colourdialog.h"
#include "controls/colourpopup.h"
#include "support/screenshot.h"
#include "ui/uitest.h"

namespace {

using namespace bvctl;
using bvui::gdi::RGB;

// Puts two dialogs and two picker buttons into one window, so that a single picture covers both
// pages, a chosen colour and no colour. The window must be exposed before it is grabbed, since
// until then the X server has nothing drawn to give back. The child dialogs are destroyed before
// the window that holds them.
class ColourDialogShot : public uitest::ScreenTest {};

TEST_F(ColourDialogShot, ColourDialogScreenshot) {
  if (IsSkipped()) return;
  bvui::Window window;
  ASSERT_TRUE(window.Create(nullptr, {0, 0, 780, 360}));

  CXColorDialogXP standard, custom;
  standard.SetColours(RGB(0xFF, 0x57, 0x57), true);
  ASSERT_TRUE(standard.CreateChild(window));
  standard.SetNewColour(kNoColour);
  custom.SetColours(RGB(40, 120, 200), false);
  ASSERT_TRUE(custom.CreateChild(window));
  // Moved beside the first dialog, keeping its own height, so that neither hides the other.
  custom.MoveWindow({390, 0, 770, custom.GetClientRect().bottom});
  custom.SelectPage(1);
  custom.SetNewColour(RGB(220, 160, 30));

  CXColorPickerXP picker;
  ASSERT_TRUE(picker.Create(&window, {400, 320, 500, 335}, 700));
  picker.SetColour(RGB(40, 120, 200));
  CXColorPickerXP none;
  ASSERT_TRUE(none.Create(&window, {520, 320, 620, 335}, 701));
  none.SetColour(kNoColour);

  window.ShowWindow(SW_SHOW);
  QWidget* widget = window.Widget();
  ASSERT_TRUE(
      uitest::RunUntil([&] { return widget->windowHandle() && widget->windowHandle()->isExposed(); }, 5000));
  shottest::Compare(shottest::Grab(widget), "controls", "colourdialog");
  standard.DestroyWindow();
  custom.DestroyWindow();
  window.DestroyWindow();
}

}  // namespace
