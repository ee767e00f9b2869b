/*
 * Works out a control's new rectangle from its parent's growth and moves it there.
 */
#include "uiseam/anchoring.h"

void AnchorRectangle(AnchorRect& rect, bool top, bool bottom, bool left, bool right, int dx, int dy) {
  if (right) {
    rect.right += dx;
    // With dx 10, 20..50 becomes 30..60 here, but 20..60 when left is set.
    if (!left) rect.left += dx;
  }
  if (bottom) {
    rect.bottom += dy;
    if (!top) rect.top += dy;
  }
}

void AnchorControl(AnchoredControl& control, bool top, bool bottom, bool left, bool right, int dx, int dy) {
  AnchorRect rect = control.RectInParent();
  AnchorRectangle(rect, top, bottom, left, right, dx, dy);
  control.MoveTo(rect);
}
