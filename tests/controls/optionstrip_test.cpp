// The bit-option strip: its cells and value as the program sets and reads
// them, its geometry, and what a user's clicks, drags and keys do to it and
// tell its parent.
#include "controls/optionstrip.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "controls/strip_parent.h"
#include "platform/sys/keyboard.h"
#include "ui/uitest.h"
#include "ui/win/dialog.h"

namespace {

using bvctl::COptionStrip;
// The hex literals in the cases below are written for kSelected being 1 and kEnabled being 2: 0x33
// is two cells that are both selected and enabled, and 0x12 is the state 0x10 with the enabled bit
// added. Changing either constant breaks those expectations.
constexpr int kSel = COptionStrip::kSelected;
constexpr int kEn = COptionStrip::kEnabled;

// Goes through BitOfCell() because a cell's index and its bit number differ when the range counts
// down: cell 2 of a range of -3 is bit -2.
std::vector<int> States(const COptionStrip& strip) {
  std::vector<int> states;
  for (int i = 0; i < strip.CellCount(); ++i) states.push_back(strip.GetCellState(strip.BitOfCell(i)));
  return states;
}

// The program's side, without a window: each case sets the strip up and
// reads one value back.
struct ValueCase {
  std::string name;
  std::function<void(COptionStrip&)> act;
  // Returns one int, so a case that checks several cells packs their states into separate digits
  // or bytes of it.
  std::function<int(const COptionStrip&)> read;
  int expected;
};

// The strips here have no window. Range, states and radio mode must therefore work before
// CreateStrip() is called, or without it.
TEST(OptionStripValues, SetAndReadBack) {
  const auto value = [](const COptionStrip& s) { return s.GetValue(); };
  const std::vector<ValueCase> cases = {
      {"bits of a value", [](COptionStrip& s) { s.SetRange(8, 1, kEn), s.SetBits(0, 8, kSel, 0xA5); }, value,
       0xA5},
      {"a read stops at the strip's end",
       [](COptionStrip& s) { s.SetRange(8, 1, kEn), s.SetBits(0, 8, kSel, 0xA5); },
       [](const COptionStrip& s) { return s.GetBits(4, 8); }, 0xA},
      {"a read from below the strip counts the cells met",
       [](COptionStrip& s) { s.SetRange(8, 1, kEn), s.SetValue(kSel, 0xA5); },
       [](const COptionStrip& s) { return s.GetBits(-2, 4); }, 0x1},
      {"a write from inside the strip",
       [](COptionStrip& s) { s.SetRange(8, 1, kEn), s.SetBits(4, 4, kSel, 0x5); }, value, 0x50},
      {"a write of no bits", [](COptionStrip& s) { s.SetRange(8, 1, kEn), s.SetBits(0, 0, kSel, 0xFF); },
       value, 0},
      {"a smaller range keeps the low bits",
       [](COptionStrip& s) { s.SetRange(8, 1, kEn), s.SetValue(kSel, 0xA5), s.SetRange(4, 1, kEn); }, value,
       0x5},
      {"a larger range gives new cells the initial state",
       [](COptionStrip& s) { s.SetRange(4, 1, kEn), s.SetValue(kSel, 0xF), s.SetRange(8, 1, kEn | kSel); },
       value, 0xFF},
      {"an empty range", [](COptionStrip& s) { s.SetRange(8, 1, kSel), s.SetRange(0, 1, kSel); }, value, 0},
      {"the enabled bits are set as a mask",
       [](COptionStrip& s) { s.SetRange(4, 1, 0x10), s.SetValue(kEn, 0x6); },
       [](const COptionStrip& s) {
         // One byte per cell, bit 0 in the highest byte. The mask 0x6 adds the enabled bit to
         // cells 1 and 2 and leaves the initial 0x10 alone, so the bytes are 10, 12, 12, 10.
         int packed = 0;
         for (int i = 0; i < 4; ++i) packed = packed << 8 | s.GetCellState(i);
         return packed;
       },
       0x10121210},
      {"a count down from 0", [](COptionStrip& s) { s.SetRange(-4, 1, kEn), s.SetBits(0, 4, kSel, 0x6); },
       [](const COptionStrip& s) {
         // A count of -4 gives bits 0 to -3, and a value's bits run the same way: 0x6 selects bits
         // -1 and -2. Both read 3, which makes 0x33. Bit 1 is outside the range and reads 0, so
         // the third digit stays empty.
         return s.GetCellState(-1) | s.GetCellState(-2) << 4 | s.GetCellState(1) << 8;
       },
       0x33},
      {"the label step follows the count's sign", [](COptionStrip& s) { s.SetRange(-4, 2, kEn); },
       [](const COptionStrip& s) { return s.LabelStep(); }, -2},
      {"a cell set and cleared by its state",
       [](COptionStrip& s) {
         // SetCellState() takes over the selected bit alone: after 0x7 is written, bit 5 reads
         // 0x3, its enabled bit kept and 0x4 dropped. Bit 3 is selected and cleared again, which
         // leaves the value 0x20, or 0x2000 once shifted.
         s.SetRange(8, 1, kEn), s.SetCellState(3, kSel), s.SetCellState(5, 0x7), s.SetCellState(3, 0);
       },
       [](const COptionStrip& s) { return s.GetValue() << 8 | s.GetCellState(5); }, 0x2000 | kEn | kSel},
      {"a bit outside the strip", [](COptionStrip& s) { s.SetRange(8, 1, kEn), s.SetCellState(8, kSel); },
       [](const COptionStrip& s) { return s.GetValue() + s.GetCellState(8) + s.GetCellState(-1); }, 0},
      {"radio: only the lowest bit of a value",
       [](COptionStrip& s) { s.SetRange(8, 1, kEn), s.SetRadioMode(true), s.SetBits(0, 8, kSel, 0x0C); },
       value, 0x4},
      {"radio: a value of 0 changes nothing",
       [](COptionStrip& s) {
         // A value of 0 names no cell to select, and radio mode does not give up its selection for
         // it, so bit 4 stays on.
         s.SetRange(8, 1, kEn), s.SetRadioMode(true), s.SetValue(kSel, 0x10), s.SetValue(kSel, 0);
       },
       value, 0x10},
      {"radio: a value of 0 still sets the other mask bits",
       [](COptionStrip& s) { s.SetRange(4, 1, kEn | kSel), s.SetRadioMode(true), s.SetValue(kSel | kEn, 0); },
       [](const COptionStrip& s) { return s.GetCellState(0) | s.GetCellState(3) << 4; }, kSel},
      {"radio: a write from inside the strip selects the bit it names",
       [](COptionStrip& s) {
         // The value's bits count from the first bit written: 0x2 written from bit 4 means bit 5,
         // so 0x20. Bit 0 lies outside the written cells but is still deselected, as radio mode
         // allows one selection in the whole strip.
         s.SetRange(8, 1, kEn), s.SetRadioMode(true), s.SetValue(kSel, 1), s.SetBits(4, 4, kSel, 0x2);
       },
       value, 0x20},
      {"radio: a write inside the strip leaves the enabled bits outside it",
       [](COptionStrip& s) { s.SetRange(8, 1, kEn), s.SetRadioMode(true), s.SetBits(4, 4, kSel | kEn, 0x1); },
       [](const COptionStrip& s) {
         // One hex digit per cell, for bits 0, 4 and 5; the expected number is 0x230. Bit 0 is
         // outside the write and keeps its enabled bit, while bit 5 is inside with a 0 in the
         // value and loses it.
         return s.GetCellState(0) << 8 | s.GetCellState(4) << 4 | s.GetCellState(5);
       },
       kEn << 8 | (kSel | kEn) << 4},
      {"radio mode switched on keeps the lowest bit",
       [](COptionStrip& s) { s.SetRange(8, 1, kEn), s.SetValue(kSel, 0xA4), s.SetRadioMode(true); }, value,
       0x4},
      {"radio: a selected cell stays selected",
       [](COptionStrip& s) {
         // Clearing the selected cell would leave radio mode with no selection, so the second call
         // has no effect.
         s.SetRange(8, 1, kEn), s.SetRadioMode(true), s.SetCellState(2, kSel), s.SetCellState(2, 0);
       },
       value, 0x4},
      {"radio: selecting a cell deselects the one before",
       [](COptionStrip& s) {
         // Without the deselection the value would be 0x44 instead of 0x40.
         s.SetRange(8, 1, kEn), s.SetRadioMode(true), s.SetCellState(2, kSel), s.SetCellState(6, kSel);
       },
       value, 0x40},
  };
  for (const ValueCase& c : cases) {
    // A fresh strip per case, so that no range, value or radio mode carries over to the next.
    COptionStrip strip;
    c.act(strip);
    EXPECT_EQ(c.read(strip), c.expected) << c.name;
  }
}

TEST(OptionStripValues, ANewRangeKeepsTheStatesOfItsBits) {
  COptionStrip strip;
  strip.SetRange(8, 1, kEn);
  EXPECT_EQ(strip.CellCount(), 8);
  EXPECT_EQ(States(strip), std::vector<int>(8, kEn));
  strip.SetCellState(1, kSel);
  strip.SetCellState(6, kSel);
  // 0x40 is neither the selected nor the enabled bit. It stands for state bits the program keeps
  // for itself, which must survive a change of range as well.
  strip.SetBits(3, 1, 0x40, 1);
  // Bits 0 to 3 are in both ranges and keep their states, so the initial state passed here is not
  // used. The selected bit 6 is dropped.
  strip.SetRange(4, 1, kEn);
  EXPECT_EQ(States(strip), (std::vector<int>{kEn, kEn | kSel, kEn, kEn | 0x40}));
  // Counted the other way only bit 0 is in both ranges.
  strip.SetRange(-3, 1, 0);
  // Bits -1 and -2 take the initial state 0. Had the states been carried over by cell index, cell
  // 1 would still read enabled and selected from the old bit 1.
  EXPECT_EQ(States(strip), (std::vector<int>{kEn, 0, 0}));
  EXPECT_EQ(strip.BitOfCell(2), -2);
}

// Gives each test a parent window that records the notices it gets, and a strip that is not yet
// created. Most tests create the strip with Make(); others make strips of their own on the same
// parent.
class OptionStripTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    uitest::UiTest::SetUp();
    // A fatal failure in SetUp() keeps the test body from running, so the tests can rely on the
    // parent window.
    ASSERT_TRUE(parent.Make());
  }
  // A strip of `count` cells at `rect`; no labels unless asked.
  COptionStrip& Make(const RECT& rect, int count, int step = 0, int state = kEn) {
    // The id 77 is the one Notices() expects in each note. EXPECT is used because ASSERT needs a
    // function that returns void.
    EXPECT_TRUE(strip.CreateStrip(parent, 77, rect));
    strip.SetRange(count, step, state);
    return strip;
  }
  // The middle of the cell at a display position.
  POINT Centre(int position) const {
    const RECT r = strip.GetCellRect(position);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // Counts the notes since the last clearing, checks that each is a click from this strip, and
  // empties the list. Two calls in one test thus count separate stretches of it.
  size_t Notices() {
    size_t n = 0;
    for (const auto& note : parent.Posted()) {
      EXPECT_EQ(note, (striptest::Parent::Note{77, BN_CLICKED, strip.GetSafeHwnd()}));
      ++n;
    }
    parent.notes.clear();
    return n;
  }

  // Declared before the strip so that it is destroyed after it.
  striptest::Parent parent;
  COptionStrip strip;
};

TEST_F(OptionStripTest, CellRectanglesInRowsAndColumns) {
  struct Case {
    std::string name;
    RECT client;
    int count, step;
    int position;
    // Filled in from the label space when negative: -1 the label height,
    // -2 the label width.
    RECT expected;
  };
  COptionStrip probe;
  ASSERT_TRUE(probe.CreateStrip(parent, 1, {0, 0, 10, 10}));
  // The label size is read from a live strip, so the expected rectangles hold whatever size the
  // labels have.
  const int lh = probe.LabelHeight(), lw = probe.LabelWidth();
  // The client length is divided by the count, and the square's side is limited by that slot, by
  // the room beside the labels and by 14. In the first case 80 / 8 = 10, so position 3 starts at
  // 30. In the second the slot is 320 / 8 = 40 and the square shrinks to 14, keeping its bottom
  // left corner: 80 to 94 across, 26 to 40 down. The column of five keeps the same corner, hence
  // 186 to 200.
  const std::vector<Case> cases = {
      {"a row of small squares at the bottom", {0, 0, 80, 40}, 8, 0, 3, {30, 30, 40, 40}},
      {"a row's large squares shrink to 14", {0, 0, 320, 40}, 8, 0, 2, {80, 26, 94, 40}},
      {"a row's squares under the labels", {0, 0, 160, lh + 10}, 8, 1, 1, {20, lh, 30, lh + 10}},
      {"a column's squares at the left", {0, 0, 10, 80}, 8, 0, 2, {0, 20, 10, 30}},
      {"a column's large squares shrink to 14", {0, 0, 40, 200}, 5, 0, 4, {0, 186, 14, 200}},
      {"a column's squares beside the labels", {0, 0, lw + 8, 160}, 8, 1, 3, {0, 60, 8, 68}},
  };
  for (const Case& c : cases) {
    COptionStrip s;
    ASSERT_TRUE(s.CreateStrip(parent, 2, c.client));
    s.SetRange(c.count, c.step, kEn);
    EXPECT_EQ(s.GetCellRect(c.position), c.expected) << c.name;
  }
  COptionStrip empty;
  ASSERT_TRUE(empty.CreateStrip(parent, 3, {0, 0, 80, 40}));
  EXPECT_EQ(empty.GetCellRect(0), RECT{}) << "no cells";
  // In an eight-cell strip of this size the point would lie in cell 0.
  EXPECT_EQ(empty.HitTestCell({5, 35}), -1);
}

TEST_F(OptionStripTest, HitTestFindsCellsByDisplayPosition) {
  Make({0, 0, 80, 40}, 8);
  EXPECT_EQ(strip.HitTestCell({35, 35}), 3);
  EXPECT_EQ(strip.HitTestCell({35, 5}), -1) << "above the cell";
  EXPECT_EQ(strip.HitTestCell({-1, 35}), -1);
  // The right edge is exclusive: x = 79 is the last pixel of an 80 pixel strip.
  EXPECT_EQ(strip.HitTestCell({80, 35}), -1);
  strip.SetReversed();
  // GetCellRect() takes a display position, but HitTestCell() returns the cell's number. Reversed,
  // the two differ: x = 5 is position 0 and cell 7, x = 75 is position 7 and cell 0.
  EXPECT_EQ(strip.HitTestCell({5, 35}), 7) << "the leftmost cell is the highest bit";
  EXPECT_EQ(strip.HitTestCell({75, 35}), 0);
}

// What a user's mouse does, on a row of eight cells 20 pixels apart.
TEST_F(OptionStripTest, ClicksAndDragsToggleCells) {
  struct Step {
    enum Kind { kPress, kMove, kRelease, kDisable } kind;
    int position;  // -1: between cells; -2: outside the strip
    // Held for this step alone, so a drag with control sets it on each of its steps.
    bool control = false;
  };
  struct Case {
    std::string name;
    std::function<void(COptionStrip&)> setUp;
    std::vector<Step> steps;
    int value;
    // Whether at least one notice came; the number is not checked.
    bool notified;
  };
  using S = Step;
  const auto none = [](COptionStrip&) {};
  // Two traces: a plain drag over cells 0 to 3 starting from 0x2 flips all four, giving 0x2 ^ 0xF
  // = 0xD. With control the first cell decides: bit 0 of 0x5 is on, so the drag clears whatever it
  // enters and ends at 0, where flipping would have given 0xA.
  const std::vector<Case> cases = {
      {"a click toggles on release", none, {{S::kPress, 2}, {S::kRelease, 2}}, 0x4, true},
      {"a click on a selected cell clears it",
       [](COptionStrip& s) { s.SetValue(kSel, 0x4); },
       {{S::kPress, 2}, {S::kRelease, 2}},
       0,
       true},
      {"a press that moves within its cell toggles once",
       none,
       {{S::kPress, 2}, {S::kMove, 2}, {S::kMove, 2}, {S::kRelease, 2}},
       0x4,
       true},
      {"a drag toggles every cell it enters",
       [](COptionStrip& s) { s.SetValue(kSel, 0x2); },
       {{S::kPress, 0}, {S::kMove, 0}, {S::kMove, 1}, {S::kMove, 2}, {S::kMove, 3}, {S::kRelease, 3}},
       0xD,
       true},
      {"a cell re-entered is toggled again",
       none,
       {{S::kPress, 0}, {S::kMove, 0}, {S::kMove, -1}, {S::kMove, 0}, {S::kRelease, 0}},
       0,
       true},
      {"with control a drag paints the inverse of the first cell",
       [](COptionStrip& s) { s.SetValue(kSel, 0x5); },
       {{S::kPress, 0, true},
        {S::kMove, 0, true},
        {S::kMove, 1, true},
        {S::kMove, 2, true},
        {S::kMove, 3, true},
        {S::kRelease, 3, true}},
       0,
       true},
      {"leaving the strip ends the drag",
       none,
       {{S::kPress, 0}, {S::kMove, 0}, {S::kMove, -2}, {S::kMove, 1}, {S::kRelease, 1}},
       0x1,
       true},
      {"a release between cells toggles nothing", none, {{S::kPress, 1}, {S::kRelease, -1}}, 0, false},
      {"a cell without the enabled bit ignores the mouse",
       [](COptionStrip& s) { s.SetBits(2, 1, kEn, 0); },
       {{S::kPress, 2},
        {S::kRelease, 2},
        {S::kPress, 1},
        {S::kMove, 1},
        {S::kMove, 2},
        {S::kMove, 3},
        {S::kRelease, 3}},
       0xA,
       true},
      {"a disabled strip ignores presses",
       [](COptionStrip& s) { s.EnableStrip(false); },
       {{S::kPress, 2}, {S::kRelease, 2}},
       0,
       false},
      {"disabling the strip ends a press",
       [](COptionStrip& s) { s.SetValue(kSel, 0x1); },
       {{S::kPress, 2}, {S::kDisable, 0}, {S::kRelease, 2}},
       0x1,
       false},
      {"reversed, the leftmost cell is the highest bit",
       [](COptionStrip& s) { s.SetReversed(); },
       {{S::kPress, 0}, {S::kRelease, 0}},
       0x80,
       true},
      {"radio: a click moves the selection",
       [](COptionStrip& s) { s.SetRadioMode(true), s.SetValue(kSel, 0x8); },
       {{S::kPress, 5}, {S::kRelease, 5}},
       0x20,
       true},
      {"radio: the selected cell is not cleared by a click",
       [](COptionStrip& s) { s.SetRadioMode(true), s.SetValue(kSel, 0x8); },
       {{S::kPress, 3}, {S::kRelease, 3}},
       0x8,
       false},
  };
  for (const Case& c : cases) {
    COptionStrip s;
    // 160 pixels for eight cells make slots of 20 with squares of 14, which leaves gaps of 6
    // pixels for the steps between cells.
    ASSERT_TRUE(s.CreateStrip(parent, 77, {10, 10, 170, 30}));
    s.SetRange(8, 0, kEn);
    c.setUp(s);
    parent.Posted();
    // Cleared after the case's setup, so notices from it cannot pass for ones caused by the mouse.
    parent.notes.clear();
    for (const Step& step : c.steps) {
      // The starting value lies outside the strip and serves position -2.
      POINT p{-30, -30};
      if (step.position >= 0) {
        const RECT r = s.GetCellRect(step.position);
        p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      } else if (step.position == -1) {
        // Cell 1 spans x 20 to 34 and cell 2 starts at 40, so x = 36 is in the gap, at a height
        // where the squares are.
        p = {s.GetCellRect(1).right + 2, s.GetCellRect(1).bottom - 2};
      }
      const Qt::KeyboardModifiers mods = step.control ? Qt::ControlModifier : Qt::NoModifier;
      if (step.kind == S::kPress) striptest::Press(s, p, mods);
      if (step.kind == S::kMove) striptest::Move(s, p, mods);
      if (step.kind == S::kRelease) striptest::Release(s, p, mods);
      // The window disabled, its release comes only from the program.
      if (step.kind == S::kDisable) s.EnableStrip(false);
    }
    EXPECT_EQ(s.GetValue(), c.value) << c.name;
    // Holds for the drags cut short by leaving or disabling the strip too: no case may leave it
    // tracking.
    EXPECT_FALSE(s.IsTracking()) << c.name;
    const auto& notes = parent.Posted();
    EXPECT_EQ(!notes.empty(), c.notified) << c.name;
    for (const auto& note : notes)
      EXPECT_EQ(note, (striptest::Parent::Note{77, BN_CLICKED, s.GetSafeHwnd()})) << c.name;
    parent.notes.clear();
  }
}

TEST_F(OptionStripTest, KeysMoveTheFocusCellAndSpaceToggles) {
  Make({10, 10, 170, 30}, 8);
  striptest::Press(strip, Centre(1));
  striptest::Release(strip, Centre(1));
  EXPECT_EQ(strip.GetValue(), 0x2);
  EXPECT_TRUE(uitest::RunUntil([&] { return strip.HasFocus(); }, 2000))
      << "a click gives the strip the focus";
  EXPECT_EQ(strip.FocusCell(), 1);
  // Drops the click's notice, so that the next count covers the keys alone.
  Notices();
  striptest::Key(strip, Qt::Key_Right);
  striptest::Key(strip, Qt::Key_Right);
  striptest::Key(strip, Qt::Key_Space);
  EXPECT_EQ(strip.FocusCell(), 3);
  EXPECT_EQ(strip.GetValue(), 0xA);
  // Moving the focus cell sends nothing; the one notice is for the space key, which turned 0x2
  // into 0xA.
  EXPECT_EQ(Notices(), 1u);
  striptest::Key(strip, Qt::Key_End);
  striptest::Key(strip, Qt::Key_Right);
  EXPECT_EQ(strip.FocusCell(), 7) << "the focus stops at the last cell";
  striptest::Key(strip, Qt::Key_Home);
  striptest::Key(strip, Qt::Key_Left);
  EXPECT_EQ(strip.FocusCell(), 0);
  striptest::Key(strip, Qt::Key_Space);
  EXPECT_EQ(strip.GetValue(), 0xB);
  // Reversed, the keys go by what the user sees: Home is the highest bit.
  strip.SetReversed();
  striptest::Key(strip, Qt::Key_Home);
  EXPECT_EQ(strip.FocusCell(), 7);
  // Right moves to the next cell on screen, which in a reversed strip is the next lower bit.
  striptest::Key(strip, Qt::Key_Right);
  EXPECT_EQ(strip.FocusCell(), 6);
  // A cell without the enabled bit, or a disabled strip, keeps its state.
  strip.SetBits(6, 1, kEn, 0);
  striptest::Key(strip, Qt::Key_Space);
  EXPECT_EQ(strip.GetValue(), 0xB);
  // Gives the cell its enabled bit back, so that the disabled strip is the one reason left for the
  // next space to be ignored.
  strip.SetBits(6, 1, kEn, 1);
  strip.EnableStrip(false);
  // Sent straight to the window, because Qt does not deliver key events to a disabled widget.
  strip.SendMessage(WM_KEYDOWN, VK_SPACE);
  EXPECT_EQ(strip.GetValue(), 0xB);
  // The one notice is from the space on cell 0. The two ignored spaces and the program's own
  // SetBits() calls add none.
  EXPECT_EQ(Notices(), 1u);
}

// The darkest pixel of each cell's label as the strip paints it: the labels
// of cells the user cannot toggle are grey.
TEST_F(OptionStripTest, LabelsAreGreyWhereTheUserCannotToggle) {
  COptionStrip probe;
  ASSERT_TRUE(probe.CreateStrip(parent, 1, {0, 0, 10, 10}));
  Make({0, 0, 240, probe.LabelHeight() + 16}, 8, 1);
  strip.SetBits(3, 1, kEn, 0);
  // Grabs the widget anew on each call, so a call after EnableStrip() sees the new painting.
  // Darkness is the sum of the three colour channels, from 765 for white down to 0.
  const auto darkest = [&](int position) {
    const QImage shot = strip.Widget()->grab().toImage();
    const RECT cell = strip.GetCellRect(position);
    int least = 255 * 3;
    // Scans the area above the square, where the labels are. Slots are 240 / 8 = 30 pixels wide
    // and 14 + 8 = 22 stays inside one, so a neighbour's label is not measured.
    for (int y = 0; y < cell.top - 2; ++y)
      for (int x = cell.left; x < cell.right + 8 && x < shot.width(); ++x) {
        const QRgb p = shot.pixel(x, y);
        least = std::min(least, qRed(p) + qGreen(p) + qBlue(p));
      }
    return least;
  };
  const int enabled = darkest(2), withoutBit = darkest(3);
  EXPECT_LT(enabled, withoutBit) << "the label of a cell without the enabled bit is grey";
  strip.EnableStrip(false);
  EXPECT_EQ(darkest(2), withoutBit) << "a disabled strip's labels are all grey";
}

TEST_F(OptionStripTest, ReplacesItsPlaceholder) {
  bvui::Window placeholder;
  ASSERT_TRUE(placeholder.Create(&parent, {20, 30, 180, 50}, 55));
  ASSERT_TRUE(strip.ReplaceControl(parent, 56, &placeholder));
  EXPECT_EQ(strip.GetWindowRect(), (RECT{20, 30, 180, 50}));
  // The strip takes the id passed in, not the placeholder's 55.
  EXPECT_EQ(strip.GetDlgCtrlID(), 56u);
  EXPECT_FALSE(placeholder.IsWindowVisible());
  EXPECT_TRUE(strip.IsWindowVisible());
  EXPECT_EQ(parent.GetDlgItem(56), &strip);
  COptionStrip none;
  EXPECT_FALSE(none.ReplaceControl(parent, 57, nullptr));
}

TEST_F(OptionStripTest, InADialogTheTabKeyReachesItWhereItsPlaceholderWas) {
  bvsys::ResDialog t{240, 120, 0, 9, "Sans", "Bits", {}};
  // The static control stands between the edit field and the button, and the strip must take over
  // that place in the tab order. The positions of the three in this list matter to the test.
  t.controls.push_back({10, bvsys::ResControlKind::kEdit, 10, 10, 100, 20, 0, ""});
  t.controls.push_back({20, bvsys::ResControlKind::kStatic, 10, 40, 160, 20, 0, ""});
  t.controls.push_back({30, bvsys::ResControlKind::kButton, 10, 70, 60, 24, 0, "OK"});
  bvui::Dialog dialog;
  dialog.SetTemplate(t);
  ASSERT_TRUE(dialog.CreateModeless());
  dialog.SetForegroundWindow();
  uitest::RunUntil([&] { return dialog.Widget()->isActiveWindow(); }, 2000);
  // The strip gets an id of its own, 21, while the placeholder is looked up by 20.
  ASSERT_TRUE(strip.ReplaceControl(dialog, 21, dialog.Control(20)));
  strip.SetRange(8, 1, kEn);
  bvui::Window* edit = dialog.Control(10);
  ASSERT_NE(edit, nullptr);
  edit->SetFocus();
  ASSERT_TRUE(uitest::RunUntil([&] { return edit->HasFocus(); }, 2000));
  striptest::Key(*edit, Qt::Key_Tab);
  EXPECT_TRUE(uitest::RunUntil([&] { return strip.HasFocus(); }, 2000)) << "the strip follows the edit field";
  striptest::Key(strip, Qt::Key_Space);
  // No cell was clicked, so space acts on cell 0, where the focus cell starts.
  EXPECT_EQ(strip.GetValue(), 0x1);
  striptest::Key(strip, Qt::Key_Tab);
  EXPECT_TRUE(uitest::RunUntil([&] { return dialog.Control(30)->HasFocus(); }, 2000))
      << "the button follows the strip";
  dialog.DestroyWindow();
}

}  // namespace
