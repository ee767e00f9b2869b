// The bit-option strip: a row (or a column) of small check boxes, one per
// bit of an integer, each labelled with its bit number every `labelStep`
// cells. A dialog puts it in place of a placeholder control, sets how many
// bits it shows, loads a value and reads it back after the user toggled
// bits by clicking, by dragging across cells, or with the keyboard.
//
// Cells and bit numbers: cell i carries bit number firstBit + i, or
// firstBit - i when the range was set with a negative count. A cell's state
// holds kSelected (the bit's value) and kEnabled (the user may toggle it, and
// it is drawn enabled); other state bits are kept as given. Reversed, the
// cells are shown from the last to the first (cell 0 at the right or bottom
// end, as a number is written in base 2).
//
// The mouse: a click toggles the cell on release; a drag toggles every
// enabled cell it enters (again when re-entered after leaving it); with the
// control key held, a drag paints every cell it enters with the inverse of
// the first cell's state. Leaving the strip ends the drag. The keyboard: the
// arrow keys move the focus cell by display position, Home and End go to
// the ends, Space toggles the focus cell.
//
// In radio mode exactly one cell stays selected once one is: selecting a
// cell deselects the one before, and a selected cell is never deselected by
// the user or by SetCellState.
//
// Each change the user makes is told to the parent with WM_COMMAND
// (BN_CLICKED, the strip's id, its handle in lparam), posted; the parent
// reads the new value with GetValue.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/gdi/gdi.h"
#include "ui/win/messagemap.h"
#include "ui/win/window.h"

namespace bvctl {

class COptionStrip : public bvui::Window {
  BV_DECLARE_MESSAGE_MAP()

 public:
  static constexpr int kSelected = 0x1;
  static constexpr int kEnabled = 0x2;
  // The largest cell drawn, in pixels each way.
  static constexpr int kMaxCellSize = 14;

  COptionStrip();
  ~COptionStrip() override;

  // Makes the strip at the placeholder's rectangle, right after it among
  // its siblings, and hides the placeholder.
  bool ReplaceControl(bvui::Window& dialog, uint32_t id, bvui::Window* placeholder);
  // Makes the strip as a child of `parent` at `rect` with the control id.
  bool CreateStrip(bvui::Window& parent, uint32_t id, const RECT& rect);

  // |count| cells, each `initialState`, cells whose bit numbers the old
  // range had keeping their states; bit numbers count down from 0 for a
  // negative count. A label every |step| cells (0: none, and no space kept
  // for labels).
  void SetRange(int count, int step, int initialState);
  // The `mask` bits of the cells from bit number `startBit`, `count` of
  // them in the strip's direction: a cell gets the mask bits set when its
  // value bit (bit i of `value` for the i-th cell met, i modulo 32) is 1 and
  // cleared otherwise.
  void SetBits(int startBit, int count, int mask, int value);
  void SetValue(int mask, int value);
  // The selected bits of `count` cells from `startBit`: the i-th cell met
  // gives bit i (modulo 32).
  int GetBits(int startBit, int count) const;
  int GetValue() const;
  // The state of the cell with bit number `bit` (0: no such cell).
  int GetCellState(int bit) const;
  // Sets the cell's selected bit from bit 0 of `state`, the radio rule
  // applying; the other state bits stay.
  void SetCellState(int bit, int state);
  void EnableStrip(bool on);
  void SetReversed();
  void SetRadioMode(bool on);
  // The cell under a client point, or -1.
  int HitTestCell(POINT point) const;
  // The rectangle of the cell at a display position (empty without cells).
  RECT GetCellRect(int position) const;

  int CellCount() const { return cellCount; }
  int FirstBit() const { return firstBit; }
  int LabelStep() const { return labelStep; }
  bool IsReversed() const { return reversed; }
  bool IsRadioMode() const { return radioMode; }
  bool IsStripEnabled() const { return stripEnabled; }
  bool IsTracking() const { return tracking; }
  int LabelWidth() const { return labelWidth; }
  int LabelHeight() const { return labelHeight; }
  // The bit number of cell `index`.
  int BitOfCell(int index) const { return signedCount < 0 ? firstBit - index : firstBit + index; }
  // The cell that the keyboard acts on.
  int FocusCell() const { return focusCell; }
  // The cell shown at a display position and the other way round.
  int CellAtPosition(int position) const { return reversed ? cellCount - 1 - position : position; }

 protected:
  LRESULT OnPaint(WPARAM, LPARAM);
  LRESULT OnMouseMove(WPARAM, LPARAM);
  LRESULT OnLButtonDown(WPARAM, LPARAM);
  LRESULT OnLButtonUp(WPARAM, LPARAM);
  LRESULT OnSize(WPARAM, LPARAM);
  LRESULT OnKeyDown(WPARAM, LPARAM);
  LRESULT OnFocus(WPARAM, LPARAM);

 private:
  // The index of the cell with bit number `bit`, or -1.
  int CellOfBit(int bit) const;
  // The cells a walk of `count` bit numbers from `startBit` meets: from
  // cell `first`, `cells` of them in index order.
  void WalkRange(int startBit, int count, int& first, int& cells) const;
  // Sets or clears a cell's selected bit under the radio rule; true when a
  // state changed.
  bool SelectCell(int index, bool on);
  // A toggle by the user: the cell is set to `on`, and the parent told when
  // that changed something.
  void UserSet(int index, bool on);
  void MeasureLabels();
  void Repaint();

  int hotCell = -1;
  int pressState = 0;
  bool pointerInside = false;
  bool tracking = false;
  bool stripEnabled = true;
  std::vector<int> cells;
  bool reversed = false;
  bool radioMode = false;
  int firstBit = 0;
  int signedCount = 0;
  int labelStep = 1;
  int cellCount = 0;
  bvui::gdi::Font stripFont;
  int labelWidth = 24;
  int labelHeight = 8;
  int focusCell = 0;
};

}  // namespace bvctl
