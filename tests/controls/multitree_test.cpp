// The multi-selection tree: its selection rules, presses, bands, keys and
// collapses as tables of what the parent hears (in order) and of what is
// selected after, on a real window of the toolkit fed real Qt input events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "controls/multitree.h"
#include "support/screenshot.h"
#include "ui/uitest.h"

namespace {

using bvctl::CMultiTree;

// The tree with its shift anchor in reach.
class TestTree : public CMultiTree {
 public:
  using CMultiTree::anchor;
};

// The parent: writes down the notifications, and refuses the selection
// changes of one item when asked.
class Parent : public bvui::Window {
 public:
  // Turns a handle into the text used in the log. It has to be set before the first logged notice
  // arrives, since calling an empty std::function throws.
  std::function<std::string(HTREEITEM)> name;
  std::vector<std::string> log;
  // The item whose selection changes are vetoed. The veto is the answer 1 to the notice that comes
  // before the change.
  HTREEITEM refuse;

  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override {
    if (msg != WM_NOTIFY) return bvui::Window::WindowProc(msg, wparam, lparam);
    const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
    switch (hdr->code) {
      case TVN_SELCHANGINGW:
      case TVN_SELCHANGEDW: {
        // Both notice codes serve two senders here, the multi-selection code and the caret moves
        // of the plain tree control, so the masks have to tell them apart.
        const auto* nm = reinterpret_cast<const NMTREEVIEW*>(hdr);
        // The control's own selection notices carry one item without its
        // state; the caret moves of the tree control carry both with it.
        const bool own = !(nm->itemNew.mask & TVIF_STATE) && !(nm->itemOld.mask & TVIF_STATE);
        // The side that carries the item gives the direction: an item in itemNew is being selected
        // and is logged with "+", one in itemOld is being deselected and is logged with "-".
        const bool inNew = static_cast<bool>(nm->itemNew.hItem);
        const HTREEITEM item = inNew ? nm->itemNew.hItem : nm->itemOld.hItem;
        if (own) {
          EXPECT_EQ(nm->itemNew.mask | nm->itemOld.mask, TVIF_HANDLE | TVIF_PARAM);
        }
        if (hdr->code == TVN_SELCHANGINGW) {
          // Caret moves are logged once, when they are done. Their advance notice is let through
          // without an entry, so a table shows "caret D" with no question before it.
          if (!own) return 0;
          // A leading "?" marks the question before a change. An accepted change reads "?+D, +D",
          // a refused one just "?+D".
          log.push_back(std::string("?") + (inNew ? "+" : "-") + name(item));
          return item == refuse ? 1 : 0;
        }
        if (own)
          log.push_back((inNew ? "+" : "-") + name(item));
        else
          log.push_back("caret " + (nm->itemNew.hItem ? name(nm->itemNew.hItem) : std::string("none")));
        return 0;
      }
      // A click on an item names it; one outside the items (or of the
      // plain tree control) comes as a header alone.
      case NM_CLICK: log.push_back(Click("click", hdr)); return 0;
      case NM_RCLICK: log.push_back(Click("rclick", hdr)); return 0;
      case TVN_BEGINDRAGW:
        log.push_back("drag " + name(reinterpret_cast<const NMTREEVIEW*>(hdr)->itemNew.hItem));
        return 0;
      case TVN_BEGINRDRAGW:
        log.push_back("rdrag " + name(reinterpret_cast<const NMTREEVIEW*>(hdr)->itemNew.hItem));
        return 0;
      case TVN_ITEMEXPANDINGW:
        log.push_back("expanding " + name(reinterpret_cast<const NMTREEVIEW*>(hdr)->itemNew.hItem));
        return 0;
      default: return 0;
    }
  }

 private:
  // The cast is valid only when the notice really is an NMTREEVIEW. For a notice that is a header
  // alone, the item field would be read past its end, so clickOnItem has to be right before the
  // click is made.
  std::string Click(const std::string& what, const NMHDR* hdr) {
    return clickOnItem ? what + " " + name(reinterpret_cast<const NMTREEVIEW*>(hdr)->itemNew.hItem) : what;
  }

 public:
  // Set this to false before clicking outside the items or with multi-selection off, where the
  // click notice carries no item.
  bool clickOnItem = true;
};

// A tree of nine items, A and C (and C1) open:
//   A: A1 A2;  B;  C: C1: C1a;  D;  E
class MultiTreeTest : public uitest::UiTest {
 public:
  void SetUp() override {
    uitest::UiTest::SetUp();
    // Set before the windows exist, because filling and opening the tree can already send notices
    // that need a name.
    parent.name = [this](HTREEITEM h) { return Name(h); };
    ASSERT_TRUE(parent.Create(nullptr, {0, 0, 320, 400}));
    ASSERT_TRUE(tree.CreateEx(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, &parent,
                              {0, 0, 320, 400}, 100));
    Add("A", TVI_ROOT);
    Add("A1", items["A"]);
    Add("A2", items["A"]);
    Add("B", TVI_ROOT);
    Add("C", TVI_ROOT);
    Add("C1", items["C"]);
    Add("C1a", items["C1"]);
    Add("D", TVI_ROOT);
    Add("E", TVI_ROOT);
    // With these three open, the visible order is A, A1, A2, B, C, C1, C1a, D, E. The range, band
    // and key tables all count on this order.
    for (const char* open : {"A", "C", "C1"}) tree.Expand(items[open], TVE_EXPAND);
    parent.ShowWindow(SW_SHOW);
    // Drops whatever building the tree has logged, so that a test starts with an empty log.
    parent.log.clear();
  }

  void Add(const std::string& name, HTREEITEM under) {
    // Widens the name one char at a time, which is enough for the ASCII names used here. The
    // handle is stored under the name for lookups both ways.
    items[name] = tree.InsertItem(std::wstring(name.begin(), name.end()), under);
  }
  // Searches the map by value. A handle that is not in it, such as one whose insertion has not
  // returned yet, comes out as "?".
  std::string Name(HTREEITEM h) const {
    for (const auto& [n, item] : items)
      if (item == h) return n;
    return "?";
  }
  // The selected items in visible order, then "|" and the caret.
  std::string State() const {
    // The walk follows visible rows, so a selected item below a closed parent is missing from the
    // text. With nothing selected the text begins with a blank, as in " | B".
    std::string s;
    for (HTREEITEM h = tree.GetRootItem(); h; h = tree.GetNextVisibleItem(h))
      if (tree.IsSelected(h)) s += (s.empty() ? "" : " ") + Name(h);
    return s + " | " + (tree.GetSelectedItem() ? Name(tree.GetSelectedItem()) : "none");
  }
  std::string Log() const {
    std::string s;
    for (const std::string& entry : parent.log) s += (s.empty() ? "" : ", ") + entry;
    return s;
  }
  // Selects the items directly (no notices) and puts the caret on one.
  void Given(const std::vector<std::string>& selected, const std::string& caret) {
    // The qualified calls go to the base class and pass by the selection rules under test. The
    // caret moves first, because a native caret move also selects its item; the loop below then
    // clears that bit before the wanted ones are set. An empty name leaves the caret where it was,
    // so a test that needs no caret has to remove it itself.
    if (!caret.empty()) tree.bvui::TreeCtrl::SelectItem(items[caret]);
    for (HTREEITEM h = tree.GetRootItem(); h; h = tree.GetNextVisibleItem(h))
      tree.bvui::TreeCtrl::SetItemState(h, 0, TVIS_SELECTED);
    for (const std::string& n : selected)
      tree.bvui::TreeCtrl::SetItemState(items[n], TVIS_SELECTED, TVIS_SELECTED);
    // An anchor left over from an earlier case would change where the next shift-click starts its
    // run.
    tree.anchor = nullptr;
    // Cleared last, since the caret move above has logged notices of its own.
    parent.log.clear();
  }

  POINT On(const std::string& name) const {
    RECT r;
    // The last argument asks for the rectangle of the label rather than the whole row, so the
    // middle point lies on the text. The lookup uses at(), which throws on a misspelt name instead
    // of adding an empty entry.
    EXPECT_TRUE(tree.GetItemRect(items.at(name), &r, true)) << name;
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // Right of an item's label, on its row (where a band starts).
  POINT RightOf(const std::string& name) const {
    RECT r;
    EXPECT_TRUE(tree.GetItemRect(items.at(name), &r, true)) << name;
    // Forty pixels past the label is still on the row but no longer on the item's text, so a press
    // there starts a band.
    return {r.right + 40, (r.top + r.bottom) / 2};
  }
  POINT Below() const {
    RECT r;
    // E is the last row, so a point 20 pixels under its bottom edge is on no item. The tree is
    // tall enough to have such empty space.
    tree.GetItemRect(items.at("E"), &r, false);
    return {60, r.bottom + 20};
  }

  // Real input on the tree's widget.
  static Qt::KeyboardModifiers Mods(WPARAM keys) {
    Qt::KeyboardModifiers m;
    if (keys & MK_SHIFT) m |= Qt::ShiftModifier;
    if (keys & MK_CONTROL) m |= Qt::ControlModifier;
    return m;
  }
  void Mouse(QEvent::Type type, POINT p, bool right, WPARAM keys) {
    const Qt::MouseButton button = right ? Qt::RightButton : Qt::LeftButton;
    const QPointF at(p.x, p.y);
    // Qt wants two things here: the button that changed, and the buttons held after the event.
    // After a release none is held; after a press it is the pressed one.
    QMouseEvent e(type, at, tree.Widget()->mapToGlobal(at), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Mods(keys));
    QApplication::sendEvent(tree.Widget(), &e);
  }
  void Press(POINT p, WPARAM keys = 0, bool right = false) {
    Mouse(QEvent::MouseButtonPress, p, right, keys);
  }
  void Release(POINT p, WPARAM keys = 0, bool right = false) {
    Mouse(QEvent::MouseButtonRelease, p, right, keys);
  }
  void MoveTo(POINT p, WPARAM keys = 0, bool right = false) {
    const Qt::MouseButton button = right ? Qt::RightButton : Qt::LeftButton;
    const QPointF at(p.x, p.y);
    // A move changes no button, so the first button argument is NoButton and the held one goes in
    // the second. Without the held button the move would not look like a drag.
    QMouseEvent e(QEvent::MouseMove, at, tree.Widget()->mapToGlobal(at), Qt::NoButton, button, Mods(keys));
    QApplication::sendEvent(tree.Widget(), &e);
  }
  void Click(POINT p, WPARAM keys = 0, bool right = false) {
    Press(p, keys, right);
    Release(p, keys, right);
  }
  // Sends the press and the release as a pair, so that a key is not left down for the next case.
  void Key(int qtKey, WPARAM keys = 0) {
    QKeyEvent press(QEvent::KeyPress, qtKey, Mods(keys));
    QApplication::sendEvent(tree.Widget(), &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Mods(keys));
    QApplication::sendEvent(tree.Widget(), &release);
  }

  // Declared before the tree so that it is destroyed after it: members go in reverse order, and
  // the tree is a child window of the parent.
  Parent parent;
  TestTree tree;
  std::map<std::string, HTREEITEM> items;
};

// ---- SetItemState: the focus and selected bits ----------------------------------------

struct StateCase {
  const char* what;
  std::vector<std::string> selected;
  std::string caret;
  std::string item;
  // The mask picks the bits to change and the state gives their new values. State 0 with mask S
  // deselects, while state F with mask F leaves the selected bit unmentioned.
  uint32_t state, mask;
  bool result;
  std::string log;
  // The expected text of State() after the call, for example "B D | D" for B and D selected with
  // the caret on D.
  std::string after;
};

TEST_F(MultiTreeTest, SetItemStateKeepsTheSelectionApartFromTheCaret) {
  const uint32_t F = TVIS_FOCUSED, S = TVIS_SELECTED;
  // When the focus moves, the log reads "caret none, caret D": the old caret is taken away first,
  // which lets B keep its selection. The native move then selects D. If selection was asked for
  // too, a bare "+D" reports it, with no question since the bit is already set. If the focus alone
  // was asked for, "?-D, -D" takes the bit back.
  const std::vector<StateCase> cases = {
      {"select an item", {"B"}, "B", "D", S, S, true, "?+D, +D", "B D | B"},
      {"deselect an item", {"B", "D"}, "B", "D", 0, S, true, "?-D, -D", "B | B"},
      {"deselect the caret item", {"B", "D"}, "B", "B", 0, S, true, "?-B, -B", "D | B"},
      {"focus and select: the old caret stays selected",
       {"B"},
       "B",
       "D",
       F | S,
       F | S,
       true,
       "caret none, caret D, +D",
       "B D | D"},
      {"focus alone leaves an unselected item unselected",
       {"B"},
       "B",
       "D",
       F,
       F,
       true,
       "caret none, caret D, ?-D, -D",
       "B | D"},
      {"focus alone on a selected item", {"B", "D"}, "B", "D", F, F, true, "caret none, caret D", "B D | D"},
      {"focus off the caret keeps its selection", {"B"}, "B", "B", 0, F, true, "caret none", "B | none"},
      {"focus off and deselect", {"B"}, "B", "B", 0, F | S, true, "caret none, ?-B, -B", " | none"},
      {"focus off and select an unselected caret",
       {},
       "B",
       "B",
       S,
       F | S,
       true,
       "caret none, ?+B, +B",
       "B | none"},
      {"selecting the caret item again", {"B"}, "B", "B", F | S, F | S, true, "+B", "B | B"},
      {"another bit is set directly", {"B"}, "B", "D", TVIS_BOLD, TVIS_BOLD, true, "", "B | B"},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.what);
    Given(c.selected, c.caret);
    // One tree serves all the cases, so each relies on Given to put the selection and the caret
    // back.
    EXPECT_EQ(tree.SetItemState(items[c.item], c.state, c.mask), c.result);
    EXPECT_EQ(Log(), c.log);
    EXPECT_EQ(State(), c.after);
  }
  // The bold bit shows up neither in the log nor in State(), so the last case is checked here, on
  // the item it changed.
  EXPECT_TRUE(tree.GetItemState(items["D"], TVIS_BOLD));
}

TEST_F(MultiTreeTest, ARefusedChangeLeavesTheSelectedBitAsItWas) {
  const uint32_t F = TVIS_FOCUSED, S = TVIS_SELECTED;
  // A refusal covers the selected bit only. In "move the focus only" the caret still ends on D,
  // and D stays selected because taking its bit back was refused. The call answers false although
  // the caret has moved.
  const std::vector<StateCase> cases = {
      {"select", {"B"}, "B", "D", S, S, false, "?+D", "B | B"},
      {"deselect", {"B", "D"}, "B", "D", 0, S, false, "?-D", "B D | B"},
      // The caret move selects the item natively; the refusal undoes it.
      {"move the focus only", {"B"}, "B", "D", F, F, false, "caret none, caret D, ?-D", "B | D"},
      {"focus off and deselect", {"D"}, "D", "D", 0, F | S, false, "caret none, ?-D", "D | none"},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.what);
    Given(c.selected, c.caret);
    // Set after Given and anew for each case, to the item that the case changes.
    parent.refuse = items[c.item];
    EXPECT_EQ(tree.SetItemState(items[c.item], c.state, c.mask), c.result);
    EXPECT_EQ(Log(), c.log);
    EXPECT_EQ(State(), c.after);
  }
}

TEST_F(MultiTreeTest, AnItemThatIsGoneChangesNothing) {
  // The handle is kept on purpose after the deletion, to be passed in as a stale one. The map
  // still holds it under "E" as well.
  const HTREEITEM gone = items["E"];
  ASSERT_TRUE(tree.DeleteItem(gone));
  // Drops what the deletion itself may have logged, so that the empty log below speaks for the two
  // calls alone.
  parent.log.clear();
  EXPECT_FALSE(tree.SetItemState(gone, TVIS_SELECTED, TVIS_SELECTED));
  EXPECT_FALSE(tree.SetItemState(gone, TVIS_FOCUSED, TVIS_FOCUSED));
  EXPECT_EQ(Log(), "");
  tree.SelectRange(gone, items["A2"], true);  // one end missing: from A2 to the last item
  EXPECT_EQ(State(), "A2 B C C1 C1a D | none");
}

// ---- Operations ---------------------------------------------------------------------

TEST_F(MultiTreeTest, SelectionWalksGoInVisibleOrderAndSkipHiddenItems) {
  Given({"A1", "C1a", "D"}, "D");
  EXPECT_EQ(tree.GetSelectedCount(), 3);
  // The list starts with an unselected item to show that the call replaces the contents and does
  // not append to them.
  bvctl::CTreeItemList list = {items["E"]};
  tree.GetSelectedItems(list);
  EXPECT_EQ(list, (bvctl::CTreeItemList{items["A1"], items["C1a"], items["D"]}));
  EXPECT_EQ(tree.GetFirstSelectedItem(), items["A1"]);
  EXPECT_EQ(tree.GetNextSelectedItem(items["A1"]), items["C1a"]);
  // Hidden below a collapsed parent (set directly, so the items keep it).
  tree.bvui::TreeCtrl::SetItemState(items["C1"], 0, TVIS_EXPANDED);
  // C1a still has its selected bit, but the count goes by visible rows, so just A1 and D are left.
  EXPECT_EQ(tree.GetSelectedCount(), 2);
  // Descent goes by parent links, not by visibility, so C1a counts although it is hidden now. An
  // item is not its own descendant, and a null item descends from nothing.
  EXPECT_TRUE(tree.IsDescendant(items["C1a"], items["C"]));
  EXPECT_FALSE(tree.IsDescendant(items["C"], items["C"]));
  EXPECT_FALSE(tree.IsDescendant(nullptr, items["C"]));
  // D is the caret, so the focused bit is added to the state passed in. A1 is selected but is not
  // the caret, and its state comes back unchanged.
  EXPECT_EQ(tree.MergeFocusState(items["D"], TVIS_SELECTED), TVIS_SELECTED | TVIS_FOCUSED);
  EXPECT_EQ(tree.MergeFocusState(items["A1"], TVIS_SELECTED), TVIS_SELECTED);
}

TEST_F(MultiTreeTest, OperationsOnTheSelection) {
  struct Case {
    const char* what;
    std::vector<std::string> selected;
    std::string caret;
    // Gets the fixture as an argument, so the table's lambdas need not capture it.
    std::function<void(MultiTreeTest&)> act;
    std::string after;
  };
  // SelectRange takes its ends in either order: from C1a up to B it selects B, C, C1 and C1a. Its
  // last argument decides whether items outside the run are cleared, which is why A1 and E survive
  // in the case that passes false. In the last case just C1 is cleared, since C1a is a grandchild
  // of C.
  const std::vector<Case> cases = {
      {"SelectItem adds the item and moves the caret (the old caret loses its bit)",
       {"A1", "B"},
       "B",
       [](MultiTreeTest& t) { EXPECT_TRUE(t.tree.SelectItem(t.items["D"])); },
       "A1 D | D"},
      {"SelectItem of none clears the selection",
       {"A1", "B"},
       "B",
       [](MultiTreeTest& t) { EXPECT_TRUE(t.tree.SelectItem(nullptr, 0)); },
       " | B"},
      {"SetFocusItem moves the focus alone",
       {"A1", "B"},
       "B",
       [](MultiTreeTest& t) { EXPECT_TRUE(t.tree.SetFocusItem(t.items["D"])); },
       "A1 B | D"},
      {"SetFocusItem of none takes the caret away",
       {"B"},
       "B",
       [](MultiTreeTest& t) { EXPECT_TRUE(t.tree.SetFocusItem(nullptr)); },
       "B | none"},
      {"ClearSelectionExcept",
       {"A1", "B", "D"},
       "B",
       [](MultiTreeTest& t) { t.tree.ClearSelectionExcept(t.items["B"]); },
       "B | B"},
      {"SelectRange upwards, clearing the others",
       {"A1", "E"},
       "B",
       [](MultiTreeTest& t) { t.tree.SelectRange(t.items["C1a"], t.items["B"], true); },
       "B C C1 C1a | B"},
      {"SelectRange keeping the others",
       {"A1", "E"},
       "B",
       [](MultiTreeTest& t) { t.tree.SelectRange(t.items["C"], t.items["C1"], false); },
       "A1 C C1 E | B"},
      {"SelectRange of one item",
       {"A1"},
       "",
       [](MultiTreeTest& t) { t.tree.SelectRange(t.items["D"], t.items["D"], true); },
       "D | none"},
      {"SelectDescendants deep, answering whether the caret was among them",
       {},
       "C1a",
       [](MultiTreeTest& t) { EXPECT_TRUE(t.tree.SelectDescendants(t.items["C"], true, true)); },
       "C1 C1a | C1a"},
      {"SelectDescendants of the children only",
       {"C1", "C1a"},
       "B",
       [](MultiTreeTest& t) { EXPECT_FALSE(t.tree.SelectDescendants(t.items["C"], false, false)); },
       "C1a | B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Given(c.selected, c.caret);
    // Given skips an empty caret name, so the caret of the previous case is removed here.
    if (c.caret.empty()) tree.Select(nullptr, TVGN_CARET);
    c.act(*this);
    EXPECT_EQ(State(), c.after);
  }
}

TEST_F(MultiTreeTest, TurningMultiSelectionOffLeavesTheCaretItemAlone) {
  Given({"A1", "B", "D"}, "B");
  // The answer is the previous setting: 1 here, and 0 when it is turned on again below.
  EXPECT_EQ(tree.SetMultiSelect(0), 1);
  // Of A1, B and D, only the caret item B keeps its bit, so the tree is left with a single
  // selection.
  EXPECT_EQ(State(), "B | B");
  EXPECT_EQ(tree.GetFirstSelectedItem(), items["B"]);
  EXPECT_EQ(tree.GetSelectedCount(), 1);
  EXPECT_EQ(tree.SetMultiSelect(1), 0);

  // With the caret item not selected, nothing stays selected.
  Given({"A1", "D"}, "B");
  // The caret B was not selected, and turning the mode off does not select it: A1 and D are
  // cleared and the caret stays.
  tree.SetMultiSelect(0);
  EXPECT_EQ(State(), " | B");
}

// ---- Presses -----------------------------------------------------------------------

struct PressCase {
  const char* what;
  std::vector<std::string> selected;
  std::string caret;
  // Plays the input on the fixture. It may check states in between, or clear the log when only the
  // later part matters.
  std::function<void(MultiTreeTest&)> act;
  // The expected notices in exact order, from the first input to the last.
  std::string log;
  std::string after;
};

// Declared ahead because the tables come before the definition, which stands further down.
void RunPressCases(MultiTreeTest& t, const std::vector<PressCase>& cases);

TEST_F(MultiTreeTest, PressesOnItems) {
  const WPARAM SH = MK_SHIFT, CT = MK_CONTROL;
  // In the plain click the others are cleared first, then the caret moves to C and selects it
  // natively. Each "+C" after that has no "?+C" before it, because the bit is already set. The
  // click notice comes last, after the selection has settled, so a parent that looks at the
  // selection then sees the final one.
  const std::vector<PressCase> cases = {
      {"a plain click selects the item alone",
       {"A1", "B"},
       "B",
       [](MultiTreeTest& t) { t.Click(t.On("C")); },
       "?-A1, -A1, ?-B, -B, caret C, +C, +C, click C",
       "C | C"},
      {"a control-click on a selected item deselects it on release and moves the focus",
       {"A1", "B"},
       "B",
       [CT](MultiTreeTest& t) {
         // A control press on a selected item must do nothing yet, as the press may still turn
         // into a drag. The focus move and the deselection wait for the release.
         t.Press(t.On("A1"), CT);
         EXPECT_EQ(t.Log(), "");
         t.Release(t.On("A1"), CT);
       },
       "caret none, caret A1, ?-A1, -A1, click A1",
       "B | A1"},
      {"a control-click on an unselected item adds it",
       {"A1", "B"},
       "B",
       [CT](MultiTreeTest& t) { t.Click(t.On("C"), CT); },
       "caret none, caret C, +C, click C",
       "A1 B C | C"},
      {"a plain press on a selected item keeps the others until the release",
       {"A1", "B"},
       "B",
       [](MultiTreeTest& t) {
         t.Press(t.On("A1"));
         // The caret moves at once, but B stays selected while the button is down, since this
         // press might begin a drag of both items. The release then shows that it was a click and
         // clears B.
         EXPECT_EQ(t.State(), "A1 B | A1");
         t.Release(t.On("A1"));
       },
       "caret none, caret A1, +A1, ?-B, -B, +A1, click A1",
       "A1 | A1"},
      {"a drag from a multi-item selection starts with all of it",
       {"A1", "B"},
       "B",
       [](MultiTreeTest& t) {
         t.Press(t.On("A1"));
         POINT p = t.On("A1");
         // Forty pixels is well beyond the distance that still counts as a click; a move of 2
         // pixels in a later test does not start a drag.
         p.y += 40;
         t.MoveTo(p);
         // After a drag the release adds no entry: the log ends with "drag A1" and B is still
         // selected.
         t.Release(p);
       },
       "caret none, caret A1, +A1, +A1, drag A1",
       "A1 B | A1"},
      {"a shift-click with neither anchor nor caret selects the item and all below it",
       {},
       "",
       [SH](MultiTreeTest& t) { t.Click(t.On("C"), SH); },
       "?+C, +C, ?+C1, +C1, ?+C1a, +C1a, ?+D, +D, ?+E, +E, caret C, click C",
       "C C1 C1a D E | C"},
      {"a shift-click selects from the caret, clearing the rest",
       {"E"},
       "B",
       [SH](MultiTreeTest& t) { t.Click(t.On("C1"), SH); },
       "?+B, +B, ?+C, +C, ?+C1, +C1, ?-E, -E, caret none, caret C1, click C1",
       "B C C1 | C1"},
      {"control and shift add the run to the selection",
       {"E"},
       "B",
       [SH, CT](MultiTreeTest& t) { t.Click(t.On("C"), SH | CT); },
       "?+B, +B, ?+C, +C, caret none, caret C, click C",
       "B C E | C"},
  };
  // In the shift cases the run is selected first, then the rest is cleared, and the caret moves
  // last. From caret B to C1 that gives B, C and C1, then "?-E, -E". With control held as well,
  // the clearing step is left out and E stays.
  RunPressCases(*this, cases);
}

TEST_F(MultiTreeTest, TheAnchorOfShiftClicks) {
  Given({}, "");
  // With no caret and no anchor, the first click alone decides where the later runs begin.
  tree.Select(nullptr, TVGN_CARET);
  Click(On("B"));
  Click(On("C1"), MK_SHIFT);  // the anchor is B now
  EXPECT_EQ(State(), "B C C1 | C1");
  // The caret is on C1 by now, yet the run goes from A1 down to B. Had it started at the caret, C
  // and C1 would be selected too.
  Click(On("A1"), MK_SHIFT);  // it stays B
  EXPECT_EQ(State(), "A1 A2 B | A1");
  // After this click the caret is D and there is no anchor, so the next shift-click has to fall
  // back on the caret.
  Click(On("D"), MK_CONTROL);  // a control-click drops it
  Click(On("E"), MK_SHIFT);    // from the caret D
  EXPECT_EQ(State(), "D E | E");
  Click(On("A2"), MK_CONTROL, true);  // a control right-press sets it
  // The caret is still E, as a control right-press does not move it. A run from the caret would
  // give C to E; the expected A2, B and C prove that the anchor was used.
  Click(On("C"), MK_SHIFT);
  EXPECT_EQ(State(), "A2 B C | C");
}

TEST_F(MultiTreeTest, RightPressesAndDrags) {
  const WPARAM SH = MK_SHIFT, CT = MK_CONTROL;
  // A plain right-click settles the selection as a left one does, but on an already selected item
  // its release does not clear the others. With control or shift held, just the click is reported
  // and neither selection nor caret changes.
  const std::vector<PressCase> cases = {
      {"a plain right-click selects the item alone",
       {"A1", "B"},
       "B",
       [](MultiTreeTest& t) { t.Click(t.On("C"), 0, true); },
       "?-A1, -A1, ?-B, -B, caret C, +C, rclick C",
       "C | C"},
      {"a right-click on a selected item keeps the selection",
       {"A1", "B"},
       "B",
       [](MultiTreeTest& t) { t.Click(t.On("A1"), 0, true); },
       "caret none, caret A1, +A1, rclick A1",
       "A1 B | A1"},
      {"a control right-click changes nothing",
       {"A1"},
       "B",
       [CT](MultiTreeTest& t) { t.Click(t.On("C"), CT, true); },
       "rclick C",
       "A1 | B"},
      {"a shift right-click changes nothing",
       {"A1"},
       "B",
       [SH](MultiTreeTest& t) { t.Click(t.On("C"), SH, true); },
       "rclick C",
       "A1 | B"},
      {"a right drag",
       {"B"},
       "B",
       [](MultiTreeTest& t) {
         t.Press(t.On("D"), 0, true);
         POINT p = t.On("D");
         p.x += 40;
         // The right button has to be named in the move as well; by default the helper sends a
         // move with the left button held.
         t.MoveTo(p, 0, true);
         t.Release(p, 0, true);
       },
       "?-B, -B, caret D, +D, +D, rdrag D",
       "D | D"},
      {"a small move stays a click",
       {},
       "B",
       [](MultiTreeTest& t) {
         POINT p = t.On("D");
         t.Press(p);
         // Two pixels is below the drag distance, so the release still ends in a click and not in
         // a drag.
         p.x += 2;
         t.MoveTo(p);
         t.Release(p);
       },
       "caret D, +D, +D, click D",
       "D | D"},
  };
  RunPressCases(*this, cases);
}

TEST_F(MultiTreeTest, PressesThatGetTheDefaultHandling) {
  // The expand button: the tree opens and closes, the selection stays.
  Given({"B"}, "B");
  RECT row;
  ASSERT_TRUE(tree.GetItemRect(items["A"], &row, true));
  // A is a root item, so its button lies in the first indent column. Half the indent across and
  // half the row down is the middle of that button.
  const POINT button{tree.GetIndent() / 2, (row.top + row.bottom) / 2};
  uint32_t flags = 0;
  // Makes sure that the point really is on the button. If the layout changes, the test stops here
  // and not at a confusing log further on.
  ASSERT_EQ(tree.HitTest(button, &flags), items["A"]);
  ASSERT_EQ(flags, TVHT_ONITEMBUTTON);
  Click(button);
  // No click entry follows, and closing A deselects nothing because A1 and A2 were not selected.
  EXPECT_EQ(Log(), "expanding A");
  EXPECT_FALSE(tree.IsExpanded(items["A"]));
  EXPECT_EQ(State(), "B | B");

  // Without multi-selection a control-click is a plain click.
  tree.SetMultiSelect(0);
  // With multi-selection off the plain control reports the click, as a header alone.
  parent.clickOnItem = false;
  parent.log.clear();
  Click(On("D"), MK_CONTROL);
  // Control would have added D to B. Here D replaces it, as in a tree with single selection.
  EXPECT_EQ(State(), "D | D");
  EXPECT_EQ(tree.GetSelectedCount(), 1);
  EXPECT_EQ(Log(), "caret D, click");
}

TEST_F(MultiTreeTest, DragsWithoutDragAndDrop) {
  // Adds the style and removes none. With it, a move past the drag distance must not report a
  // drag.
  tree.ModifyStyle(0, TVS_DISABLEDRAGDROP);
  Given({}, "B");
  Press(On("D"));
  POINT p = On("D");
  p.y += 40;
  MoveTo(p);
  Release(p);
  // Neither a drag nor a click is reported, since the pointer went too far for a click. The
  // selection made by the press remains, and the press is no longer tracked.
  EXPECT_EQ(Log(), "caret D, +D, +D");
  EXPECT_EQ(State(), "D | D");
  EXPECT_FALSE(tree.IsTrackingPress());
}

void RunPressCases(MultiTreeTest& t, const std::vector<PressCase>& cases) {
  for (const PressCase& c : cases) {
    SCOPED_TRACE(c.what);
    t.Given(c.selected, c.caret);
    // An empty caret name means no caret, which Given does not set up by itself.
    if (c.caret.empty()) t.tree.Select(nullptr, TVGN_CARET);
    // Cleared again because removing the caret above logs "caret none".
    t.parent.log.clear();
    c.act(t);
    EXPECT_EQ(t.Log(), c.log);
    EXPECT_EQ(t.State(), c.after);
    // A press still tracked here would leak into the next case, which uses the same tree.
    EXPECT_FALSE(t.tree.IsTrackingPress());
  }
}

// ---- Bands ----------------------------------------------------------------------

TEST_F(MultiTreeTest, BandsSelectTheRowsTheyCover) {
  const WPARAM SH = MK_SHIFT, CT = MK_CONTROL;
  const std::vector<PressCase> cases = {
      {"a band without keys replaces the selection",
       {"E"},
       "E",
       [](MultiTreeTest& t) {
         // The press is beside the label, not on it, so it starts a band instead of selecting A1.
         // The case ends with a plain click notice even though a band was drawn.
         t.Press(t.RightOf("A1"));
         t.MoveTo(t.RightOf("B"));
         EXPECT_TRUE(t.tree.HasDragBand());
         t.Release(t.RightOf("B"));
         EXPECT_FALSE(t.tree.HasDragBand());
       },
       "?-E, -E, ?+A1, +A1, ?+A2, +A2, ?+B, +B, click",
       "A1 A2 B | E"},
      {"a click on empty space clears the selection",
       {"A1", "E"},
       "E",
       [](MultiTreeTest& t) { t.Click(t.Below()); },
       "?-A1, -A1, ?-E, -E, click",
       " | E"},
      {"a click on empty space with control keeps it",
       {"A1", "E"},
       "E",
       [CT](MultiTreeTest& t) { t.Click(t.Below(), CT); },
       "click",
       "A1 E | E"},
      {"a control band inverts what it covers and gives it back when it leaves",
       {"A1", "B"},
       "B",
       [CT](MultiTreeTest& t) {
         // The band first covers A1, A2, B and C and inverts each: A1 and B go off, A2 and C come
         // on. When it shrinks to A1 alone, the other three get their old state back, while A1
         // stays inverted. That leaves B.
         t.Press(t.RightOf("A1"), CT);
         t.MoveTo(t.RightOf("C"), CT);
         EXPECT_EQ(t.State(), "A2 C | B");
         t.MoveTo(t.RightOf("A1"), CT);
         EXPECT_EQ(t.State(), "B | B");
         t.Release(t.RightOf("A1"), CT);
       },
       "?-A1, -A1, ?+A2, +A2, ?-B, -B, ?+C, +C, ?-A2, -A2, ?+B, +B, ?-C, -C, click",
       "B | B"},
      {"a shift band drops what it once covered when it leaves",
       {"A1", "B"},
       "B",
       [SH](MultiTreeTest& t) {
         t.Press(t.RightOf("A1"), SH);
         t.MoveTo(t.RightOf("B"), SH);
         EXPECT_EQ(t.State(), "A1 A2 B | B");
         // Unlike a control band, a shift band does not remember the earlier state. B was selected
         // before the band came, and it is still deselected once the band has left it.
         t.MoveTo(t.RightOf("A1"), SH);
         t.Release(t.RightOf("A1"), SH);
       },
       "?+A2, +A2, ?-A2, -A2, ?-B, -B, click",
       "A1 | B"},
      {"Escape during a band clears the whole selection and still ends with the click",
       {"D"},
       "D",
       [CT](MultiTreeTest& t) {
         t.Press(t.RightOf("A1"), CT);
         t.MoveTo(t.RightOf("B"), CT);
         // Escape does more than undo the band: D is deselected too, although the band never
         // reached it. The release that follows must not add a second click.
         t.Key(Qt::Key_Escape);
         EXPECT_FALSE(t.tree.IsBandSelecting());
         t.Release(t.RightOf("B"), CT);
       },
       "?+A1, +A1, ?+A2, +A2, ?+B, +B, ?-A1, -A1, ?-A2, -A2, ?-B, -B, ?-D, -D, click",
       " | D"},
      {"a right band ends with the right click",
       {},
       "D",
       [](MultiTreeTest& t) {
         t.Press(t.RightOf("C1"), 0, true);
         t.MoveTo(t.RightOf("C1a"), 0, true);
         // No release is sent in this case. Escape alone ends the band and reports the right
         // click.
         t.Key(Qt::Key_Escape);
       },
       "?+C1, +C1, ?+C1a, +C1a, ?-C1, -C1, ?-C1a, -C1a, rclick",
       " | D"},
  };
  // Clicks and bands on empty space are reported without an item, so the parent must not read one.
  parent.clickOnItem = false;
  RunPressCases(*this, cases);
}

TEST_F(MultiTreeTest, ABandScrollsWhenThePointerLeavesTheWindow) {
  // Three rows are visible out of nine, which leaves room to scroll down.
  tree.MoveWindow({0, 0, 320, 3 * tree.GetItemHeight()});
  parent.clickOnItem = false;
  Given({}, "A");
  ASSERT_EQ(tree.GetScrollPos(SB_VERT), 0);
  Press(RightOf("A1"));
  // The pointer is 10 pixels below the lower edge. Each of the two moves out there scrolls by one
  // row, hence the position 2 below.
  MoveTo({200, 3 * tree.GetItemHeight() + 10});
  MoveTo({200, 3 * tree.GetItemHeight() + 12});
  EXPECT_EQ(tree.GetScrollPos(SB_VERT), 2);
  // The band still starts at A1, now scrolled up out of the window.
  EXPECT_EQ(State(), "A1 A2 B C C1 | A");
  // Ending the band has to stop its scrolling too, so timer 1 must be gone afterwards.
  Release({200, 3 * tree.GetItemHeight() + 12});
  EXPECT_FALSE(tree.IsBandSelecting());
  EXPECT_FALSE(tree.HasTimer(1));
}

// A derived tree with handlers of its own for the mouse and timers.
class HoverTree : public CMultiTree {
  // Gives the class a message map of its own, chained to that of CMultiTree by the macros further
  // down.
  BV_DECLARE_MESSAGE_MAP()

 public:
  int moves = 0, ticks = 0;
  // Counts the message and answers 0 without calling the base class, so the counter shows which
  // moves came as far as the derived class.
  LRESULT OnMove(WPARAM, LPARAM) {
    ++moves;
    return 0;
  }
  LRESULT OnTick(WPARAM, LPARAM) {
    ++ticks;
    return 0;
  }
};

BV_BEGIN_MESSAGE_MAP(HoverTree, CMultiTree)
  map.On(WM_MOUSEMOVE, &HoverTree::OnMove);
  // The timer handler is here to catch a tick that belongs to the band; the test expects none.
  map.On(WM_TIMER, &HoverTree::OnTick);
BV_END_MESSAGE_MAP()

TEST(MultiTreeDerived, ABandHasTheMouseBeforeTheHandlersOfADerivedTree) {
  // This test has no fixture, so it calls App itself before any window is made.
  uitest::App();
  bvui::Window parent;
  ASSERT_TRUE(parent.Create(nullptr, {0, 0, 200, 200}));
  HoverTree tree;
  ASSERT_TRUE(tree.Create(&parent, {0, 0, 200, 200}, 1));
  const HTREEITEM a = tree.InsertItem(L"a");
  tree.InsertItem(L"b");
  parent.ShowWindow(SW_SHOW);
  RECT r;
  ASSERT_TRUE(tree.GetItemRect(a, &r, true));
  // The point is 30 pixels right of the label of "a" and 2 pixels inside its row, so the press
  // starts a band. The messages are sent directly, without Qt events.
  tree.SendMessage(WM_LBUTTONDOWN, 0, PointToLParam(r.right + 30, r.top + 2));
  ASSERT_TRUE(tree.IsBandSelecting());
  tree.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, PointToLParam(r.right + 30, r.top + 30));
  // Moving 28 pixels further down takes the band onto the row of "b", so both items are selected.
  EXPECT_EQ(tree.GetSelectedCount(), 2);
  tree.SendMessage(WM_LBUTTONUP, 0, PointToLParam(r.right + 30, r.top + 30));
  // The move during the band was used up by CMultiTree, although HoverTree has a handler for the
  // same message.
  EXPECT_EQ(tree.moves, 0);
  tree.SendMessage(WM_MOUSEMOVE, 0, PointToLParam(5, 5));
  // With the band over, the same message goes to the derived handler again.
  EXPECT_EQ(tree.moves, 1);
  EXPECT_EQ(tree.ticks, 0);
}

// ---- Keys -------------------------------------------------------------------------

TEST_F(MultiTreeTest, Keys) {
  const WPARAM SH = MK_SHIFT, CT = MK_CONTROL;
  // An arrow key moves the caret natively, which selects the new item without a question. Plain
  // Down therefore clears A1 and B first and ends with "caret C". Control+Down takes the old caret
  // away first, so B keeps its bit, and then undoes the native selection of C.
  const std::vector<PressCase> cases = {
      {"Down alone moves the caret and the selection with it",
       {"A1", "B"},
       "B",
       [](MultiTreeTest& t) { t.Key(Qt::Key_Down); },
       "?-A1, -A1, ?-B, -B, caret C",
       "C | C"},
      {"Shift+Down twice selects the run from the anchor",
       {"B"},
       "B",
       [SH](MultiTreeTest& t) {
         // Each Shift+Down reports its run afresh from the anchor. The second one asks about B and
         // C again before it adds C1.
         t.Key(Qt::Key_Down, SH);
         t.Key(Qt::Key_Down, SH);
       },
       "caret C, ?+B, +B, ?+C, +C, caret C1, ?+B, +B, ?+C, +C, ?+C1, +C1",
       "B C C1 | C1"},
      {"Shift+Up from the top stays on the first item",
       {"A"},
       "A",
       [SH](MultiTreeTest& t) { t.Key(Qt::Key_Up, SH); },
       "?+A, +A",
       "A | A"},
      {"Control+Down moves the focus without changing the selection",
       {"B"},
       "B",
       [CT](MultiTreeTest& t) { t.Key(Qt::Key_Down, CT); },
       "caret none, caret C, ?-C, -C",
       "B | C"},
      {"Control+Down, then Shift+Down selects from the old anchor",
       {"B"},
       "B",
       [SH, CT](MultiTreeTest& t) {
         t.Key(Qt::Key_Down, CT);
         // Drops the entries of Control+Down, so that the expected log covers the second key
         // alone. The caret was on C by then, but the run still starts at B.
         t.parent.log.clear();
         t.Key(Qt::Key_Down, SH);
       },
       "caret C1, ?+B, +B, ?+C, +C, ?+C1, +C1",
       "B C C1 | C1"},
      {"other keys get the plain handling",
       {"A1", "B"},
       "B",
       [](MultiTreeTest& t) { t.Key(Qt::Key_Home); },
       "caret A",
       "A A1 | A"},
  };
  // Home is the plain control's own move: the old caret B loses its bit and A gets one, while A1
  // stays selected because nothing clears the rest.
  RunPressCases(*this, cases);
  // This answer tells a dialog to leave the keys to the tree. Otherwise the dialog would take the
  // arrows and Escape for itself.
  EXPECT_EQ(tree.SendMessage(WM_GETDLGCODE), DLGC_WANTALLKEYS);
}

// ---- Collapse ------------------------------------------------------------------------

TEST_F(MultiTreeTest, CollapsingDeselectsTheHiddenItems) {
  // The hidden items are deselected before the "expanding" notice, which is sent for closing as
  // well as opening. Where the caret goes depends on the parent's own bit: with C unselected it is
  // taken away before the notice, with C selected it moves there after it.
  const std::vector<PressCase> cases = {
      {"a hidden caret goes when the parent is not selected",
       {"B", "C1", "C1a"},
       "C1a",
       [](MultiTreeTest& t) { EXPECT_TRUE(t.tree.Expand(t.items["C"], TVE_COLLAPSE)); },
       "?-C1, -C1, ?-C1a, -C1a, caret none, expanding C",
       "B | none"},
      {"a hidden caret moves to a selected parent",
       {"C", "C1a"},
       "C1a",
       [](MultiTreeTest& t) { EXPECT_TRUE(t.tree.Expand(t.items["C"], TVE_COLLAPSE)); },
       "?-C1a, -C1a, expanding C, caret C",
       "C | C"},
      {"a caret elsewhere stays",
       {"A1", "B"},
       "B",
       [](MultiTreeTest& t) { EXPECT_TRUE(t.tree.Expand(t.items["A"], TVE_COLLAPSE)); },
       "?-A1, -A1, expanding A",
       "B | B"},
      {"expanding deselects nothing",
       {"A1"},
       "A1",
       [](MultiTreeTest& t) {
         // Closes C through the base class, which sends no notice and deselects nothing, so that
         // Expand has something to open.
         t.tree.bvui::TreeCtrl::SetItemState(t.items["C"], 0, TVIS_EXPANDED);
         EXPECT_TRUE(t.tree.Expand(t.items["C"], TVE_EXPAND));
       },
       "expanding C",
       "A1 | A1"},
  };
  RunPressCases(*this, cases);

  // Without multi-selection the caret moves up to the collapsed item.
  tree.SetMultiSelect(0);
  // Nothing is selected at first, only the caret is set. After closing C, the caret is on C and
  // has selected it.
  Given({}, "C1a");
  tree.Expand(items["C"], TVE_COLLAPSE);
  EXPECT_EQ(State(), "C | C");
}

// ---- Focus ---------------------------------------------------------------------------

TEST_F(MultiTreeTest, AClickGivesTheTreeTheKeyboardFocus) {
  // A second child to hold the focus, so that the tree has to win it from someone.
  QWidget other(parent.Widget());
  other.setFocusPolicy(Qt::StrongFocus);
  other.show();
  other.setFocus();
  // A Qt widget has the keyboard focus only while its window is the active one, so the window is
  // activated before the focus is checked.
  QApplication::setActiveWindow(parent.Widget());
  ASSERT_FALSE(tree.HasFocus());
  Click(On("B"), MK_CONTROL);
  EXPECT_TRUE(tree.HasFocus());
  // Takes the focus away again, so that the click on empty space is tested by itself. With control
  // held that click changes no selection, but it must still bring the focus.
  other.setFocus();
  parent.clickOnItem = false;
  Click(Below(), MK_CONTROL);
  EXPECT_TRUE(tree.HasFocus());
}

// ---- Anything a user and a program do, in any order ---------------------------------------

// Random edits, presses, drags, bands and keys on a tree that changes under
// them: the rows stay in visible order one below the other, the caret is an
// item of the tree, and the selection walks agree with the items' bits.
TEST_F(MultiTreeTest, RandomUseKeepsTheTreeWhole) {
  // A fixed seed repeats the same run each time, so the step number printed by a failed check can
  // be reached again.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat quickly, so the lowest 8 are dropped. The result
    // lies between 0 and n - 1, and n must not be 0.
    return (seed >> 8) % n;
  };
  std::vector<HTREEITEM> all;
  for (const auto& [n, h] : items) all.push_back(h);
  // Needs a list that is not empty, which the end of every step restores.
  auto pick = [&]() { return all[next(static_cast<uint32_t>(all.size()))]; };
  const WPARAM mods[] = {0, MK_SHIFT, MK_CONTROL, MK_SHIFT | MK_CONTROL};
  const int keys[] = {Qt::Key_Up,   Qt::Key_Down, Qt::Key_Left,  Qt::Key_Right,
                      Qt::Key_Home, Qt::Key_End,  Qt::Key_Escape};
  // Room for about six rows, so that the growing tree soon has to scroll.
  tree.MoveWindow({0, 0, 200, 6 * tree.GetItemHeight()});
  parent.clickOnItem = false;  // presses land anywhere
  int maxRows = 0, maxSelected = 0;
  for (int step = 0; step < 3000; ++step) {
    // Across, the points run from -30 to 229 over a width of 200, and down from -20 to past the
    // sixth row, so input lands outside the window too.
    const POINT at{static_cast<int>(next(260)) - 30, static_cast<int>(next(8 * tree.GetItemHeight())) - 20};
    const WPARAM m = mods[next(4)];
    switch (next(12)) {
      case 0:
        // Two times in three the new item goes under a picked one, otherwise at the root, so the
        // tree grows both deep and wide.
        all.push_back(tree.InsertItem(L"n" + std::to_wstring(step), next(3) ? pick() : TVI_ROOT));
        break;
      case 1:
        if (next(4) == 0)
          tree.DeleteItem(pick());
        else
          all.push_back(tree.InsertItem(L"m" + std::to_wstring(step), pick(), TVI_FIRST));
        break;
      case 2: tree.Expand(pick(), TVE_TOGGLE); break;
      // Presses, moves and releases are drawn independently. A release may come without a press,
      // and the tree may change while a button is down.
      case 3: Press(at, m, next(2)); break;
      case 4: MoveTo(at, m); break;
      case 5: Release(at, m); break;
      case 6: Key(keys[next(7)], m); break;
      case 7:
        tree.SetItemState(pick(), next(2) ? TVIS_SELECTED : 0, TVIS_SELECTED | (next(2) ? TVIS_FOCUSED : 0));
        break;
      case 8: tree.SelectRange(pick(), pick(), next(2)); break;
      case 9: tree.SetMultiSelect(next(4) != 0); break;
      // A tick of timer 1 is sent whether or not a band is running; a late one must do no harm.
      case 10: tree.SendMessage(WM_TIMER, 1); break;
      // Codes 0 to 3 are line up, line down, page up and page down.
      default: tree.SendMessage(WM_VSCROLL, next(4)); break;
    }
    // Deleting an item takes its descendants with it, so each handle is tested rather than just
    // the picked one removed.
    all.erase(std::remove_if(all.begin(), all.end(), [this](HTREEITEM h) { return !tree.IsItem(h); }),
              all.end());
    if (all.empty()) all.push_back(tree.InsertItem(L"root"));
    // The caret may be none, but it must never be an item that has been deleted.
    ASSERT_TRUE(!tree.GetSelectedItem() || tree.IsItem(tree.GetSelectedItem())) << step;
    int rows = 0, selected = 0, top = 0;
    for (HTREEITEM h = tree.GetRootItem(); h; h = tree.GetNextVisibleItem(h)) {
      RECT r;
      ASSERT_TRUE(tree.GetItemRect(h, &r, false)) << step;
      if (rows > 0) {
        // Each row has to start exactly one item height below the row before it, even where rows
        // are scrolled out of view. A gap or an overlap would mean that the layout was not updated
        // after a change. The first row has nothing to compare with.
        ASSERT_EQ(r.top, top + tree.GetItemHeight()) << step;
      }
      top = r.top;
      ++rows;
      if (tree.IsSelected(h)) ++selected;
    }
    // The two counts are compared only while multi-selection is on.
    if (tree.GetMultiSelect()) {
      ASSERT_EQ(tree.GetSelectedCount(), selected) << step;
    }
    maxRows = std::max(maxRows, rows);
    maxSelected = std::max(maxSelected, selected);
  }
  // Ends a press that the last steps may have left open.
  Release({0, 0});
  // The walk went through trees of some size and selections of many items.
  EXPECT_GT(maxRows, 12);
  EXPECT_GT(maxSelected, 3);
}

// ---- The tree control view ------------------------------------------------------------

TEST(TreeControlView, ShowsOneTreeAndActsAsOneWindowWithIt) {
  uitest::App();
  Parent parent;
  std::map<HTREEITEM, std::string> names;
  // The items here are not those of the fixture, so the parent gets its own lookup. An unknown
  // handle is logged with an empty name.
  parent.name = [&names](HTREEITEM h) { return names[h]; };
  parent.clickOnItem = false;
  ASSERT_TRUE(parent.Create(nullptr, {0, 0, 300, 300}));
  std::unique_ptr<bvctl::CTreeControlView> view(bvctl::CTreeControlView::CreateObject());
  // The view has no tree until it is created as a window.
  EXPECT_EQ(view->GetTree(), nullptr);
  ASSERT_TRUE(view->Create(&parent, {10, 10, 210, 160}, 100));
  bvctl::CTC* tree = view->GetTree();
  ASSERT_NE(tree, nullptr);
  // The low 16 bits hold the styles special to the control. The general window styles lie above
  // them and are masked off.
  EXPECT_EQ(tree->GetStyle() & 0xFFFF, bvctl::CTreeControlView::kTreeStyle);
  // The view is 210 - 10 = 200 wide and 160 - 10 = 150 high, and the tree fills it from its own
  // corner. Moving the view below must resize the tree along with it.
  EXPECT_EQ(tree->GetWindowRect(), (RECT{0, 0, 200, 150}));
  EXPECT_EQ(tree->GetMultiSelect(), 1);
  parent.ShowWindow(SW_SHOW);
  view->MoveWindow({0, 0, 250, 120});
  EXPECT_EQ(tree->GetWindowRect(), (RECT{0, 0, 250, 120}));

  const HTREEITEM a = tree->InsertItem(L"a"), b = tree->InsertItem(L"b");
  names[a] = "a";
  names[b] = "b";
  tree->SelectItem(a);
  parent.log.clear();
  // A key sent to the view reaches its tree; the tree's notices reach the
  // view's parent from the view.
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(tree->Widget(), &down);
  EXPECT_EQ(tree->GetSelectedItem(), b);
  // These entries were written by the view's parent, so the notices of the tree have passed
  // through the view on their way.
  EXPECT_EQ(parent.log, (std::vector<std::string>{"?-a", "-a", "caret b"}));
  // This time the message is sent to the view's window, and the caret of the tree has to move.
  view->SendMessage(WM_KEYDOWN, VK_UP);
  EXPECT_EQ(tree->GetSelectedItem(), a);

  view->DestroyWindow();
  // The view object outlives its window, so it must not go on handing out the tree of a window
  // that is gone.
  EXPECT_EQ(view->GetTree(), nullptr);
}

// ---- On the screen -------------------------------------------------------------------

class MultiTreeScreenshot : public uitest::ScreenTest {};

TEST_F(MultiTreeScreenshot, ADialogWithATree) {
  // The fixture can mark the test as skipped before the body runs, in which case no window is
  // opened.
  if (IsSkipped()) return;
  bvui::Window dialog;
  ASSERT_TRUE(dialog.Create(nullptr, {100, 100, 100 + 240, 100 + 220}, 0, L"Tree"));
  CMultiTree tree;
  ASSERT_TRUE(tree.CreateEx(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | WS_BORDER,
                            &dialog, {10, 10, 230, 210}, 100));
  const HTREEITEM macros = tree.InsertItem(L"Macros");
  tree.InsertItem(L"Main", macros);
  const HTREEITEM timer = tree.InsertItem(L"Timer tick", macros);
  tree.InsertItem(L"Variables");
  const HTREEITEM components = tree.InsertItem(L"Components");
  const HTREEITEM panel = tree.InsertItem(L"Panel", components);
  tree.InsertItem(L"LED1", panel);
  const HTREEITEM button = tree.InsertItem(L"Button2", panel);
  tree.InsertItem(L"Chips");
  // The branches are opened after their children have been added, outer ones first.
  tree.Expand(macros, TVE_EXPAND);
  tree.Expand(components, TVE_EXPAND);
  tree.Expand(panel, TVE_EXPAND);
  dialog.ShowWindow(SW_SHOW);
  tree.SelectItem(timer);
  // Adds a second selected item without moving the caret, so the picture shows both a selected
  // caret item and a selected item without it.
  tree.SetItemState(button, TVIS_SELECTED, TVIS_SELECTED);
  QWidget* window = dialog.Widget();
  uitest::Exposed(window);
  // With the focus: the selected labels in the highlight, the caret framed.
  dialog.SetForegroundWindow();
  tree.SetFocus();
  // The focus arrives through the event loop, so the test waits for it. A picture taken earlier
  // could show the tree as it looks without the focus.
  ASSERT_TRUE(uitest::RunUntil([&] { return tree.HasFocus(); }, 5000));
  shottest::Compare(shottest::Grab(window), "controls", "multitree");
}

}  // namespace
