// The tree control: its items and their relations, the caret, expanding and
// collapsing, deleting, hit tests, keys, presses and scrolling, each seen the
// way the parent sees it (WM_NOTIFY records, in order), fed Qt's input
// events where a user's action is the point.
#include "ui/win/treectrl.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/uitest.h"

namespace {

// Stands in for the window that owns the tree. Each notice it knows becomes one short text in the
// log, so a test can compare contents and order with a single string. The text is written before
// the answer is asked for, so a refused notice is logged too.
class Parent : public bvui::Window {
 public:
  // Turns a handle into the label used in the log. It is called for non-null handles, so it must
  // be set before the tree sends its first notice about an item: calling an empty std::function
  // throws.
  std::function<std::string(HTREEITEM)> name;
  std::vector<std::string> log;
  // Optional reply to a logged notice; when empty the reply is 0. A nonzero reply to a "changing"
  // or "expanding" notice refuses the step.
  std::function<LRESULT(const NMHDR*)> answer;

  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == WM_CONTEXTMENU) {
      log.push_back("contextmenu");
      return 0;
    }
    if (msg != WM_NOTIFY) return bvui::Window::WindowProc(msg, wparam, lparam);
    const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
    // The cast comes before the code is known. Cases whose record is not an NMTREEVIEW, such as
    // the key and click notices, must not read nm.
    const auto* nm = reinterpret_cast<const NMTREEVIEW*>(hdr);
    auto item = [&](HTREEITEM h) { return h ? name(h) : std::string("none"); };
    switch (hdr->code) {
      case TVN_SELCHANGINGW:
        // The action tells who moved the caret: 0 for a call from the program, 1 for the mouse.
        log.push_back("changing " + item(nm->itemOld.hItem) + ">" + item(nm->itemNew.hItem) + " by " +
                      std::to_string(nm->action));
        break;
      case TVN_SELCHANGEDW: log.push_back("changed " + item(nm->itemNew.hItem)); break;
      case TVN_ITEMEXPANDINGW:
        // The action here is the expand code, 1 for a collapse and 2 for an expand. A toggle
        // arrives as whichever of the two it turns out to be.
        log.push_back("expanding " + item(nm->itemNew.hItem) + " " + std::to_string(nm->action));
        break;
      case TVN_ITEMEXPANDEDW: log.push_back("expanded " + item(nm->itemNew.hItem)); break;
      // A delete notice names its item in itemOld, unlike the expand and drag notices, which use
      // itemNew.
      case TVN_DELETEITEMW: log.push_back("delete " + item(nm->itemOld.hItem)); break;
      case TVN_BEGINDRAGW:
        log.push_back("drag " + item(nm->itemNew.hItem) + " at " + std::to_string(nm->ptDrag.x) + "," +
                      std::to_string(nm->ptDrag.y));
        break;
      case TVN_BEGINRDRAGW: log.push_back("rdrag " + item(nm->itemNew.hItem)); break;
      case TVN_KEYDOWN:
        log.push_back("key " + std::to_string(reinterpret_cast<const NMTVKEYDOWN*>(hdr)->wVKey));
        break;
      case NM_CLICK: log.push_back("click"); break;
      case NM_RCLICK: log.push_back("rclick"); break;
      case NM_DBLCLK: log.push_back("dblclick"); break;
      case NM_RETURN: log.push_back("return"); break;
      // A code not listed leaves here, so it reaches neither the log, the id check below nor the
      // answer handler.
      default: return 0;
    }
    // 7 is the control id that SetUp gives the tree.
    EXPECT_EQ(hdr->idFrom, 7u);
    return answer ? answer(hdr) : 0;
  }
};

// A: A1 A2;  B;  C: C1: C1a (A open, C and C1 closed)
class TreeCtrlTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    uitest::UiTest::SetUp();
    // Set before Build, because expanding A there already sends notices that need a name.
    parent.name = [this](HTREEITEM h) { return Name(h); };
    ASSERT_TRUE(parent.Create(nullptr, {0, 0, 300, 300}));
    ASSERT_TRUE(tree.CreateEx(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, &parent, {0, 0, 300, 300}, 7));
    Build();
    parent.ShowWindow(SW_SHOW);
    // Drops what Build and showing the window logged, so each test starts with an empty log.
    parent.log.clear();
  }
  // Makes the whole tree anew, so handles taken from an earlier build are no longer valid. The old
  // items are deleted while the map still holds their names; with the map cleared first, their
  // delete notices would read "?".
  void Build() {
    tree.DeleteAllItems();
    items.clear();
    // Parents go in before their children: items[...] on a name not yet added would create an
    // entry with a null handle.
    Add("A", TVI_ROOT);
    Add("A1", items["A"]);
    Add("A2", items["A"]);
    Add("B", TVI_ROOT);
    Add("C", TVI_ROOT);
    Add("C1", items["C"]);
    Add("C1a", items["C1"]);
    tree.Expand(items["A"], TVE_EXPAND);
  }
  // Widens the name byte by byte, which is right for ASCII names only. A failed assertion leaves
  // just this function; Build goes on with the next item.
  void Add(const std::string& n, HTREEITEM under) {
    items[n] = tree.InsertItem(std::wstring(n.begin(), n.end()), under);
    ASSERT_TRUE(items[n]);
  }
  // Searches by handle. A null or unknown handle gives "?", which the hit tests use to expect no
  // item.
  std::string Name(HTREEITEM h) const {
    for (const auto& [n, item] : items)
      if (item == h) return n;
    return "?";
  }
  std::string Log() const {
    std::string s;
    for (const std::string& entry : parent.log) s += (s.empty() ? "" : ", ") + entry;
    return s;
  }
  // Walks from the first root item along the visible chain, so a child of a collapsed item is left
  // out, as C1 is after SetUp.
  std::string Visible() const {
    std::string s;
    for (HTREEITEM h = tree.GetRootItem(); h; h = tree.GetNextVisibleItem(h))
      s += (s.empty() ? "" : " ") + Name(h);
    return s;
  }
  // Asks every item for its state instead of asking for the caret. An old caret that kept its
  // selected bit would therefore show up as a second name. Names come in the map's sorted order.
  std::string Selected() const {
    std::string s;
    for (const auto& [n, item] : items)
      if (tree.GetItemState(item, TVIS_SELECTED)) s += (s.empty() ? "" : " ") + n;
    return s;
  }
  // The middle of the item's label, in the tree's own coordinates. at() throws on a misspelt name
  // instead of adding a null handle.
  POINT On(const std::string& n) const {
    RECT r;
    EXPECT_TRUE(tree.GetItemRect(items.at(n), &r, true)) << n;
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  void Mouse(QEvent::Type type, POINT p, Qt::MouseButton button, Qt::KeyboardModifiers mods = {}) {
    const QPointF at(p.x, p.y);
    // Follows Qt's convention: a release reports no button as still held, and a move names no
    // button of its own but reports the held one. Without the held button a move could not count
    // as a drag.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, at, tree.Widget()->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button,
                  held, mods);
    QApplication::sendEvent(tree.Widget(), &e);
  }
  void Key(int qtKey, Qt::KeyboardModifiers mods = {}) {
    QKeyEvent press(QEvent::KeyPress, qtKey, mods);
    QApplication::sendEvent(tree.Widget(), &press);
  }

  Parent parent;
  bvui::TreeCtrl tree;
  // Entries stay after DeleteItem, so a test can still name a deleted item and try its old handle.
  std::map<std::string, HTREEITEM> items;
};

TEST_F(TreeCtrlTest, ItemsAndTheirRelations) {
  // Collapsed items count as well: three roots, A1, A2, C1 and C1a make 7.
  EXPECT_EQ(tree.GetCount(), 7u);
  EXPECT_EQ(Visible(), "A A1 A2 B C");
  EXPECT_EQ(tree.GetParentItem(items["C1a"]), items["C1"]);
  EXPECT_EQ(tree.GetChildItem(items["A"]), items["A1"]);
  EXPECT_EQ(tree.GetNextSiblingItem(items["A1"]), items["A2"]);
  EXPECT_EQ(tree.GetPrevSiblingItem(items["B"]), items["A"]);
  EXPECT_EQ(tree.GetNextItem(items["A2"], TVGN_NEXTVISIBLE), items["B"]);
  EXPECT_EQ(tree.GetNextItem(items["B"], TVGN_PREVIOUSVISIBLE), items["A2"]);
  EXPECT_EQ(tree.GetNextItem(nullptr, TVGN_LASTVISIBLE), items["C"]);
  // An item below a collapsed parent has no visible neighbours.
  EXPECT_EQ(tree.GetNextVisibleItem(items["C1"]), HTREEITEM());
  EXPECT_TRUE(tree.ItemHasChildren(items["C"]));
  EXPECT_FALSE(tree.ItemHasChildren(items["B"]));

  // Where new items go among their siblings.
  const HTREEITEM first = tree.InsertItem(L"first", items["A"], TVI_FIRST);
  const HTREEITEM after = tree.InsertItem(L"after A1", items["A"], items["A1"]);
  const HTREEITEM sorted = tree.InsertItem(L"B0", TVI_ROOT, TVI_SORT);
  // The new handles are entered by hand, since Visible would print "?" for them.
  items["first"] = first;
  items["after A1"] = after;
  items["B0"] = sorted;
  // "after A1" is a single label. B0 lands between B and C because its text sorts there.
  EXPECT_EQ(Visible(), "A first A1 after A1 A2 B B0 C");
  EXPECT_EQ(tree.InsertItem(L"x", items["A"], items["B"]), HTREEITEM());  // B is not a child of A
  EXPECT_EQ(tree.InsertItem(L"x", HTREEITEM(999999)), HTREEITEM());

  // Fields through the item record.
  TVITEMW record;
  record.hItem = items["B"];
  record.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE | TVIF_CHILDREN | TVIF_IMAGE;
  record.lParam = 42;
  record.iImage = 3;
  record.state = TVIS_BOLD;
  // stateMask picks the state bits that the call may change; here just the bold bit.
  record.stateMask = TVIS_BOLD;
  record.pszText = L"Bee";
  ASSERT_TRUE(tree.SetItem(record));
  TVITEMW read;
  read.hItem = items["B"];
  read.mask = record.mask;
  ASSERT_TRUE(tree.GetItem(read));
  EXPECT_EQ(read.pszText, L"Bee");
  EXPECT_EQ(read.lParam, 42);
  EXPECT_EQ(read.iImage, 3);
  EXPECT_EQ(read.state & TVIS_BOLD, TVIS_BOLD);
  EXPECT_EQ(read.cChildren, 0);
}

TEST_F(TreeCtrlTest, AHandleOfADeletedItemNamesNothing) {
  const HTREEITEM gone = items["C"];
  ASSERT_TRUE(tree.DeleteItem(gone));
  // Children go before their parents, the deepest first.
  EXPECT_EQ(Log(), "delete C1a, delete C1, delete C");
  EXPECT_EQ(tree.GetCount(), 4u);
  EXPECT_FALSE(tree.IsItem(gone));
  EXPECT_FALSE(tree.SetItemText(gone, L"x"));
  EXPECT_FALSE(tree.SelectItem(gone));
  EXPECT_FALSE(tree.Expand(gone, TVE_EXPAND));
  EXPECT_FALSE(tree.DeleteItem(gone));
  EXPECT_EQ(tree.GetNextItem(gone, TVGN_NEXTVISIBLE), HTREEITEM());
  RECT r;
  EXPECT_FALSE(tree.GetItemRect(gone, &r, false));
  // A new item does not get the old handle.
  EXPECT_NE(tree.InsertItem(L"new"), gone);
}

TEST_F(TreeCtrlTest, TheCaretMovesWithTheSelectionNotices) {
  ASSERT_TRUE(tree.SelectItem(items["A1"]));
  EXPECT_EQ(Log(), "changing none>A1 by 0, changed A1");
  EXPECT_EQ(Selected(), "A1");
  parent.log.clear();
  // The notices carry both items with their states.
  parent.answer = [this](const NMHDR* hdr) -> LRESULT {
    const auto* nm = reinterpret_cast<const NMTREEVIEW*>(hdr);
    // This runs for both the "changing" and the "changed" notice. In the second, itemOld still
    // shows the selected bit, so its state is the one from before the move.
    EXPECT_EQ(nm->itemOld.mask, TVIF_HANDLE | TVIF_STATE | TVIF_PARAM);
    EXPECT_TRUE(nm->itemOld.state & TVIS_SELECTED);
    return hdr->code == TVN_SELCHANGINGW && nm->itemNew.hItem == items["C"];  // C is refused
  };
  ASSERT_TRUE(tree.SelectItem(items["B"]));
  EXPECT_EQ(Selected(), "B");
  EXPECT_FALSE(tree.SelectItem(items["C"]));
  EXPECT_EQ(tree.GetSelectedItem(), items["B"]);
  EXPECT_EQ(Selected(), "B");
  // The checks above fit selection notices only, and the next selection also sends expand notices.
  parent.answer = nullptr;
  parent.log.clear();
  // A hidden item is shown first: its parents open.
  ASSERT_TRUE(tree.SelectItem(items["C1a"]));
  // The change is announced first, then the parents open from the outermost inwards, and "changed"
  // comes once the item can be seen.
  EXPECT_EQ(Log(),
            "changing B>C1a by 0, expanding C 2, expanded C, expanding C1 2, expanded C1, changed C1a");
  EXPECT_EQ(Visible(), "A A1 A2 B C C1 C1a");
  parent.log.clear();
  ASSERT_TRUE(tree.Select(nullptr, TVGN_CARET));
  EXPECT_EQ(Log(), "changing C1a>none by 0, changed none");
  EXPECT_EQ(Selected(), "");
}

TEST_F(TreeCtrlTest, ExpandingAndCollapsing) {
  struct Case {
    const char* what;
    std::string item;
    uint32_t code;
    bool refuse;
    bool result;
    std::string log;
    std::string visible;
  };
  // The rows share one tree and build on each other: the third closes A, so the refused expand in
  // the fourth finds it closed. Expanding an item that is already open succeeds without a notice,
  // while an item without children fails without one.
  const std::vector<Case> cases = {
      {"expand", "C", TVE_EXPAND, false, true, "expanding C 2, expanded C", "A A1 A2 B C C1"},
      {"expand again", "C", TVE_EXPAND, false, true, "", "A A1 A2 B C C1"},
      {"toggle tells what it does", "A", TVE_TOGGLE, false, true, "expanding A 1, expanded A", "A B C C1"},
      {"refused", "A", TVE_EXPAND, true, false, "expanding A 2", "A B C C1"},
      {"an item without children", "B", TVE_EXPAND, false, false, "", "A B C C1"},
      {"collapse", "C", TVE_COLLAPSE, false, true, "expanding C 1, expanded C", "A B C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    parent.log.clear();
    // Holds a reference to the current row, so it must be replaced before the loop's row is gone;
    // the reset after the loop does that for the last one.
    parent.answer = [&c](const NMHDR* hdr) -> LRESULT { return c.refuse && hdr->code == TVN_ITEMEXPANDINGW; };
    EXPECT_EQ(tree.Expand(items[c.item], c.code), c.result);
    EXPECT_EQ(Log(), c.log);
    EXPECT_EQ(Visible(), c.visible);
  }
  parent.answer = nullptr;
  // A collapse that hides the caret moves it to the collapsed item.
  tree.Expand(items["A"], TVE_EXPAND);
  tree.SelectItem(items["A2"]);
  parent.log.clear();
  tree.Expand(items["A"], TVE_COLLAPSE);
  // The caret moves between the two expand notices, after the collapse was allowed and before it
  // is reported as done. Its action is 0, as the control moves it.
  EXPECT_EQ(Log(), "expanding A 1, changing A2>A by 0, changed A, expanded A");
  EXPECT_EQ(Selected(), "A");
}

TEST_F(TreeCtrlTest, DeletingTheCaretMovesIt) {
  struct Case {
    std::string caret, deleted, after;
  };
  // The next sibling, else the previous one, else the parent; a caret
  // below the deleted item moves the same way.
  const std::vector<Case> cases = {
      {"A1", "A1", "A2"}, {"A2", "A2", "A1"}, {"C1a", "C1a", "C1"}, {"C1a", "C", "B"}, {"B", "A", "B"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deleted);
    // Each row needs all the items back, as the row before deleted some.
    Build();
    // Selecting C1a also opens C and C1. Deleting C then takes the caret with it: C is the last
    // root, so the caret goes to B. In the last row the caret is outside the deleted branch and
    // stays.
    tree.SelectItem(items[c.caret]);
    ASSERT_TRUE(tree.DeleteItem(items[c.deleted]));
    EXPECT_EQ(Name(tree.GetSelectedItem()), c.after);
  }
  EXPECT_TRUE(tree.DeleteAllItems());
  EXPECT_EQ(tree.GetCount(), 0u);
  EXPECT_EQ(tree.GetSelectedItem(), HTREEITEM());
}

TEST_F(TreeCtrlTest, HitTests) {
  QImage strip(32, 16, QImage::Format_RGB32);
  strip.fill(Qt::blue);
  // Gives the items an icon, so that the point 8 pixels left of the label falls on one.
  tree.SetImageStrip(strip);
  RECT label, row;
  // The last argument chooses the rectangle: true for the label alone, false for the whole row.
  ASSERT_TRUE(tree.GetItemRect(items["A1"], &label, true));
  ASSERT_TRUE(tree.GetItemRect(items["A1"], &row, false));
  EXPECT_EQ(row.left, 0);
  EXPECT_EQ(row.top, label.top);
  EXPECT_EQ(row.Height(), tree.GetItemHeight());
  const int mid = (label.top + label.bottom) / 2;
  RECT a;
  ASSERT_TRUE(tree.GetItemRect(items["A"], &a, true));
  const int amid = (a.top + a.bottom) / 2;
  struct Case {
    POINT point;
    std::string item;
    uint32_t flags;
  };
  // Five rows show, so six row heights down is empty space inside the window, while 400 lies below
  // its 300 pixels. A has children and its button sits in the first indent step; A1 is a level
  // deeper, so x = 3 is plain indent there.
  const std::vector<Case> cases = {
      {{label.left + 2, mid}, "A1", TVHT_ONITEMLABEL},
      {{label.left - 8, mid}, "A1", TVHT_ONITEMICON},
      {{label.right + 5, mid}, "A1", TVHT_ONITEMRIGHT},
      {{3, mid}, "A1", TVHT_ONITEMINDENT},
      {{tree.GetIndent() / 2, amid}, "A", TVHT_ONITEMBUTTON},
      {{20, 6 * tree.GetItemHeight()}, "?", TVHT_NOWHERE},
      {{20, -3}, "?", TVHT_ABOVE},
      {{20, 400}, "?", TVHT_BELOW},
      {{-3, mid}, "?", TVHT_TOLEFT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    uint32_t flags = 0;
    EXPECT_EQ(Name(tree.HitTest(c.point, &flags)), c.item);
    EXPECT_EQ(flags, c.flags);
  }
}

TEST_F(TreeCtrlTest, Keys) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    std::string caret;
    std::string visible;
  };
  tree.SelectItem(items["A"]);
  // The keys form one sequence, each starting from the caret and the open items that the key
  // before left. Up on the first item and Down on control leave the caret alone.
  const std::vector<Case> cases = {
      {Qt::Key_Down, {}, "A1", "A A1 A2 B C"},
      {Qt::Key_Down, Qt::ControlModifier, "A1", "A A1 A2 B C"},  // control scrolls instead
      {Qt::Key_End, {}, "C", "A A1 A2 B C"},
      {Qt::Key_Right, {}, "C", "A A1 A2 B C C1"},   // opens
      {Qt::Key_Right, {}, "C1", "A A1 A2 B C C1"},  // then goes in
      {Qt::Key_Left, {}, "C", "A A1 A2 B C C1"},    // closed: up to the parent
      {Qt::Key_Left, {}, "C", "A A1 A2 B C"},       // open: closes
      {Qt::Key_Up, {}, "B", "A A1 A2 B C"},
      {Qt::Key_Home, {}, "A", "A A1 A2 B C"},
      {Qt::Key_Up, {}, "A", "A A1 A2 B C"},
      {Qt::Key_Left, {}, "A", "A B C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Key(c.key, c.mods);
    EXPECT_EQ(Name(tree.GetSelectedItem()), c.caret);
    EXPECT_EQ(Visible(), c.visible);
  }
  parent.log.clear();
  Key(Qt::Key_Return);
  // Return is reported twice: first as a plain key with its virtual key code 13, then as a notice
  // of its own.
  EXPECT_EQ(Log(), "key 13, return");

  // Typing finds the next item whose text starts with what was typed; the
  // same letter again goes on to the next such item.
  tree.Expand(items["A"], TVE_EXPAND);
  tree.Expand(items["C"], TVE_EXPAND);
  struct Typed {
    const char* text;
    std::string caret;
  };
  // The caret starts on A, so "a" goes to A1, then A2, then wraps round to A. "c1" is sent as two
  // presses that together lead to C1. "x" matches nothing and leaves the caret there.
  const std::vector<Typed> typed = {{"a", "A1"}, {"a", "A2"}, {"a", "A"}, {"c1", "C1"}, {"x", "C1"}};
  for (const Typed& t : typed) {
    SCOPED_TRACE(t.text);
    for (const char* c = t.text; *c; ++c) {
      // Handles lower-case letters and digits only: "c" becomes Key_A + 2 and "1" becomes Key_0 +
      // 1.
      const int key = *c >= 'a' ? Qt::Key_A + (*c - 'a') : Qt::Key_0 + (*c - '0');
      // Built here rather than with Key, whose events carry no text.
      QKeyEvent press(QEvent::KeyPress, key, {}, QString(QChar(*c)));
      QApplication::sendEvent(tree.Widget(), &press);
    }
    EXPECT_EQ(Name(tree.GetSelectedItem()), t.caret);
  }
}

TEST_F(TreeCtrlTest, PressesClicksAndDrags) {
  // Qt gives keyboard focus only within the active window, and the focus is checked below.
  QApplication::setActiveWindow(parent.Widget());
  // A press on an item moves the caret at once; the release is the click.
  Mouse(QEvent::MouseButtonPress, On("B"), Qt::LeftButton);
  EXPECT_EQ(Log(), "changing none>B by 1, changed B");
  Mouse(QEvent::MouseButtonRelease, On("B"), Qt::LeftButton);
  EXPECT_EQ(Log(), "changing none>B by 1, changed B, click");
  EXPECT_TRUE(tree.HasFocus());
  // A press that moves beyond the drag distance is a drag from the press.
  parent.log.clear();
  // Kept because the drag notice must report this point, not the one 40 pixels on where the drag
  // was noticed.
  const POINT press = On("A2");
  Mouse(QEvent::MouseButtonPress, press, Qt::LeftButton);
  // One pixel each way is within the drag distance, so the log holds a single drag, from the next
  // move. The release after a drag is not a click.
  Mouse(QEvent::MouseMove, {press.x + 1, press.y + 1}, Qt::LeftButton);
  Mouse(QEvent::MouseMove, {press.x + 40, press.y}, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, {press.x + 40, press.y}, Qt::LeftButton);
  EXPECT_EQ(Log(), "changing B>A2 by 1, changed A2, drag A2 at " + std::to_string(press.x) + "," +
                       std::to_string(press.y));
  // A right-click: the caret stays, the parent hears the click and then,
  // as nobody took it, the context menu.
  parent.log.clear();
  Mouse(QEvent::MouseButtonPress, On("C"), Qt::RightButton);
  Mouse(QEvent::MouseButtonRelease, On("C"), Qt::RightButton);
  EXPECT_EQ(Log(), "rclick, contextmenu");
  EXPECT_EQ(Name(tree.GetSelectedItem()), "A2");
  // A double-click on an item toggles it.
  parent.log.clear();
  // Sent without a press or release around it, so the log has no click and the caret stays on A2.
  Mouse(QEvent::MouseButtonDblClick, On("C"), Qt::LeftButton);
  EXPECT_EQ(Log(), "dblclick, expanding C 2, expanded C");
  // The button toggles at the press, with no click.
  parent.log.clear();
  RECT a;
  tree.GetItemRect(items["A"], &a, true);
  const POINT button{tree.GetIndent() / 2, (a.top + a.bottom) / 2};
  Mouse(QEvent::MouseButtonPress, button, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, button, Qt::LeftButton);
  // The caret was on A2, which the collapse hides, so it moves to A with action 0 although a mouse
  // press began it.
  EXPECT_EQ(Log(), "expanding A 1, changing A2>A by 0, changed A, expanded A");
}

TEST_F(TreeCtrlTest, Scrolling) {
  for (int i = 0; i < 30; ++i) tree.InsertItem(L"row " + std::to_wstring(i));
  // Five pixels short of ten rows, so the tenth cannot be shown whole and the count of visible
  // rows must stay below 10.
  tree.MoveWindow({0, 0, 300, 10 * tree.GetItemHeight() - 5});
  const int fit = static_cast<int>(tree.GetVisibleCount());
  ASSERT_GT(fit, 5);
  ASSERT_LT(fit, 10);
  struct Case {
    uint32_t msg;
    int code;
    int top;
  };
  // The 30 new root rows plus A, A1, A2, B and C.
  const int rows = 35;
  // Each step starts at the position the last one left. With fit at 9 the positions are 0, 1, 10,
  // 26, 26, 0: a line up at the top and a line down at the end change nothing.
  const std::vector<Case> cases = {
      {WM_VSCROLL, SB_LINEUP, 0},
      {WM_VSCROLL, SB_LINEDOWN, 1},
      {WM_VSCROLL, SB_PAGEDOWN, 1 + fit},
      {WM_VSCROLL, SB_BOTTOM, rows - fit},
      {WM_VSCROLL, SB_LINEDOWN, rows - fit},
      {WM_VSCROLL, SB_TOP, 0},
  };
  for (const Case& c : cases) {
    tree.SendMessage(c.msg, static_cast<WPARAM>(c.code));
    EXPECT_EQ(tree.GetScrollPos(SB_VERT), c.top) << c.code;
  }
  // The caret scrolls into view; the rows move with the scroll.
  HTREEITEM last = tree.GetNextItem(nullptr, TVGN_LASTVISIBLE);
  tree.SelectItem(last);
  // Scrolls just far enough: the last row becomes the lowest whole one, with its top at fit - 1
  // row heights.
  EXPECT_EQ(tree.GetScrollPos(SB_VERT), rows - fit);
  RECT r;
  ASSERT_TRUE(tree.GetItemRect(last, &r, false));
  EXPECT_EQ(r.top, (fit - 1) * tree.GetItemHeight());
  EXPECT_EQ(tree.GetFirstVisibleItem(), tree.GetNextItem(nullptr, TVGN_FIRSTVISIBLE));

  // Sideways only once a label is wider than the window.
  tree.SendMessage(WM_HSCROLL, SB_LINERIGHT);
  EXPECT_EQ(tree.GetScrollPos(SB_HORZ), 0);
  // A label of 200 wide letters cannot fit in 300 pixels, so there is now something to scroll
  // sideways.
  tree.SetItemText(items["B"], std::wstring(200, L'W'));
  tree.SendMessage(WM_HSCROLL, SB_LINERIGHT);
  EXPECT_GT(tree.GetScrollPos(SB_HORZ), 0);
  RECT moved;
  ASSERT_TRUE(tree.GetItemRect(items["A"], &moved, true));
  tree.SendMessage(WM_HSCROLL, SB_TOP);
  RECT back;
  ASSERT_TRUE(tree.GetItemRect(items["A"], &back, true));
  // Item rectangles follow the scroll, so the label stood 16 pixels further left after one step
  // right. SB_TOP took it back to the left edge.
  EXPECT_EQ(back.left - moved.left, 16);
}

TEST_F(TreeCtrlTest, AParentThatDestroysTheTreeInANotice) {
  parent.answer = [this](const NMHDR* hdr) -> LRESULT {
    if (hdr->code == TVN_SELCHANGINGW) tree.DestroyWindow();
    return 0;
  };
  // The handler answers 0, so nothing was refused. The call fails because the window ended during
  // the notice, which the control must notice before it goes on to move the caret.
  EXPECT_FALSE(tree.SelectItem(items["B"]));
  EXPECT_FALSE(tree.IsWindow());
  EXPECT_EQ(tree.GetSelectedItem(), HTREEITEM());
}

}  // namespace
