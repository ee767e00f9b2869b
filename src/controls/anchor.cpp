/*
 * Works out where a control goes when its parent changes size, from the first rectangle stored
 * under the control's key and the parent size in `referenceRect`. The Anchor overloads lead to
 * CalcRect, which stores the current rectangle for a new key and then has CalcAnchoredRect run
 * Span once per direction, which runs Side once per edge. SetReference must have been given a
 * non-empty size before a parent's resize moves anything.
 */
#include "controls/anchor.h"

namespace bvctl {

namespace {

RECT AtOrigin(const RECT& r) { return {0, 0, r.Width(), r.Height()}; }
RECT FromAnchor(const AnchorRect& r) { return {r.left, r.top, r.right, r.bottom}; }
AnchorRect ToAnchor(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// One side's new coordinate from its base, by its word, for a parent that
// went from size0 to size1.
int Side(int word, int remembered, long long size0, long long size1) {
  // The word holds its own base above bit 7: AnchorAt(50) is 50 << 8 with the absolute bit, and
  // the shift gives 50 back, sign included.
  const long long base = (word & kAnchorAbsolute) ? (word >> 8) : remembered;
  // Tested first, so it wins over the fixed bit and the factor. Base 50 in a parent going from 200
  // to 300 gives 300 * 50 / 200 = 75. The product is a long long, and `size0` must not be 0, which
  // CalcAnchoredRect sees to.
  if (word & kAnchorProportional) return static_cast<int>(size1 * base / size0);
  if (word & kAnchorFixed) return static_cast<int>(base);
  // With k = 1 and a parent going from 101 to 104 the side moves by 52 - 50 = 2, where halving the
  // difference would give 1.
  const long long k = word & kAnchorFactor;
  // Each half truncated toward zero on its own.
  return static_cast<int>(base + (size1 * k) / 2 - (size0 * k) / 2);
}

// The two sides of one direction: the near one (left, top) and the far one.
void Span(int nearWord, int farWord, int nearRemembered, int farRemembered, long long size0, long long size1,
          int& nearSide, int& farSide) {
  // Turns factor 0 into 2, 2 into 0, 1 into 3 and 3 into 1, before Side reads the word.
  if (farWord & kAnchorInvertWhole) farWord ^= 0x2;
  nearSide = Side(nearWord, nearRemembered, size0, size1);
  farSide = Side(farWord, farRemembered, size0, size1);
  const int extent = farRemembered - nearRemembered;
  // Needs `farSide` already computed. A control at 10 to 60 with far word 2 and near word 0x10, in
  // a parent growing by 100, gets far 160 and near 110. With the bit in both words the far side's
  // own position decides.
  if (nearWord & kAnchorKeepSize) nearSide = farSide - extent;
  if (farWord & kAnchorKeepSize) farSide = nearSide + extent;
}

// A window as uiseam's anchoring sees a control.
class WindowControl : public AnchoredControl {
 public:
  explicit WindowControl(bvui::Window& window) : window_(window) {}
  AnchorRect RectInParent() const override { return ToAnchor(window_.GetWindowRect()); }
  void MoveTo(const AnchorRect& rect) override { window_.MoveWindow(FromAnchor(rect), true); }

 private:
  bvui::Window& window_;
};

}  // namespace

AnchorWords AnchorWordsOf(bool top, bool bottom, bool left, bool right) {
  AnchorWords words;
  // Without `right` both words stay 0 and the control keeps its place, whatever `left` says;
  // `bottom` and `top` work the same way.
  if (right) {
    words.right = 2;
    words.left = left ? 0 : 2;
  }
  if (bottom) {
    words.bottom = 2;
    words.top = top ? 0 : 2;
  }
  return words;
}

void ControlAnchorMap::SetReference(const bvui::Window& parent) { SetReference(parent.GetWindowRect()); }

void ControlAnchorMap::SetReference(const RECT& parentWindow) { referenceRect = AtOrigin(parentWindow); }

void ControlAnchorMap::Remember(const bvui::Window& control) {
  if (!control.IsWindow() || !control.GetParent() || !control.GetParent()->IsWindow()) return;
  Remember(control.GetSafeHwnd(), control.GetWindowRect());
}

void ControlAnchorMap::Remember(uint32_t key, const RECT& rect) {
  if (key == 0) return;
  // An existing key keeps its first rectangle, so later calls cannot replace it with one that a
  // layout has already moved.
  rects.try_emplace(key, rect);
}

bool ControlAnchorMap::Lookup(uint32_t key, RECT& rect) const {
  const auto found = rects.find(key);
  if (found == rects.end()) return false;
  rect = found->second;
  return true;
}

RECT ControlAnchorMap::CalcRect(const RECT& parentNow, uint32_t key, const RECT& current, int left, int right,
                                int top, int bottom) {
  // Remember ignores key 0, so going on would make `rects.at` throw.
  if (key == 0) return current;
  Remember(key, current);
  return CalcAnchoredRect(rects.at(key), AtOrigin(parentNow), left, right, top, bottom);
}

RECT ControlAnchorMap::CalcRect(const bvui::Window* parent, HWND control, const RECT& current, int left,
                                int right, int top, int bottom) {
  if (!parent || !parent->IsWindow() || control == 0) return current;
  return CalcRect(parent->GetWindowRect(), control, current, left, right, top, bottom);
}

void ControlAnchorMap::Anchor(AnchoredControl& control, uint32_t key, const RECT& parentNow, int left,
                              int right, int top, int bottom) {
  const RECT current = FromAnchor(control.RectInParent());
  const RECT placed = CalcRect(parentNow, key, current, left, right, top, bottom);
  // An unchanged rectangle causes no move, so a layout pass that alters nothing leaves the window
  // alone.
  if (!(placed == current)) control.MoveTo(ToAnchor(placed));
}

void ControlAnchorMap::Anchor(bvui::Window& control, int left, int right, int top, int bottom) {
  bvui::Window* parent = control.GetParent();
  if (!control.IsWindow() || !parent || !parent->IsWindow()) return;
  WindowControl seen(control);
  Anchor(seen, control.GetSafeHwnd(), parent->GetWindowRect(), left, right, top, bottom);
}

void ControlAnchorMap::AnchorDlgItem(bvui::Window& parent, uint32_t id, int left, int right, int top,
                                     int bottom) {
  if (!parent.IsWindow()) return;
  if (bvui::Window* control = parent.GetDlgItem(id)) Anchor(*control, left, right, top, bottom);
}

RECT ControlAnchorMap::CalcAnchoredRect(const RECT& remembered, const RECT& parentNow, int left, int right,
                                        int top, int bottom) const {
  // Besides leaving the control at its first rectangle, this keeps a zero width or height from
  // becoming the divisor in Side.
  if (referenceRect.IsEmpty()) return remembered;
  RECT r;
  Span(left, right, remembered.left, remembered.right, referenceRect.Width(), parentNow.Width(), r.left,
       r.right);
  Span(top, bottom, remembered.top, remembered.bottom, referenceRect.Height(), parentNow.Height(), r.top,
       r.bottom);
  return r;
}

}  // namespace bvctl
