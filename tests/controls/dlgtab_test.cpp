/*
 * Tests a tab window that shows dialogs as its pages, inside a host dialog whose placeholder
 * control it replaces. Pages and host write to one shared event list, which shows the order of a
 * tab change: the new page hears of its activation first, then the host is asked and may refuse.
 * The list must be set before the first page is added, since both write to it unchecked. Tabs are
 * changed through the bar, by the program and by keys sent into a page. The last test checks that
 * a page's OK and Cancel commands go on to the host.
 */
#include "controls/dlgtab.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTabBar>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/uitest.h"
#include "ui/win/childdialog.h"
#include "ui/win/dialog.h"

namespace {

using bvctl::CDlgTabCtrl;

// What happened, in order, across the pages and the host.
std::vector<std::string>* g_events = nullptr;

class Page : public bvui::CChildDialog {
 public:
  // `caption` goes into the template and becomes the tab's label, while `name` marks this page's
  // entries in the event list. The edit 1001 gives the key test a field inside the page to send
  // keys to.
  Page(const std::string& caption, std::string name) : bvui::CChildDialog(0), name_(std::move(name)) {
    bvsys::ResDialog t{200, 120, 0, 9, "Sans", caption, {}};
    t.controls.push_back({1001, bvsys::ResControlKind::kEdit, 8, 8, 120, 24, 0, ""});
    SetTemplate(t);
  }
  // If the page were already visible the entry would read " activated shown", and the expected
  // lists below would not match. That is how the tests hold the order of activation and showing.
  void OnActivatePage() override {
    // The page is not shown yet when it hears of its activation.
    g_events->push_back(name_ + (IsWindow() && (GetStyle() & WS_VISIBLE) ? " activated shown" : " activated"));
  }

 private:
  std::string name_;
};

// The host dialog: refuses a change to the tab in `refuse`.
class Host : public bvui::Dialog {
 public:
  // -1 refuses nothing.
  int refuse = -1;
  CDlgTabCtrl* tabs = nullptr;
  std::vector<int32_t> notices;
  Host() : bvui::Dialog(0) {
    bvsys::ResDialog t{420, 300, 0, 9, "Sans", "Host", {}};
    t.controls.push_back({900, bvsys::ResControlKind::kStatic, 10, 10, 400, 250, 0, ""});
    SetTemplate(t);
  }

 protected:
  // The answer to the changing notice decides the change: nonzero refuses it. That notice is
  // answered here and does not reach the base class, while the others are recorded and passed on.
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == WM_NOTIFY) {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
      notices.push_back(hdr->code);
      if (hdr->code == bvui::TabWindow::kTabChangingNotice) {
        g_events->push_back("host asked");
        // The tab about to be shown is the one the bar moved to.
        return tabs && refuse >= 0 && tabs->Widget() && BarIndex() == refuse;
      }
    }
    return bvui::Dialog::WindowProc(msg, wparam, lparam);
  }

 public:
  // Set by the test before each change it makes, since BarIndex returns this value and does not
  // ask the bar. A stale value would be compared with `refuse` in its place.
  int pending = -1;
  int BarIndex() const { return pending; }
};

class DialogTabTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    uitest::UiTest::SetUp();
    // Done before any window exists, because host and pages add to the list without checking the
    // pointer.
    g_events = &events;
    ASSERT_TRUE(host.CreateModeless());
    host.tabs = &tabs;
    ASSERT_TRUE(tabs.ReplaceControl(host, host.Control(900)));
  }
  void TearDown() override {
    g_events = nullptr;
    uitest::UiTest::TearDown();
  }
  // The real Qt tab bar inside the control. Setting its index takes the path a user's click takes,
  // and reading it shows whether bar and page agree.
  QTabBar* Bar() const { return tabs.Widget()->findChild<QTabBar*>(); }

  std::vector<std::string> events;
  Host host;
  CDlgTabCtrl tabs;
};

TEST_F(DialogTabTest, TakesThePlaceholdersPlaceAndLabelsTabsWithCaptions) {
  // The placeholder is 400 by 250 at (10, 10), so its right and bottom edges are 410 and 260. It
  // is hidden afterwards but still exists.
  EXPECT_EQ(tabs.GetWindowRect(), (RECT{10, 10, 410, 260}));
  EXPECT_FALSE(host.Control(900)->GetStyle() & WS_VISIBLE);
  EXPECT_FALSE(tabs.ReplaceControl(host, nullptr));

  Page general("General", "general"), advanced("Advanced", "advanced");
  // A page its owner made already keeps its window.
  ASSERT_TRUE(advanced.CreateChild(tabs));
  // Kept to show that AddPage takes over a window that exists already and does not create it anew.
  const HWND made = advanced.GetSafeHwnd();
  tabs.AddPage(7001, &general);
  tabs.AddPage(7002, &advanced);
  EXPECT_EQ(advanced.GetSafeHwnd(), made);
  ASSERT_EQ(tabs.GetPageCount(), 2);
  EXPECT_EQ(tabs.GetPage(0)->title, L"General");
  EXPECT_EQ(tabs.GetPage(1)->templateId, 7002u);
  EXPECT_EQ(tabs.GetPage(1)->dialog, &advanced);
  EXPECT_EQ(tabs.GetTabLabel(0), L"General");
  EXPECT_EQ(tabs.GetTabLabel(1), L"Advanced");
  // As pages, dialogs must be plain children: a caption or popup style would make them windows of
  // their own inside the tab area.
  for (const Page* p : {&general, &advanced}) {
    EXPECT_EQ(p->GetParent(), &tabs);
    EXPECT_TRUE(p->GetStyle() & WS_CHILD);
    EXPECT_FALSE(p->GetStyle() & (WS_POPUP | WS_CAPTION | WS_THICKFRAME));
    EXPECT_FALSE(p->InPopupMode());
  }
  EXPECT_EQ(tabs.GetActiveTab(), 0);
  EXPECT_EQ(Bar()->font().family(), QStringLiteral("Tahoma"));
}

TEST_F(DialogTabTest, ActivatingATabCallsThePageFirstAndTheHostMayRefuse) {
  Page one("One", "one"), two("Two", "two"), three("Three", "three");
  tabs.AddPage(1, &one);
  tabs.AddPage(2, &two);
  tabs.AddPage(3, &three);
  // The first page was activated as it became the shown tab.
  EXPECT_EQ(events, (std::vector<std::string>{"one activated", "host asked"}));
  events.clear();

  // The user clicks the second tab.
  host.pending = 1;
  Bar()->setCurrentIndex(1);
  EXPECT_EQ(events, (std::vector<std::string>{"two activated", "host asked"}));
  EXPECT_EQ(tabs.GetActiveTab(), 1);
  EXPECT_TRUE(two.GetStyle() & WS_VISIBLE);
  EXPECT_FALSE(one.GetStyle() & WS_VISIBLE);

  // The host refuses the third: the second stays, and so does the bar.
  events.clear();
  host.refuse = 2;
  host.pending = 2;
  Bar()->setCurrentIndex(2);
  // The third page is told of its activation although the change is then refused, so
  // OnActivatePage does not prove that a page will be shown.
  EXPECT_EQ(events, (std::vector<std::string>{"three activated", "host asked"}));
  EXPECT_EQ(tabs.GetActiveTab(), 1);
  // The bar had already moved to 2 when the host was asked, so refusing has to move it back to 1.
  EXPECT_EQ(Bar()->currentIndex(), 1);
  EXPECT_FALSE(three.GetStyle() & WS_VISIBLE);

  // The program's own change goes the same way; the same tab asks nobody.
  events.clear();
  host.pending = 0;
  EXPECT_TRUE(tabs.SetActiveTab(0));
  // Asking for the tab already shown succeeds without calling the page or the host, so the list
  // holds a single pair of entries.
  EXPECT_TRUE(tabs.SetActiveTab(0));
  EXPECT_EQ(events, (std::vector<std::string>{"one activated", "host asked"}));
  EXPECT_EQ(Bar()->currentIndex(), 0);
  // The host heard each change once it was made.
  int changed = 0;
  for (int32_t code : host.notices) changed += code == bvui::TabWindow::kTabChangedNotice;
  // The three are the first page on being added, the user's move to the second and the program's
  // return to the first. The refused change sends no such notice.
  EXPECT_EQ(changed, 3);
}

// Keys are sent to the edit inside the page, not to the tab window, so the shortcut has to work
// from wherever the focus is in a page.
TEST_F(DialogTabTest, CtrlTabMovesBetweenPagesFromInsideOne) {
  Page one("One", "one"), two("Two", "two"), three("Three", "three");
  tabs.AddPage(1, &one);
  tabs.AddPage(2, &two);
  tabs.AddPage(3, &three);
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    int active;
  };
  // Each case starts from the tab the one before left, so the order matters: 0 to 1, 2, round to
  // 0, back round to 2, then 1. PageUp without Ctrl leaves 1 as it is.
  const Case cases[] = {
      {Qt::Key_Tab, Qt::ControlModifier, 1},
      {Qt::Key_PageDown, Qt::ControlModifier, 2},
      {Qt::Key_Tab, Qt::ControlModifier, 0},  // round to the first
      {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2},
      {Qt::Key_PageUp, Qt::ControlModifier, 1},
      {Qt::Key_PageUp, Qt::NoModifier, 1},
  };
  for (const Case& c : cases) {
    // Looked up anew each time, because the key must go to the page now shown.
    bvui::CChildDialog* shown = tabs.GetPage(tabs.GetActiveTab())->dialog;
    host.pending = c.active;
    QKeyEvent press(QEvent::KeyPress, c.key, c.mods);
    QCoreApplication::sendEvent(shown->Control(1001)->Widget(), &press);
    EXPECT_EQ(tabs.GetActiveTab(), c.active) << c.key;
    EXPECT_EQ(Bar()->currentIndex(), c.active) << c.key;
  }
  // A refused change stays refused from the keyboard too.
  host.refuse = 2;
  host.pending = 2;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
  // The cases ended on tab 1, so the second page is the one shown and Ctrl+Tab would lead to the
  // refused tab 2.
  QCoreApplication::sendEvent(two.Control(1001)->Widget(), &press);
  EXPECT_EQ(tabs.GetActiveTab(), 1);
}

TEST_F(DialogTabTest, APagesOkAndCancelGoOnToTheHost) {
  // Records the command ids and passes the messages on to Host. Its `tabs` stays null, so it
  // refuses no change.
  struct Recorder : Host {
    std::vector<uint32_t> commands;
    LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override {
      if (msg == WM_COMMAND) commands.push_back(LOWORD(wparam));
      return Host::WindowProc(msg, wparam, lparam);
    }
  } recorder;
  ASSERT_TRUE(recorder.CreateModeless());
  CDlgTabCtrl own;
  ASSERT_TRUE(own.ReplaceControl(recorder, recorder.Control(900)));
  Page page("Page", "page");
  own.AddPage(1, &page);
  // 1 and 2 are the Windows ids of OK and Cancel. A dialog of its own would close on them, but a
  // page must stay, as the last check shows.
  page.SendMessage(WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
  page.SendMessage(WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(recorder.commands, (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(page.IsWindow());
}

}  // namespace
