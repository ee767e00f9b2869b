/*
 * Checks a popup window that hosts a dialog page, from its placement arithmetic to the way it
 * closes. Two pure rectangle functions are run over tables of cases; the remaining tests drive
 * real windows. A shared fixture supplies a shown owner window that collects the commands it
 * receives and a recorder for the close callback, so a test can compare the popup's result code
 * with what was reported outside. Input is sent straight to the windows, but closing and focus
 * often travel as posted events. Such results are read only after the event queue has been pumped
 * or a condition has been waited for.
 */
#include "controls/popup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "ui/uitest.h"
#include "ui/win/childdialog.h"
#include "ui/win/dialog.h"

namespace {

using bvctl::CWndMenu;
using bvctl::CWndMenuChildDlg;

// ---- Placement as pure rules -------------------------------------------------------

struct ClampCase {
  // Printed when a row fails, because the rows share one expectation and its position in the code
  // would not tell which row it was.
  const char* what;
  RECT rect;
  RECT expected;
};

// A rectangle that fits keeps its size and is shifted by its overhang: 1200..1400 passes the right
// edge 1280 by 120, so it becomes 1080..1280. One that is too large is pinned to the left or top
// edge and cut at the opposite one: 200..1700 is 1500 wide in an area of 1280 and ends as 0..1280.
// Each axis is handled separately.
TEST(PopupPlacement, ClampsIntoTheWorkArea) {
  const RECT work{0, 30, 1280, 1000};
  const ClampCase cases[] = {
      {"inside stays", {100, 100, 300, 300}, {100, 100, 300, 300}},
      {"beyond the left edge moves right", {-50, 100, 150, 300}, {0, 100, 200, 300}},
      {"beyond the right edge moves left", {1200, 100, 1400, 300}, {1080, 100, 1280, 300}},
      {"above the top moves down", {100, 0, 300, 200}, {100, 30, 300, 230}},
      {"below the bottom moves up", {100, 900, 300, 1100}, {100, 800, 300, 1000}},
      {"beyond two edges moves in on both", {1200, 950, 1400, 1150}, {1080, 800, 1280, 1000}},
      {"larger than the area keeps left and top, clipped", {-100, -100, 1500, 1200}, {0, 30, 1280, 1000}},
      // Shifting away from the right edge must not push the left edge out.
      {"larger and beyond the right edge", {200, 100, 1700, 300}, {0, 100, 1280, 300}},
      {"taller and below the bottom", {100, 500, 300, 1600}, {100, 30, 300, 1000}},
  };
  for (const ClampCase& c : cases) {
    const RECT r = bvctl::ClampToWorkArea(c.rect, work);
    EXPECT_EQ(r, c.expected) << c.what << ": got " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
}

// The fixes are signed changes to the width and height, not to coordinates: +50 asks for 50 more
// width, -100 for 100 less height.
struct SizingCase {
  const char* what;
  RECT proposed;
  int width_fix, height_fix;
  RECT expected;
};

// The edge that differs from the rectangle before the drag takes the correction, so the opposite
// edge stays put. Growing at the left or top subtracts: top 250 with a fix of +30 becomes 220.
// Growing at the right or bottom adds: right 250 with +50 becomes 300.
TEST(PopupPlacement, SharesTheSizingCorrectionBetweenTheMovedEdges) {
  const RECT before{100, 100, 400, 300};
  const SizingCase cases[] = {
      // The left edge dragged 150 inwards, the minimum width wants 50 back:
      // the left edge alone gives it.
      {"left edge inwards", {250, 100, 400, 300}, 50, 0, {200, 100, 400, 300}},
      {"right edge inwards", {100, 100, 250, 300}, 50, 0, {100, 100, 300, 300}},
      {"bottom edge outwards past a maximum", {100, 100, 400, 500}, 0, -100, {100, 100, 400, 400}},
      {"top edge inwards", {100, 250, 400, 300}, 0, 30, {100, 220, 400, 300}},
      {"no correction", {90, 100, 420, 300}, 0, 0, {90, 100, 420, 300}},
  };
  for (const SizingCase& c : cases)
    EXPECT_EQ(bvctl::ShareSizingCorrection(c.proposed, before, c.width_fix, c.height_fix), c.expected) << c.what;
}

// ---- Windows ------------------------------------------------------------------------

bvsys::ResDialog PageTemplate(const std::string& caption = "Page") {
  // The 160 by 90 here is the size the popup is expected to adopt from its page, so changing it
  // breaks the rectangles written out in later tests.
  bvsys::ResDialog t{160, 90, 0, 9, "Sans", caption, {}};
  // Id 1001 is how the tests find this edit again to send it keys or give it the focus.
  t.controls.push_back({1001, bvsys::ResControlKind::kEdit, 8, 8, 140, 24, 0, "text"});
  return t;
}

class PageDialog : public bvui::CChildDialog {
 public:
  // The template is set in memory at construction, so the page is ready before a popup or parent
  // creates its window.
  PageDialog() : bvui::CChildDialog(0) { SetTemplate(PageTemplate()); }
};

// A window that records the commands it gets.
class Owner : public bvui::Window {
 public:
  // Low words of WM_COMMAND in order of arrival; a popup's closing shows up here as the command id
  // given to CreatePopup.
  std::vector<uint32_t> commands;
  bool Make() { return CreateEx(0, nullptr, {50, 50, 450, 350}); }

 protected:
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override {
    // The message is only noted and still goes on to the base class, so recording does not change
    // how the window behaves.
    if (msg == WM_COMMAND) commands.push_back(LOWORD(wparam));
    return bvui::Window::WindowProc(msg, wparam, lparam);
  }
};

struct Closing {
  std::vector<int> codes;
  // Static so that it fits a plain callback; the data pointer must be the Closing object that was
  // registered with it, since it is cast back unchecked.
  static void Record(CWndMenu*, int code, void* data) { static_cast<Closing*>(data)->codes.push_back(code); }
};

// The owner and the recorder are members while the popups are locals of the test bodies. The
// popups are therefore destroyed first, and the pointers they were given stay valid for as long as
// they live.
class PopupTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    uitest::UiTest::SetUp();
    // A fatal failure during SetUp keeps the test body from running, so tests can take the owner
    // window for granted.
    ASSERT_TRUE(owner.Make());
    owner.ShowWindow(SW_SHOW);
  }
  // A popup over `page` that records its closing.
  void Make(CWndMenu& popup, bvui::Dialog* page, uint32_t command = 4711) {
    // The template id is 0 because the page is passed in ready made; the factories are exercised
    // by calling CreatePopup with an id and no page.
    ASSERT_TRUE(popup.CreatePopup(&owner, command, 0, page));
    popup.SetCloseCallback(&Closing::Record, &closing);
  }
  static void Key(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    // sendEvent delivers before it returns and does not take ownership, which is why the event can
    // live on the stack. What the key press causes may still be posted and needs Flush.
    QCoreApplication::sendEvent(widget, &press);
  }
  static void Flush() {
    // Handling one event can post another, so a single pass may not be enough. The count is fixed
    // and nothing is waited for; conditions that depend on the window system use RunUntil instead.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  Owner owner;
  Closing closing;
};

TEST_F(PopupTest, HostsAPageAndTakesItsSize) {
  CWndMenu popup;
  // Declared after the popup, so the page object is destroyed first at the end of the test. Later
  // tests keep the same order.
  PageDialog page;
  Make(popup, &page);
  ASSERT_TRUE(page.IsWindow());
  EXPECT_EQ(page.GetParent(), &popup);
  EXPECT_TRUE(page.GetStyle() & WS_CHILD);
  EXPECT_FALSE(page.GetStyle() & (WS_POPUP | WS_CAPTION));
  // Nobody has placed the popup yet, so the rectangle starts at the origin and carries just the
  // template's size. Creating it does not show it either.
  EXPECT_EQ(popup.GetPopupRect(), (RECT{0, 0, 160, 90}));
  EXPECT_FALSE(popup.IsWindowVisible());
  EXPECT_EQ(popup.GetChildDialog(), &page);
  // A second dialog is refused and changes nothing.
  PageDialog other;
  EXPECT_FALSE(popup.CreatePopup(&owner, 1, 0, &other));
  EXPECT_FALSE(other.IsWindow());
  EXPECT_EQ(popup.GetChildDialog(), &page);
}

// Factories answer in registration order; a template nobody knows gets a
// plain page of that template.
class Factory : public CWndMenuChildDlg {
 public:
  // A factory is never handed to a popup: constructing one is enough for CreatePopup to ask it,
  // and destroying it ends that. The list is held by reference so that several factories write to
  // one shared order, and it must outlive them.
  Factory(uint32_t known, std::vector<std::string>& asked, std::string name)
      : known_(known), asked_(asked), name_(std::move(name)) {}
  bvui::CChildDialog* CreateChildDialog(uint32_t template_id) override {
    // Noted before the id is checked, so a factory that declines also appears in the list.
    asked_.push_back(name_);
    // Null means "not mine" and lets the next factory be asked.
    if (template_id != known_) return nullptr;
    auto* page = new PageDialog;
    // Makes the page pass its OK and Cancel to its parent, here the popup, instead of ending
    // itself.
    page->SetForwardToParent(true);
    // Kept only for comparing pointers and counting. The popup owns the page, so an entry must not
    // be dereferenced once that popup is gone.
    made.push_back(page);
    return page;
  }
  std::vector<bvui::CChildDialog*> made;

 private:
  uint32_t known_;
  std::vector<std::string>& asked_;
  std::string name_;
};

TEST_F(PopupTest, FactoriesMakeThePageForATemplate) {
  std::vector<std::string> asked;
  // Declarators are initialised left to right, so "first" is registered before "second"; the
  // expected order of the questions depends on it.
  Factory first(501, asked, "first"), second(502, asked, "second");
  {
    CWndMenu popup;
    // Id 502 makes the first factory decline and the second deliver, which proves that a refusal
    // does not end the search.
    ASSERT_TRUE(popup.CreatePopup(&owner, 0, 502, nullptr));
    EXPECT_EQ(asked, (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(second.made.size(), 1u);
    EXPECT_EQ(popup.GetChildDialog(), second.made[0]);
    EXPECT_TRUE(popup.GetChildDialog()->IsWindow());
    // The popup owns what the factory made and deletes it with itself.
  }
  {
    // The English library's comment editor: no factory knows it.
    asked.clear();
    CWndMenu popup;
    ASSERT_TRUE(popup.CreatePopup(&owner, 0, 1057, nullptr));
    // Both factories know other ids (501 and 502), so both are asked and decline before the plain
    // page is built.
    EXPECT_EQ(asked.size(), 2u);
    auto* page = dynamic_cast<bvui::CChildDialog*>(popup.GetChildDialog());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->ForwardsToParent());
    EXPECT_FALSE(page->InPopupMode());
    EXPECT_NE(page->Control(15230), nullptr);
  }
  {
    // A factory that is gone is not asked.
    asked.clear();
    auto third = std::make_unique<Factory>(503, asked, "third");
    // Destroyed before the popup is created, so the list can hold only the two factories that are
    // still alive.
    third.reset();
    CWndMenu popup;
    ASSERT_TRUE(popup.CreatePopup(&owner, 0, 1057, nullptr));
    EXPECT_EQ(asked, (std::vector<std::string>{"first", "second"}));
  }
}

// The result is -1 while the popup is open, then 1 for Enter, 2 for Escape and 0 for the close
// button. The popup is only hidden by closing, so the same object is shown again for each round.
TEST_F(PopupTest, EnterEscapeAndTheCloseButtonGiveTheirCodes) {
  CWndMenu popup;
  PageDialog page;
  // The first argument takes style bits away and the second adds them.
  popup.ModifyPopupStyle(0, CWndMenu::kStrip | CWndMenu::kStripClose);
  Make(popup, &page);
  QWidget* edit = page.Control(1001)->Widget();

  popup.ShowPopupAtPoint({100, 100});
  EXPECT_EQ(popup.GetResult(), -1);
  EXPECT_TRUE(popup.IsWindowVisible());
  // The key goes to the edit inside the page, not to the popup, so this also covers the way from a
  // focused control up to the popup.
  Key(edit, Qt::Key_Return);
  Flush();
  EXPECT_EQ(popup.GetResult(), 1);
  EXPECT_FALSE(popup.IsWindowVisible());

  popup.ShowPopup();
  Key(edit, Qt::Key_Escape);
  Flush();
  EXPECT_EQ(popup.GetResult(), 2);

  // The close button: the rightmost square of the strip.
  popup.ShowPopup();
  const RECT client = popup.GetClientRect();
  // The button is a square as high as the strip, and this is its centre. With a strip of 20 and a
  // client width of 160 the point would be (150, 10).
  const POINT close{client.right - popup.GetStripHeight() / 2, popup.GetStripHeight() / 2};
  // The hit test takes screen coordinates, hence the conversion, while the button message further
  // down takes the client point unchanged.
  EXPECT_EQ(popup.StripHitTest(popup.ClientToScreen(close)), bvctl::HTCLOSE);
  EXPECT_EQ(popup.StripHitTest(popup.ClientToScreen({4, 4})), bvctl::HTCAPTION);
  EXPECT_EQ(popup.StripHitTest(popup.ClientToScreen({4, popup.GetStripHeight() + 4})), bvctl::HTCLIENT);
  popup.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(close.x, close.y));
  Flush();
  EXPECT_EQ(popup.GetResult(), 0);

  // Every close called back, then told the owner.
  EXPECT_EQ(closing.codes, (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(owner.commands, (std::vector<uint32_t>{4711, 4711, 4711}));
  // The page sits below the strip.
  EXPECT_EQ(page.GetWindowRect().top, popup.GetStripHeight());
}

TEST_F(PopupTest, ThePagesOkAndCancelReachThePopup) {
  CWndMenu popup;
  PageDialog page;
  Make(popup, &page);
  popup.ShowPopup();
  // The page's own OK (its default button, a command of its own) posts
  // IDOK to the popup and stays open.
  page.SendMessage(WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
  // Still -1 because the code is posted rather than sent; only the Flush that follows delivers it.
  EXPECT_EQ(popup.GetResult(), -1);
  Flush();
  EXPECT_EQ(popup.GetResult(), 1);
  // Closing leaves the page's window alive, which is what allows the popup to be shown a second
  // time with it.
  EXPECT_TRUE(page.IsWindow());
  popup.ShowPopup();
  page.SendMessage(WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
  Flush();
  EXPECT_EQ(popup.GetResult(), 2);
  EXPECT_EQ(closing.codes, (std::vector<int>{1, 2}));
}

// Forwarding needs both the forward flag and a page outside popup mode: with popup mode on, the
// page ends itself although the flag is set. The parent is a plain window here, so the rule is
// checked on the page alone.
TEST_F(PopupTest, APageThatDoesNotForwardEndsItself) {
  struct Case {
    bool popup_mode, forward;
    bool forwarded;
  };
  for (const Case c : {Case{false, true, true}, Case{false, false, false}, Case{true, true, false}}) {
    // A new host for each case, so its command list starts empty.
    Owner host;
    ASSERT_TRUE(host.Make());
    PageDialog page;
    if (c.popup_mode) page.SetPopupMode();
    page.SetForwardToParent(c.forward);
    ASSERT_TRUE(page.CreateChild(host));
    page.SendMessage(WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
    Flush();
    // The whole list is compared, so a forwarded OK must arrive exactly once and as command 1.
    EXPECT_EQ(host.commands == std::vector<uint32_t>{1}, c.forwarded) << c.popup_mode << c.forward;
    // A page that ended itself is hidden.
    EXPECT_EQ(static_cast<bool>(page.GetStyle() & WS_VISIBLE), c.forwarded) << c.popup_mode << c.forward;
  }
}

// The movable flag governs only the area below the strip: a press at y = 30 drags when it is set
// and does nothing when it is not, while a press at y = 4 in the strip drags even with the flag
// off.
TEST_F(PopupTest, DragsByItsClientAreaAndItsStrip) {
  struct Case {
    bool movable;
    int y;  // where the press is: in the strip or below it
    bool moves;
  };
  for (const Case c : {Case{true, 30, true}, Case{false, 30, false}, Case{false, 4, true}}) {
    CWndMenu popup;
    PageDialog page;
    popup.ModifyPopupStyle(0, CWndMenu::kStrip);
    popup.SetMovable(c.movable);
    Make(popup, &page);
    // Without this the clamping could shift the popup on a small screen and spoil the exact
    // rectangles compared below.
    popup.SetClampToMonitor(false);
    popup.ShowPopupAt({100, 100, 260, 190});
    Flush();
    const RECT before = popup.GetWindowRect();
    // A press on the popup's own area (where the page leaves it).
    const LPARAM at = PointToLParam(150, c.y);
    popup.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    // One step of (+20, +15) from the press point. The release repeats the same client point
    // although the window has moved meanwhile, and it must not add a second shift.
    popup.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, PointToLParam(170, c.y + 15));
    popup.SendMessage(WM_LBUTTONUP, 0, PointToLParam(170, c.y + 15));
    Flush();
    const RECT after = popup.GetWindowRect();
    const RECT expected =
        c.moves ? RECT{before.left + 20, before.top + 15, before.right + 20, before.bottom + 15} : before;
    EXPECT_EQ(after, expected) << c.movable << " " << c.y;
    // Dragging leaves the remembered rectangle alone.
    EXPECT_EQ(popup.GetPopupRect(), (RECT{100, 100, 260, 190}));
  }
}

TEST_F(PopupTest, ThePinButtonTogglesThePin) {
  CWndMenu popup;
  PageDialog page;
  popup.ModifyPopupStyle(0, CWndMenu::kStrip | CWndMenu::kStripClose | CWndMenu::kStripPin);
  Make(popup, &page);
  popup.ShowPopupAtPoint({100, 100});
  Flush();
  const int h = popup.GetStripHeight();
  const RECT client = popup.GetClientRect();
  // The pin is the square left of the close button.
  const POINT pin = popup.ClientToScreen({client.right - h - h / 2, h / 2});
  EXPECT_EQ(popup.StripHitTest(pin), bvctl::HTPIN);
  EXPECT_EQ(popup.SendMessage(bvctl::WM_NCHITTEST, 0, PointToLParam(pin.x, pin.y)), bvctl::HTPIN);
  // Sent with the hit code and the screen point. The second identical press has to undo the first,
  // and neither may close the popup.
  popup.SendMessage(bvctl::WM_NCLBUTTONDOWN, bvctl::HTPIN, PointToLParam(pin.x, pin.y));
  EXPECT_TRUE(popup.IsPinned());
  popup.SendMessage(bvctl::WM_NCLBUTTONDOWN, bvctl::HTPIN, PointToLParam(pin.x, pin.y));
  EXPECT_FALSE(popup.IsPinned());
  EXPECT_TRUE(popup.IsPopupVisible());
  // Without the strip there is no strip to hit.
  popup.ModifyPopupStyle(CWndMenu::kStrip, 0);
  EXPECT_EQ(popup.GetStripHeight(), 0);
  EXPECT_EQ(popup.StripHitTest(pin), bvctl::HTCLIENT);
}

TEST_F(PopupTest, ShowingAVisiblePopupAgainClosesItFirst) {
  CWndMenu popup;
  PageDialog page;
  Make(popup, &page);
  popup.ShowPopup();
  popup.ShowPopup();
  // Only the second ShowPopup closes anything, with code 0 and one command to the owner. The
  // result then goes back to -1 for the new showing.
  EXPECT_EQ(closing.codes, std::vector<int>{0});
  EXPECT_EQ(owner.commands, std::vector<uint32_t>{4711});
  EXPECT_EQ(popup.GetResult(), -1);
  EXPECT_TRUE(popup.IsPopupVisible());
  // Destroying closes with 0; a hidden popup keeps its code.
  EXPECT_TRUE(popup.DestroyPopup());
  EXPECT_EQ(closing.codes, (std::vector<int>{0, 0}));
  EXPECT_FALSE(popup.IsWindow());
  // With the window gone a second call reports false. The page's window went with the popup,
  // although the page object belongs to the test.
  EXPECT_FALSE(popup.DestroyPopup());
  EXPECT_TRUE(page.IsWindow() == false);
}

TEST_F(PopupTest, PlacementStaysOnTheMonitor) {
  const std::vector<RECT> areas = bvui::MonitorWorkAreas();
  ASSERT_FALSE(areas.empty());
  const RECT work = areas.front();
  CWndMenu popup;
  PageDialog page;
  Make(popup, &page);
  // A 160 by 90 rectangle hanging 110 over the right edge and 50 over the bottom. With a work area
  // ending at 1280 it asks for 1230..1390 and is shown at 1120..1280.
  const RECT asked{work.right - 50, work.bottom - 40, work.right + 110, work.bottom + 50};
  popup.SetPopupRect(asked);
  EXPECT_EQ(popup.GetWindowRect(), (RECT{work.right - 160, work.bottom - 90, work.right, work.bottom}));
  // The rectangle asked for is the one remembered.
  EXPECT_EQ(popup.GetPopupRect(), asked);
  popup.SetClampToMonitor(false);
  popup.MovePopupTo({work.right - 50, work.top + 10});
  EXPECT_EQ(popup.GetWindowRect().left, work.right - 50);
  popup.SetClampToMonitor(true);
  // The new size starts from the position left by the move, 50 short of the right edge. At 200
  // wide that overhangs by 150, so the popup shifts left, while the top, which fits, stays.
  popup.SetPopupSize({200, 100});
  EXPECT_EQ(popup.GetWindowRect(), (RECT{work.right - 200, work.top + 10, work.right, work.top + 110}));
}

TEST_F(PopupTest, PlacesItselfOverAnotherWindow) {
  bvui::ControlWindow target(bvsys::ResControlKind::kStatic);
  ASSERT_TRUE(target.Create(&owner, {20, 30, 220, 130}, 77));
  CWndMenu popup;
  PageDialog page;
  Make(popup, &page);
  popup.SetClampToMonitor(false);
  const POINT at = target.ClientToScreen({0, 0});
  struct Case {
    int align, dx, dy;
  };
  // The popup (160 x 90) moves left by half-differences of the widths (40)
  // and up by half-differences of the heights (10), and takes the window's
  // size.
  for (const Case c : {Case{0, 0, 0}, Case{1, 20, 0}, Case{2, 40, 0}, Case{4, 0, 5}, Case{9, 20, 10}}) {
    // Placing adopts the target's 200 by 100, so the size is put back for each case; otherwise the
    // differences would be zero from the second case on.
    popup.SetPopupSize({160, 90});
    popup.PlaceOverWindow(target, c.align);
    EXPECT_EQ(popup.GetPopupRect(), (RECT{at.x - c.dx, at.y - c.dy, at.x - c.dx + 200, at.y - c.dy + 100})) << c.align;
  }
}

TEST_F(PopupTest, TheCloseGuardGivesTheFocusBack) {
  bvui::ControlWindow first(bvsys::ResControlKind::kEdit), second(bvsys::ResControlKind::kEdit);
  ASSERT_TRUE(first.Create(&owner, {10, 10, 100, 30}, 1));
  ASSERT_TRUE(second.Create(&owner, {10, 40, 100, 60}, 2));
  owner.SetForegroundWindow();
  first.SetFocus();
  // The focus arrives asynchronously. The guards must not be made before it has settled, or they
  // would not find this control as the one to return to.
  ASSERT_TRUE(uitest::RunUntil([&] { return bvui::GetFocus() == &first; }, 3000));
  {
    bvctl::PopupCloseGuard outer;
    // Guards nest by counting: two are alive here, and the count is back at 0 only after both have
    // been destroyed, inner first.
    bvctl::PopupCloseGuard inner;
    EXPECT_EQ(bvctl::PopupCloseSuppression(), 2);
    second.SetFocus();
    ASSERT_TRUE(uitest::RunUntil([&] { return bvui::GetFocus() == &second; }, 3000));
  }
  EXPECT_TRUE(uitest::RunUntil([&] { return bvui::GetFocus() == &first; }, 3000));
  EXPECT_EQ(bvctl::PopupCloseSuppression(), 0);
}

TEST_F(PopupTest, SizesThePageWithinItsLimits) {
  struct Case {
    // A limit of 0 means none: with a maximum of {0, 0} the asked 300 by 200 passes unchanged.
    // Otherwise the page gets the asked size raised to the minimum or cut to the maximum.
    SIZE min, max, asked, page;
  };
  const Case cases[] = {
      {{0, 0}, {0, 0}, {300, 200}, {300, 200}},
      {{200, 100}, {0, 0}, {150, 80}, {200, 100}},
      {{0, 0}, {250, 120}, {300, 200}, {250, 120}},
  };
  for (const Case& c : cases) {
    CWndMenu popup;
    PageDialog page;
    // The limits are set before the window exists and must survive its creation.
    popup.SetMinSize(c.min);
    popup.SetMaxSize(c.max);
    Make(popup, &page);
    popup.SetClampToMonitor(false);
    popup.SetPopupSize(c.asked);
    Flush();
    EXPECT_EQ(page.GetClientRect(), (RECT{0, 0, c.page.cx, c.page.cy})) << c.asked.cx << "x" << c.asked.cy;
  }
}

TEST_F(PopupTest, ASizingDragStopsAtTheMinimumWidth) {
  CWndMenu popup;
  PageDialog page;
  popup.SetMinSize({200, 100});
  Make(popup, &page);
  popup.SetClampToMonitor(false);
  popup.SetPopupRect({100, 100, 400, 300});
  Flush();
  RECT drag{250, 100, 400, 300};
  // The handler gets a pointer to the proposed rectangle and corrects it in place. Left 250 leaves
  // a width of 150, the minimum is 200, so the missing 50 goes to the dragged edge and left
  // becomes 200.
  popup.SendMessage(bvctl::WM_SIZING, 1, reinterpret_cast<LPARAM>(&drag));
  EXPECT_EQ(drag, (RECT{200, 100, 400, 300}));
  // Unlike dragging the popup about, sizing it does update the remembered rectangle.
  EXPECT_EQ(popup.GetPopupRect(), drag);
}

// ---- Closing on losing the activation -----------------------------------------------

class PopupFocusTest : public PopupTest {
 protected:
  // Another window of the program takes the activation.
  void Activate(bvui::Window& w) {
    w.ShowWindow(SW_SHOW);
    w.SetForegroundWindow();
    // Activation is up to the window system, so it is waited for, with a limit of two seconds. The
    // Flush afterwards lets closings posted in response arrive before the test looks.
    uitest::RunUntil([&] { return QApplication::activeWindow() == w.Widget()->window(); }, 2000);
    Flush();
  }
  void ShowActive(CWndMenu& popup) {
    popup.ShowPopupAtPoint({200, 200});
    // The popup must really hold the activation first; otherwise there would be nothing to lose
    // and a test that expects it to stay open would prove nothing.
    ASSERT_TRUE(uitest::RunUntil([&] { return QApplication::activeWindow() == popup.Widget(); }, 2000));
    Flush();
  }
};

TEST_F(PopupFocusTest, ClosesWhenAnotherWindowIsActivated) {
  CWndMenu popup;
  PageDialog page;
  Make(popup, &page);
  ShowActive(popup);
  Owner other;
  ASSERT_TRUE(other.Make());
  Activate(other);
  EXPECT_EQ(popup.GetResult(), 0);
  EXPECT_FALSE(popup.IsPopupVisible());
  EXPECT_EQ(closing.codes, std::vector<int>{0});
}

TEST_F(PopupFocusTest, StaysOpenWhileSuppressedPinnedOrActivatingItsOwnWindows) {
  CWndMenu popup;
  PageDialog page;
  Make(popup, &page);
  Owner other;
  ASSERT_TRUE(other.Make());

  ShowActive(popup);
  {
    bvctl::PopupCloseGuard guard;
    EXPECT_EQ(bvctl::PopupCloseSuppression(), 1);
    Activate(other);
    EXPECT_TRUE(popup.IsPopupVisible());
  }
  EXPECT_EQ(bvctl::PopupCloseSuppression(), 0);
  // Releasing without a matching suppression must leave the count at 0; a negative count would
  // swallow the next guard.
  bvctl::SuppressPopupClose(false);
  EXPECT_EQ(bvctl::PopupCloseSuppression(), 0);

  // The other window still has the activation from the step before, so each part starts by making
  // the popup active again.
  ShowActive(popup);
  popup.SetPinned(true);
  Activate(other);
  EXPECT_TRUE(popup.IsPopupVisible());
  // Unpinned again, so that the following parts are not kept open by the pin.
  popup.SetPinned(false);

  // A dialog the popup owns (a message box it opens, say).
  ShowActive(popup);
  // (Showing a shown popup again closed it each time.)
  closing.codes.clear();
  // What matters is the owner passed here: activating a window that belongs to the popup does not
  // count as leaving it.
  bvui::Dialog box(0, &popup);
  ASSERT_TRUE(box.CreateModeless());
  Activate(box);
  EXPECT_TRUE(popup.IsPopupVisible());
  EXPECT_TRUE(closing.codes.empty());
  box.DestroyWindow();

  // Deferred close: the close command arrives afterwards.
  ShowActive(popup);
  closing.codes.clear();
  popup.SetDeferredClose();
  Activate(other);
  Flush();
  EXPECT_FALSE(popup.IsPopupVisible());
  EXPECT_EQ(closing.codes, std::vector<int>{0});
}

TEST_F(PopupFocusTest, ClosingCascadesToThePopupsThatOpenedIt) {
  CWndMenu outer;
  PageDialog outer_page;
  Make(outer, &outer_page, 4712);
  ShowActive(outer);
  CWndMenu inner;
  PageDialog inner_page;
  // The outer popup is the owner of the inner one, and this link is what the closing follows. No
  // callback is set on the inner popup, so only its visibility is checked.
  ASSERT_TRUE(inner.CreatePopup(&outer, 4713, 0, &inner_page));
  ShowActive(inner);
  // The inner popup is the outer one's own window: the outer stays open.
  EXPECT_TRUE(outer.IsPopupVisible());
  // The main window lies outside both popups. It owns the outer one, but that does not keep a
  // popup open; only windows the popup itself owns do.
  Activate(owner);
  EXPECT_FALSE(inner.IsPopupVisible());
  EXPECT_FALSE(outer.IsPopupVisible());
  EXPECT_EQ(outer.GetResult(), 0);
}

// The focus-loss rule itself, without waiting for the activation to move.
class ProbePopup : public CWndMenu {
 public:
  using CWndMenu::CloseOnFocusLoss;
};

TEST_F(PopupFocusTest, TheFocusGraceAndTheFocusInsideKeepItOpen) {
  // The derived class makes the focus-loss rule callable from the test; its return value tells
  // whether the call closed the popup.
  ProbePopup popup;
  PageDialog page;
  Make(popup, &page);
  ShowActive(popup);
  page.Control(1001)->SetFocus();
  ASSERT_TRUE(uitest::RunUntil([&] { return bvui::GetFocus() == page.Control(1001); }, 3000));
  // The focus in the popup's own page is not outside it.
  popup.CloseIfFocusOutside();
  EXPECT_TRUE(popup.IsPopupVisible());
  // The grace lasts until the popup gets the focus it posted itself; a
  // forced close (minimised) does not wait for it.
  popup.ArmFocusGrace();
  // The second argument forces the close. Unforced, the call is refused while the grace is armed.
  EXPECT_FALSE(popup.CloseOnFocusLoss(nullptr, false));
  EXPECT_TRUE(popup.IsPopupVisible());
  // Delivers the focus the popup posted to itself, which ends the grace, so the same call now
  // closes it.
  Flush();
  EXPECT_TRUE(popup.CloseOnFocusLoss(nullptr, false));
  EXPECT_FALSE(popup.IsPopupVisible());
  EXPECT_EQ(closing.codes, std::vector<int>{0});
  // A closed popup does not close again.
  EXPECT_FALSE(popup.CloseOnFocusLoss(nullptr, true));
  popup.ShowPopup();
  popup.ArmFocusGrace();
  // The grace is armed again and nothing is pumped in between, so only the forcing can explain
  // this close.
  EXPECT_TRUE(popup.CloseOnFocusLoss(nullptr, true));
  EXPECT_EQ(closing.codes, (std::vector<int>{0, 0}));
}

}  // namespace
