// The anchoring of dialog controls when their dialog is resized: a control
// keeps its distance to the edges it is anchored to. The dialogs of the user
// interface implement AnchoredControl for their controls.
#pragma once

struct AnchorRect {
  int left, top, right, bottom;
  bool operator==(const AnchorRect&) const = default;
};

// A dialog control as anchoring sees it.
class AnchoredControl {
 public:
  virtual ~AnchoredControl() = default;
  // The control's window rectangle in its parent's client coordinates.
  virtual AnchorRect RectInParent() const = 0;
  // Moves the control to `rect` and repaints it.
  virtual void MoveTo(const AnchorRect& rect) = 0;
};

// After the parent grew by dx, dy: with `right` the right edge moves by dx,
// and the left edge too unless `left` is set (left and right stretch, right
// alone moves); likewise `bottom` and `top` with dy. Without `right`
// (`bottom`) the control keeps its horizontal (vertical) place.
void AnchorRectangle(AnchorRect& rect, bool top, bool bottom, bool left, bool right, int dx, int dy);
void AnchorControl(AnchoredControl& control, bool top, bool bottom, bool left, bool right, int dx, int dy);
