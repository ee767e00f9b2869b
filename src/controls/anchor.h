// The anchoring of the controls of a resizable dialog or pane: the map
// remembers each control's first rectangle and the parent's size when the
// host set its reference, and on every resize computes each control's
// rectangle from those two by four anchor words, one per side. Every
// rectangle derives from the remembered one, never from the last, so a
// parent that grows and shrinks back gives its controls their first
// rectangles again.
//
// An anchor word, given for the sides in the order left, right, top,
// bottom:
//   0x3  the factor k: the side moves by k/2 of the parent's change in
//        width (left, right) or height (top, bottom): 0 stays, 1 half,
//        2 the whole change, 3 one and a half times
//   0x4  fixed: the factor is ignored, the side does not move
//   0x8  absolute: the side's base coordinate is the word shifted right by
//        8 bits (arithmetic shift) instead of the remembered coordinate
//   0x10 keep size: the side is placed at the opposite side's new position
//        less (left, top) or plus (right, bottom) the remembered size
//   0x20 proportional: the base coordinate scaled by the new parent size
//        over the reference size
//   0x40 right and bottom words only: bit 0x2 is inverted before use
// Typical words: 0, 2, 0, 0x10 widens with the parent and keeps its height;
// 0, 2, 0, 2 grows both ways; 2, 2, 0, 0 keeps to the right edge.
//
// Hosts call Anchor for their controls from their size handlers; the first
// call for a control remembers its rectangle, so the first layout pass runs
// while the parent still has its first size. Before SetReference the map
// moves nothing (and still remembers).
#pragma once

#include <cstdint>
#include <unordered_map>

#include "ui/win/types.h"
#include "ui/win/window.h"
#include "uiseam/anchoring.h"

namespace bvctl {

inline constexpr int kAnchorFactor = 0x3;
inline constexpr int kAnchorFixed = 0x4;
inline constexpr int kAnchorAbsolute = 0x8;
inline constexpr int kAnchorKeepSize = 0x10;
inline constexpr int kAnchorProportional = 0x20;
inline constexpr int kAnchorInvertWhole = 0x40;
// The word of a side that stands at `coordinate` whatever the control's
// remembered rectangle, with further bits (a factor, proportional).
constexpr int AnchorAt(int coordinate, int bits = 0) {
  return static_cast<int>(static_cast<uint32_t>(coordinate) << 8) | kAnchorAbsolute | bits;
}

// The four words of a control, in the order of the sides.
struct AnchorWords {
  int left = 0, right = 0, top = 0, bottom = 0;
};
// The words of the edge anchoring of uiseam/anchoring.h: with `right` the
// right edge follows the parent's width, and the left edge too unless
// `left` holds the control's left edge in place (it stretches); likewise
// `bottom` and `top`.
AnchorWords AnchorWordsOf(bool top, bool bottom, bool left, bool right);

class ControlAnchorMap {
 public:
  // The parent's window size now, as a rectangle at (0, 0).
  void SetReference(const bvui::Window& parent);
  void SetReference(const RECT& parentWindow);
  const RECT& ReferenceRect() const { return referenceRect; }

  // Remembers the control's rectangle in its parent's client coordinates,
  // when it and its parent exist and it is not remembered yet.
  void Remember(const bvui::Window& control);
  // Remembers `rect` under a nonzero key not remembered yet.
  void Remember(uint32_t key, const RECT& rect);
  bool Lookup(uint32_t key, RECT& rect) const;
  // Forgets every control (a host that makes its controls again).
  void Clear() { rects.clear(); }

  // The rectangle of the control `key` for the parent's size now (a rect
  // at (0, 0)): `current` is remembered first when the key is new. Key 0
  // gives `current`.
  RECT CalcRect(const RECT& parentNow, uint32_t key, const RECT& current, int left, int right, int top,
                int bottom);
  RECT CalcRect(const bvui::Window* parent, HWND control, const RECT& current, int left, int right, int top,
                int bottom);
  // Moves and sizes the control where its words put it for its parent's
  // size now, when that differs from where it is.
  void Anchor(bvui::Window& control, int left, int right, int top, int bottom);
  void Anchor(bvui::Window& control, const AnchorWords& words) {
    Anchor(control, words.left, words.right, words.top, words.bottom);
  }
  void AnchorDlgItem(bvui::Window& parent, uint32_t id, int left, int right, int top, int bottom);
  // The same for a control seen through uiseam's interface, remembered
  // under `key`, in a parent of size `parentNow`.
  void Anchor(AnchoredControl& control, uint32_t key, const RECT& parentNow, int left, int right, int top,
              int bottom);

  // The rectangle that `remembered` takes in a parent of size `parentNow`.
  RECT CalcAnchoredRect(const RECT& remembered, const RECT& parentNow, int left, int right, int top,
                        int bottom) const;

 private:
  std::unordered_map<uint32_t, RECT> rects;
  RECT referenceRect{};
};

}  // namespace bvctl
