// A test window holding an image strip in a scrolling pad, as the X server
// shows it: image buttons with captions laid out in columns, the second one
// checked, the pad scrolled a line down and its two scroll bars shown.
#include <gtest/gtest.h>

#include <QWindow>

#include "controls/imagestrip.h"
#include "support/screenshot.h"
#include "ui/uitest.h"

namespace {

using bvctl::CImageButton;
using bvctl::CImageScrollpad;
using bvctl::CImageStrip;

class ImageStripScreenshot : public uitest::ScreenTest {};

TEST_F(ImageStripScreenshot, StripInAScrolledPad) {
  if (IsSkipped()) return;
  bvui::Window window;
  ASSERT_TRUE(window.Create(nullptr, {0, 0, 300, 180}));

  CImageScrollpad pad;
  ASSERT_TRUE(pad.Create(&window, 700, WS_VISIBLE, {10, 10, 230, 150}));
  CImageStrip strip;
  ASSERT_TRUE(strip.Create(&pad, 701, 0, {0, 0, 10, 10}));
  const wchar_t* captions[] = {L"Chips", L"Boards", L"Panels", L"Motors", L"Meters", L"Lamps", L"Valves"};
  for (int i = 0; i < 7; ++i)
    ASSERT_NE(strip.AddButton(i, captions[i], {0, 0, 64, 56}, 0, static_cast<int>(CImageButton::kHelpImage)),
              nullptr);
  strip.ModifyFlags(0, CImageButton::kGrey);
  RECT out;
  strip.Layout(out, 2, 2, 0, 60, 2, 150, 70, 0);
  strip.SetChecked(1);
  for (int i = 0; i < strip.GetCount(); ++i) strip.GetButton(i)->FinishTransition();
  pad.Setup(60, 60, out.Width(), out.Height() + 40);
  pad.SendMessage(WM_VSCROLL, SB_LINERIGHT);

  window.ShowWindow(SW_SHOW);
  QWidget* widget = window.Widget();
  ASSERT_TRUE(
      uitest::Exposed(widget));
  shottest::Compare(shottest::Grab(widget), "controls", "imagestrip");
  window.DestroyWindow();
}

}  // namespace
