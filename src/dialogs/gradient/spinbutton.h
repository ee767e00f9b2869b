// A pair of up and down arrows beside an edit field (its buddy), with a
// range and a position. A click on the upper arrow steps the position up,
// on the lower one down, within the range; the step starts from the number
// the buddy shows when it shows one, and the new position becomes the
// buddy's text, which tells the dialog as any change of the field does.
// The buddy takes the focus on a click, so that the change counts as the
// field's own. A position set by the program changes no text and notifies
// nobody.
#pragma once

#include <cstdint>

#include "ui/win/dialog.h"
#include "ui/win/messagemap.h"
#include "ui/win/window.h"

namespace bvdlg {

class SpinButton : public bvui::Window {
  BV_DECLARE_MESSAGE_MAP()

 public:
  void SetRange(int minimum, int maximum);
  int GetRangeMin() const { return min_; }
  int GetRangeMax() const { return max_; }
  // Clamped to the range.
  void SetPos(int position);
  int GetPos() const { return pos_; }
  void SetBuddy(bvui::ControlWindow* buddy) { buddy_ = buddy; }
  bvui::ControlWindow* GetBuddy() const { return buddy_; }
  // What a click on an arrow does: +1 up, -1 down.
  void Step(int delta);

 private:
  LRESULT OnPaint(WPARAM, LPARAM);
  LRESULT OnLButtonDown(WPARAM, LPARAM);
  LRESULT OnLButtonUp(WPARAM, LPARAM);
  int Clamp(int position) const;

  int min_ = 0, max_ = 100, pos_ = 0;
  int pressed_ = 0;  // the arrow held down: +1, -1 or none
  bvui::ControlWindow* buddy_ = nullptr;
};

}  // namespace bvdlg
