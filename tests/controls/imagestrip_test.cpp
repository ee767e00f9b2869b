// The image strip (its buttons, their common looks, the radio group, the
// reports of clicks to the owner, the layout in rows and columns) and the
// scrolling pad (cells, scroll bars, wheel and keys, the owner told of a
// new cell).
#include "controls/imagestrip.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <vector>

#include "controltest.h"
#include "platform/sys/keyboard.h"
#include "ui/win/ownerdraw.h"

namespace {

using bvctl::CImageButton;
using bvctl::CImageScrollpad;
using bvctl::CImageStrip;
using bvctl::NMIMAGESTRIP;
using bvui::gdi::RGB;

// The owner: keeps every WM_COMMAND and WM_NOTIFY, and for each the button
// of the strip that was checked when it arrived.
class Owner : public bvui::Window {
 public:
  // One message as it arrived. The notify record is copied, since the pointer in lparam need not
  // stay valid after the message has been handled.
  struct Heard {
    uint32_t msg;
    WPARAM wparam;
    LPARAM lparam;
    NMIMAGESTRIP record;
    int checked;
  };
  LRESULT WindowProc(uint32_t msg, WPARAM w, LPARAM l) override {
    if (msg == WM_COMMAND || msg == WM_NOTIFY) {
      // The check state is read at this moment, not afterwards, so a test can tell whether the
      // strip updated its buttons before reporting. -2 means that no strip was set, as opposed to
      // -1 for a strip with nothing checked.
      Heard h{msg, w, l, {}, strip ? strip->GetChecked() : -2};
      // The pointer is read as a strip record for every WM_NOTIFY, so other senders of that
      // message must not report to this window.
      if (msg == WM_NOTIFY) h.record = *reinterpret_cast<const NMIMAGESTRIP*>(l);
      heard.push_back(h);
      return 0;
    }
    return Window::WindowProc(msg, w, l);
  }
  // What arrived, once the posted messages have run.
  const std::vector<Heard>& Heard_() {
    // The second round delivers messages posted while the first one was running.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return heard;
  }
  // Keeps growing until a test clears it, so counts add up over several steps.
  std::vector<Heard> heard;
  // Not owned. Reset it before the strip goes away, because WindowProc uses it for every message
  // it records.
  CImageStrip* strip = nullptr;
};

class ImageStripTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    uitest::UiTest::SetUp();
    ASSERT_TRUE(owner_.Create(nullptr, {0, 0, 400, 300}));
  }
  void TearDown() override {
    owner_.DestroyWindow();
    uitest::UiTest::TearDown();
  }
  // Asks each button itself, so two checked buttons at once would be noticed, which GetChecked
  // with its single index could not show.
  std::vector<bool> Checks(const CImageStrip& strip) {
    std::vector<bool> out;
    for (int i = 0; i < strip.GetCount(); ++i) out.push_back(strip.GetButton(i)->IsChecked());
    return out;
  }
  Owner owner_;
};

TEST_F(ImageStripTest, ButtonsTakeTheStripsLooksAndTheFirstStartsChecked) {
  CImageStrip strip;
  ASSERT_TRUE(strip.Create(&owner_, 77, 0, {10, 10, 210, 60}));
  // The strip is visible although it was created with a style of 0.
  EXPECT_TRUE(strip.GetStyle() & WS_VISIBLE);
  EXPECT_EQ(strip.GetChecked(), -1);
  // Index 100 lies beyond the end, so each call appends a button: the three get positions 0, 1 and
  // 2.
  for (int i = 0; i < 3; ++i)
    ASSERT_NE(strip.AddButton(100, L"B" + std::to_wstring(i), {i * 50, 0, i * 50 + 48, 40}, 0,
                              static_cast<int>(CImageButton::kHelpImage)),
              nullptr);
  ASSERT_EQ(strip.GetCount(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    CImageButton* b = strip.GetButton(i);
    ASSERT_NE(b, nullptr);
    // Ids follow the position in the strip, not the index passed to AddButton.
    EXPECT_EQ(b->GetDlgCtrlID(), CImageStrip::kFirstButtonId + i);
    EXPECT_EQ(b->GetParent(), &strip);
    EXPECT_EQ(b->GetFlags(), 0x1F3u);
    EXPECT_EQ(b->GetTextAlign(), 9u);
    EXPECT_EQ(b->GetTransparentColour(), CImageButton::kMagenta);
    EXPECT_EQ(b->GetBaseColour(), bvui::gdi::GetSysColor(bvui::gdi::COLOR_BTNFACE));
    EXPECT_EQ(b->BrightFactor()[0], 304u);
    EXPECT_EQ(b->DarkFactor()[0], 215u);
    EXPECT_EQ(b->ImageIds()[0], static_cast<int>(CImageButton::kHelpImage));
    EXPECT_EQ(strip.GetButtonText(i), L"B" + std::to_wstring(i));
  }
  EXPECT_EQ(Checks(strip), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(strip.GetChecked(), 0);

  // Out of range: no button, no text, no check; a replaced button is a new one.
  EXPECT_EQ(strip.GetButton(3), nullptr);
  EXPECT_EQ(strip.GetButtonText(3), L"");
  // There is no button 7, so the checked one must stay as it is.
  strip.SetChecked(7);
  EXPECT_EQ(strip.GetChecked(), 0);
  strip.SetChecked(2);
  EXPECT_EQ(Checks(strip), (std::vector<bool>{false, false, true}));
  // The handle is taken now, because the next call replaces the button it belongs to.
  const HWND old = strip.GetButton(1)->GetSafeHwnd();
  // An index already in use replaces the button: the count and the id stay, while the old window
  // is destroyed.
  CImageButton* again = strip.AddButton(1, L"New", {50, 0, 98, 40});
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(strip.GetCount(), 3);
  EXPECT_FALSE(bvui::IsWindow(old));
  EXPECT_EQ(again->GetDlgCtrlID(), CImageStrip::kFirstButtonId + 1);
  EXPECT_EQ(strip.GetButtonText(1), L"New");
  EXPECT_EQ(again->ImageIds()[0], 0);  // no image id given
  EXPECT_EQ(strip.GetChecked(), 2);   // a button other than the first starts unchecked

  // The walks over every button; what is stored only reaches later buttons.
  strip.SetBaseColour(RGB(10, 20, 30));
  // Returns the new flags: 0x001 goes out and 0x004 comes in, so 0x1F3 becomes 0x1F6.
  EXPECT_EQ(strip.ModifyFlags(CImageButton::kNoCaptionSpace, CImageButton::kGrey), 0x1F6u);
  strip.SetImageOffset({3, -2});
  strip.SetTransparentColour(RGB(0, 255, 0));
  bvui::gdi::Font big{L"Tahoma", 12};
  // ApplyFont follows SetFont so that the buttons already in the strip get the new font too.
  strip.SetFont(&big);
  strip.ApplyFont();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    CImageButton* b = strip.GetButton(i);
    EXPECT_EQ(b->GetBaseColour(), RGB(10, 20, 30));
    EXPECT_EQ(b->BrightFactor()[2], 304u);
    // Setting the base colour changed the dark factor from 215 to 223, while the bright factor
    // remained 304.
    EXPECT_EQ(b->DarkFactor()[2], 223u);
    EXPECT_EQ(b->GetFlags(), 0x1F6u);
    EXPECT_EQ(b->GetImageOffset(), (POINT{3, -2}));
    // The strip's new key colour does not reach buttons made before it was set; the one added
    // below starts with it.
    EXPECT_EQ(b->GetTransparentColour(), CImageButton::kMagenta);
    EXPECT_EQ(b->GetFont().points, 12);
  }
  // -1 as an unsigned index is beyond any position, so this appends as well.
  CImageButton* added = strip.AddButton(-1u, L"Last", {150, 0, 198, 40});
  EXPECT_EQ(strip.GetCount(), 4);
  EXPECT_EQ(added->GetDlgCtrlID(), CImageStrip::kFirstButtonId + 3);
  EXPECT_EQ(added->GetTransparentColour(), RGB(0, 255, 0));
  EXPECT_EQ(added->DarkFactor()[0], 223u);
  EXPECT_EQ(added->GetFont().points, 12);

  // A text-only strip: centred captions, no images, no image offset.
  CImageStrip text;
  ASSERT_TRUE(text.Create(&owner_, 78, 0, {10, 100, 210, 140}));
  // Set before the button is added, as its alignment and images are settled when it is made.
  text.SetTextOnly();
  text.SetImageOffset({5, 5});
  // An image id is passed on purpose: the text-only strip must ignore it, just like the offset.
  CImageButton* family = text.AddButton(0, L"Family", {0, 0, 80, 20}, 0, static_cast<int>(CImageButton::kHelpImage));
  EXPECT_EQ(family->GetTextAlign(), 5u);
  EXPECT_EQ(family->ImageIds()[0], 0);
  EXPECT_EQ(family->GetImageOffset(), (POINT{0, 0}));

  // The strip hands the focus on to its parent.
  owner_.ShowWindow(SW_SHOW);
  strip.SendMessage(WM_SETFOCUS);
  EXPECT_FALSE(strip.HasFocus());
}

TEST_F(ImageStripTest, CreatedInPlaceOfAPlaceholder) {
  bvui::Window placeholder;
  ASSERT_TRUE(placeholder.Create(&owner_, {20, 30, 120, 90}, 55));
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind);
    // Creating a window in its place hides the placeholder, so it has to be shown again for the
    // second round.
    placeholder.ShowWindow(SW_SHOW);
    CImageStrip strip;
    CImageScrollpad pad;
    // One set of checks serves both classes; the object not chosen in this round gets no window.
    bvui::Window& made = kind == 0 ? static_cast<bvui::Window&>(strip) : pad;
    ASSERT_TRUE(kind == 0 ? strip.CreateInPlace(&owner_, 56, 0, placeholder)
                          : pad.CreateInPlace(&owner_, 56, WS_VISIBLE, placeholder));
    EXPECT_EQ(made.GetWindowRect(), (RECT{20, 30, 120, 90}));
    EXPECT_EQ(made.GetDlgCtrlID(), 56u);
    EXPECT_FALSE(placeholder.IsWindowVisible());
    const auto siblings = bvui::ChildWindowsOf(owner_);
    const auto at = std::find(siblings.begin(), siblings.end(), &placeholder);
    // Guards the step back in the next line, which needs a window before the placeholder.
    ASSERT_NE(at, siblings.begin());
    EXPECT_EQ(*(at - 1), &made);  // right below the placeholder
  }
}

TEST_F(ImageStripTest, AClickChecksOneButtonAndTellsTheOwner) {
  struct Case {
    const char* what;
    bool notify, exclusive, doubleClick, otherReceiver;
  } cases[] = {
      {"click, command", false, true, false, false},
      {"double click, command", false, true, true, false},
      {"click, notify", true, true, false, false},
      {"double click, notify", true, true, true, false},
      {"click, not exclusive", false, false, false, false},
      {"click, another receiver", true, true, false, true},
  };
  owner_.ShowWindow(SW_SHOW);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Owner other;
    ASSERT_TRUE(other.Create(nullptr, {0, 0, 50, 50}));
    CImageStrip strip;
    // Turned off before any button is added, which also keeps the first button from starting
    // checked; the expected checks for this case are all false.
    if (!c.exclusive) strip.DisableExclusive();
    ASSERT_TRUE(strip.Create(&owner_, 42, 0, {0, 0, 300, 50}));
    if (c.notify) strip.EnableNotify();
    if (c.otherReceiver) strip.SetNotifyWnd(other.GetSafeHwnd());
    for (int i = 0; i < 3; ++i) strip.AddButton(i, L"", {i * 60, 0, i * 60 + 50, 40});
    Owner& receiver = c.otherReceiver ? other : owner_;
    // The receiver looks up the checked button on arrival, so it must know the strip before the
    // click.
    receiver.strip = &strip;
    // Drops what earlier cases left behind, as owner_ serves them all.
    owner_.heard.clear();

    // The user presses button 2 (twice quickly for a double click).
    QWidget* w = strip.GetButton(2)->Widget();
    ctltest::Click(w, QPoint(10, 10));
    // Click has already pressed and released once. The double click event and one more release
    // complete the sequence, which gives two messages in all.
    if (c.doubleClick) {
      ctltest::Mouse(w, QEvent::MouseButtonDblClick, QPoint(10, 10));
      ctltest::Mouse(w, QEvent::MouseButtonRelease, QPoint(10, 10));
    }
    const auto& heard = receiver.Heard_();
    ASSERT_EQ(heard.size(), c.doubleClick ? 2u : 1u);
    EXPECT_EQ(Checks(strip), c.exclusive ? (std::vector<bool>{false, false, true})
                                         : (std::vector<bool>{false, false, false}));
    for (size_t n = 0; n < heard.size(); ++n) {
      const Owner::Heard& h = heard[n];
      const bool dbl = n == 1;
      // Without exclusive checking a click changes no check, hence -1 for none.
      EXPECT_EQ(h.checked, c.exclusive ? 2 : -1);  // checked before the owner hears
      if (c.notify) {
        EXPECT_EQ(h.msg, WM_NOTIFY);
        // The wparam and the code are both 1000 for single and double clicks; the doubleClick
        // field tells them apart. The strip's own id is in idFrom.
        EXPECT_EQ(h.wparam, 1000u);
        EXPECT_EQ(h.record.hdr.hwndFrom, strip.GetSafeHwnd());
        EXPECT_EQ(h.record.hdr.idFrom, 42u);
        EXPECT_EQ(h.record.hdr.code, 1000);
        EXPECT_EQ(h.record.index, 2);
        EXPECT_EQ(h.record.doubleClick, dbl ? 1 : 0);
      } else {
        EXPECT_EQ(h.msg, WM_COMMAND);
        EXPECT_EQ(h.wparam, MAKEWPARAM(42, dbl ? bvui::BN_DOUBLECLICKED : 0));
        // A click reports the strip's id with lparam 0, while a double click passes the handle of
        // the button itself.
        EXPECT_EQ(h.lparam, dbl ? static_cast<LPARAM>(strip.GetButton(2)->GetSafeHwnd()) : 0);
      }
    }
    if (c.otherReceiver) {
      EXPECT_TRUE(owner_.Heard_().empty());
    }
    // A click on the strip between buttons gives the focus to its parent.
    strip.GetButton(2)->SetFocus();
    // The buttons are 50 wide, 60 apart and 40 high, so (55, 45) lies in the gap between two of
    // them and also below them.
    ctltest::Click(strip.Widget(), QPoint(55, 45));
    EXPECT_FALSE(strip.GetButton(2)->HasFocus());
    // The strip ends with this round but owner_ lives on, so the pointer must not stay behind.
    receiver.strip = nullptr;
    other.DestroyWindow();
  }
}

TEST_F(ImageStripTest, OnlyButtonsThatAskTellADoubleClickApart) {
  // A double click on a button without BS_NOTIFY presses it a second time;
  // with it the parent hears BN_DOUBLECLICKED instead.
  owner_.ShowWindow(SW_SHOW);
  // Both runs send the same events; the style bit alone decides what the second press is reported
  // as.
  for (bool notify : {false, true}) {
    SCOPED_TRACE(notify);
    CImageButton button;
    ASSERT_TRUE(button.Create(&owner_, {0, 0, 40, 40}, 90));
    if (notify) button.ModifyStyle(0, bvui::BS_NOTIFY);
    owner_.heard.clear();
    ctltest::Click(button.Widget(), QPoint(10, 10));
    ctltest::Mouse(button.Widget(), QEvent::MouseButtonDblClick, QPoint(10, 10));
    ctltest::Mouse(button.Widget(), QEvent::MouseButtonRelease, QPoint(10, 10));
    const auto& heard = owner_.Heard_();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].wparam, MAKEWPARAM(90, BN_CLICKED));
    EXPECT_EQ(heard[1].wparam, MAKEWPARAM(90, notify ? bvui::BN_DOUBLECLICKED : BN_CLICKED));
    EXPECT_EQ(heard[1].lparam, static_cast<LPARAM>(button.GetSafeHwnd()));
    // The release after the double click must not leave the button pressed in either case.
    EXPECT_FALSE(button.IsPushed());
  }
}

TEST_F(ImageStripTest, LayoutFillsRowsOrColumnsAndGrowsTheStrip) {
  struct Case {
    const char* what;
    std::vector<SIZE> sizes;
    // Buttons start at (x0, y0) and advance by (dx, dy). One that would cross a limit starts the
    // next column or row instead. In the first case the third button would span 40 to 56, past 50,
    // so it goes to x = 64 at the top.
    int x0, y0, dx, dy, xLimit, yLimit, columnStep, rowStep;
    // The step is fixed and does not depend on a button's size. With mixed heights the 30 high
    // button at (52, 2) is followed by one at (52, 22), although it reaches down to 32.
    std::vector<POINT> places;
    // The larger of the strip's present size and the furthest button edge plus one. In the first
    // case the lowest edge is 36, giving 37, while the width stays 200 because the buttons reach
    // only 188.
    RECT out;
  } cases[] = {
      // The target families: down a column, then the next column.
      {"columns",
       {{60, 16}, {60, 16}, {60, 16}, {60, 16}, {60, 16}},
       0, 0, 0, 20, 0, 50, 64, 0,
       {{0, 0}, {0, 20}, {64, 0}, {64, 20}, {128, 0}},
       {0, 0, 200, 37}},
      {"rows",
       {{28, 20}, {28, 20}, {28, 20}, {28, 20}, {28, 20}},
       5, 5, 30, 0, 100, 5, 0, 25,
       {{5, 5}, {35, 5}, {65, 5}, {5, 30}, {35, 30}},
       {0, 0, 200, 51}},
      {"rows leftwards",
       {{28, 20}, {28, 20}, {28, 20}, {28, 20}, {28, 20}},
       100, 0, -30, 0, 10, 0, 0, 25,
       {{100, 0}, {70, 0}, {40, 0}, {10, 0}, {100, 25}},
       {0, 0, 200, 46}},
      // A taller button reaches the limit sooner.
      {"columns of mixed heights",
       {{40, 16}, {40, 30}, {40, 16}, {40, 16}},
       2, 2, 0, 20, 2, 45, 50, 0,
       {{2, 2}, {52, 2}, {52, 22}, {102, 2}},
       {0, 0, 200, 39}},
      {"no limits: one place after another",
       {{20, 20}, {20, 20}, {20, 20}},
       0, 0, 25, 10, 0, 0, 99, 99,
       {{0, 0}, {25, 10}, {50, 20}},
       {0, 0, 200, 41}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CImageStrip strip;
    ASSERT_TRUE(strip.Create(&owner_, 9, 0, {7, 8, 207, 18}));
    for (size_t i = 0; i < c.sizes.size(); ++i)
      strip.AddButton(static_cast<uint32_t>(i), L"", {0, 0, c.sizes[i].cx, c.sizes[i].cy});
    RECT out;
    // The result comes back twice, as the return value and through the first argument, and both
    // must agree.
    const RECT answer = strip.Layout(out, c.x0, c.y0, c.dx, c.dy, c.xLimit, c.yLimit, c.columnStep, c.rowStep);
    EXPECT_EQ(answer, c.out);
    EXPECT_EQ(out, c.out);
    for (size_t i = 0; i < c.places.size(); ++i) {
      const RECT r = strip.GetButton(static_cast<uint32_t>(i))->GetWindowRect();
      EXPECT_EQ((POINT{r.left, r.top}), c.places[i]) << i;
      // Layout moves the buttons but leaves their sizes alone.
      EXPECT_EQ((SIZE{r.Width(), r.Height()}), c.sizes[i]) << i;
    }
    // The strip grew in place.
    EXPECT_EQ(strip.GetWindowRect(), (RECT{7, 8, 7 + c.out.Width(), 8 + c.out.Height()}));
  }

  // Laid out again after a button grew: it reaches the limit and starts
  // the next column, the later ones follow it.
  CImageStrip strip;
  ASSERT_TRUE(strip.Create(&owner_, 9, 0, {0, 0, 10, 10}));
  for (int i = 0; i < 3; ++i) strip.AddButton(i, L"", {0, 0, 30, 16});
  RECT out;
  strip.Layout(out, 0, 0, 0, 20, 0, 40, 34, 0);
  // 40 + 16 = 56 is past the limit of 40, so the third button has already started the second
  // column.
  EXPECT_EQ(strip.GetButton(2)->GetWindowRect().left, 34);
  // Now 24 high, the button would end at 44, over the limit of 40, and must move on to the next
  // column.
  strip.GetButton(1)->MoveWindow({0, 20, 30, 44});
  strip.Layout(out, 0, 0, 0, 20, 0, 40, 34, 0);
  EXPECT_EQ(strip.GetButton(1)->GetWindowRect(), (RECT{34, 0, 64, 24}));
  EXPECT_EQ(strip.GetButton(2)->GetWindowRect(), (RECT{34, 20, 64, 36}));
  // The furthest edges are 64 and 36, each plus one.
  EXPECT_EQ(out, (RECT{0, 0, 65, 37}));
}

// Adds a pad of 200 x 100 with two children: a page covering it and a smaller window set off from
// the corner, so it can be seen that both move by the same amount.
class ScrollpadTest : public ImageStripTest {
 protected:
  void SetUp() override {
    ImageStripTest::SetUp();
    owner_.ShowWindow(SW_SHOW);
    ASSERT_TRUE(pad_.Create(&owner_, 60, WS_VISIBLE, {10, 10, 210, 110}));
    ASSERT_TRUE(page_.Create(&pad_, {0, 0, 200, 100}));
    ASSERT_TRUE(other_.Create(&pad_, {20, 30, 60, 50}));
  }
  void TearDown() override {
    // The pad is destroyed before its owner, which the base class takes down.
    pad_.DestroyWindow();
    ImageStripTest::TearDown();
  }
  // Counts the pad's reports of a new cell, recognised by its id 60 with a notification code and
  // an lparam of 0. The number covers the whole test, as nothing is cleared in between.
  size_t CellNotes() {
    size_t n = 0;
    for (const auto& h : owner_.Heard_())
      if (h.msg == WM_COMMAND && h.wparam == 60 && h.lparam == 0) ++n;
    return n;
  }
  // Qt counts 120 for one notch of the wheel, and negative values scroll down. The event is sent,
  // not posted, so the scrolling is done on return.
  void Wheel(int delta) {
    QWheelEvent e(QPointF(50, 50), pad_.Widget()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pad_.Widget(), &e);
  }
  CImageScrollpad pad_;
  bvui::Window page_, other_;
};

TEST_F(ScrollpadTest, ScrollingMovesChildrenByWhatRemainsOfACell) {
  pad_.Setup(50, 40, 500, 400);
  EXPECT_EQ(pad_.CellWidth(), 50);
  // The range is the size of the content and the page is the visible part. The last position is
  // range - page + 1, so 400 - 100 + 1 = 301 vertically.
  EXPECT_EQ(pad_.HorizontalBar().Maximum(), 500);
  EXPECT_EQ(pad_.HorizontalBar().Page(), 200);
  EXPECT_EQ(pad_.VerticalBar().Page(), 100);
  EXPECT_TRUE(pad_.HorizontalBar().IsWindowVisible());
  EXPECT_TRUE(pad_.VerticalBar().IsWindowVisible());
  // The scroll bars are not in the list, so they stay in place while the content moves.
  EXPECT_EQ(pad_.ScrolledChildren(), (std::vector<bvui::Window*>{&page_, &other_}));

  using Step = std::function<void()>;
  // The code is captured by value, since the parameter is gone by the time the step runs.
  auto v = [&](int code) { return [this, code] { pad_.SendMessage(WM_VSCROLL, code); }; };
  auto h = [&](int code) { return [this, code] { pad_.SendMessage(WM_HSCROLL, code); }; };
  struct Case {
    const char* what;
    Step step;
    // A line is a quarter of a cell, 10 down or 12 right (12.5 cut off); a wheel notch is half a
    // cell and a page step half the visible size. Positions stop at 0 and at the last page.
    int hpos, vpos;
    // The position divided by the cell size, without the remainder: 301 / 40 gives row 7.
    POINT cell;
    // The children move by the remainder alone, as whole cells are left to the owner to show. At
    // 301 the remainder is 21, hence -21, and a jump from 12 to 112 with cells of 50 moves
    // nothing.
    POINT page;  // the page's corner
    // A running total. It rises when the cell changes, not for each scroll, and a jump across
    // several cells counts once.
    size_t notes;
  } cases[] = {
      {"line down", v(SB_LINERIGHT), 0, 10, {0, 0}, {0, -10}, 0},
      {"line down", v(SB_LINERIGHT), 0, 20, {0, 0}, {0, -20}, 0},
      {"line down", v(SB_LINERIGHT), 0, 30, {0, 0}, {0, -30}, 0},
      {"line down into row 1", v(SB_LINERIGHT), 0, 40, {0, 1}, {0, 0}, 1},
      {"half a page down", v(SB_PAGERIGHT), 0, 90, {0, 2}, {0, -10}, 2},
      {"to the bottom: the last page", v(SB_BOTTOM), 0, 301, {0, 7}, {0, -21}, 3},
      {"further down: nothing", v(SB_LINERIGHT), 0, 301, {0, 7}, {0, -21}, 3},
      {"to the top", v(SB_TOP), 0, 0, {0, 0}, {0, 0}, 4},
      {"line up at the top", v(SB_LINELEFT), 0, 0, {0, 0}, {0, 0}, 4},
      {"line right: a quarter cell", h(SB_LINERIGHT), 12, 0, {0, 0}, {-12, 0}, 4},
      {"two whole cells right: nothing moves", h(SB_PAGERIGHT), 112, 0, {2, 0}, {-12, 0}, 5},
      {"wheel down: half a cell", [&] { Wheel(-120); }, 112, 20, {2, 0}, {-12, -20}, 5},
      {"wheel down", [&] { Wheel(-120); }, 112, 40, {2, 1}, {-12, 0}, 6},
      {"wheel up", [&] { Wheel(120); }, 112, 20, {2, 0}, {-12, -20}, 7},
      {"key down", [&] { ctltest::Key(pad_.Widget(), Qt::Key_Down); }, 112, 30, {2, 0}, {-12, -30}, 7},
      {"key end", [&] { ctltest::Key(pad_.Widget(), Qt::Key_End); }, 112, 301, {2, 7}, {-12, -21}, 8},
      {"key home", [&] { ctltest::Key(pad_.Widget(), Qt::Key_Home); }, 112, 0, {2, 0}, {-12, 0}, 9},
      {"key left", [&] { ctltest::Key(pad_.Widget(), Qt::Key_Left); }, 100, 0, {2, 0}, {0, 0}, 9},
      {"wheel up at the top: nothing", [&] { Wheel(120); }, 100, 0, {2, 0}, {0, 0}, 9},
  };
  pad_.SetFocus();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.step();
    EXPECT_EQ(pad_.HorizontalBar().GetPos(), c.hpos);
    EXPECT_EQ(pad_.VerticalBar().GetPos(), c.vpos);
    EXPECT_EQ(pad_.GetCell(), c.cell);
    const RECT page = page_.GetWindowRect();
    EXPECT_EQ((POINT{page.left, page.top}), c.page);
    // Scrolling must shift the page without resizing it.
    EXPECT_EQ((SIZE{page.Width(), page.Height()}), (SIZE{200, 100}));
    const RECT other = other_.GetWindowRect();
    EXPECT_EQ((POINT{other.left, other.top}), (POINT{20 + c.page.x, 30 + c.page.y}));
    EXPECT_EQ(CellNotes(), c.notes);
  }
  // The wheel message is answered with 1 even though the pad is already at the top.
  EXPECT_EQ(pad_.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120)), 1);  // nothing to scroll
}

TEST_F(ScrollpadTest, TheScrollBarsArrowsScrollAndTheOwnerHearsOfNewCells) {
  Owner elsewhere;
  ASSERT_TRUE(elsewhere.Create(nullptr, {0, 0, 50, 50}));
  pad_.SetNotifyWnd(elsewhere.GetSafeHwnd());
  pad_.Setup(40, 40, 400, 100);  // only the width is larger than the pad
  EXPECT_TRUE(pad_.HorizontalBar().IsWindowVisible());
  EXPECT_FALSE(pad_.VerticalBar().IsWindowVisible());
  // The user clicks the bar's right arrow four times: one cell on.
  auto* bar = qobject_cast<QScrollBar*>(pad_.HorizontalBar().Widget());
  ASSERT_NE(bar, nullptr);
  // Acts on the Qt bar as its arrow would, so the path from the bar to the pad is tested too. Four
  // lines of 40 / 4 = 10 make one cell of 40.
  for (int i = 0; i < 4; ++i) bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(pad_.HorizontalBar().GetPos(), 40);
  EXPECT_EQ(pad_.GetCell(), (POINT{1, 0}));
  // At position 40 nothing remains of the cell, so the page is back in its corner.
  EXPECT_EQ(page_.GetWindowRect().left, 0);
  EXPECT_EQ(bar->value(), 40);
  ASSERT_EQ(elsewhere.Heard_().size(), 1u);
  EXPECT_EQ(elsewhere.heard[0].wparam, 60u);
  EXPECT_EQ(CellNotes(), 0u);  // not the parent

  // Set up again with a smaller content: the position keeps within it and
  // the children follow; the owner is not told.
  pad_.Setup(40, 40, 220, 100);
  // The last position is now 220 - 200 + 1 = 21, so the 40 from before is pulled back to it. That
  // is less than a cell: cell 0, with the children moved by 21.
  EXPECT_EQ(pad_.HorizontalBar().GetPos(), 21);
  EXPECT_EQ(pad_.GetCell(), (POINT{0, 0}));
  EXPECT_EQ(page_.GetWindowRect().left, -21);
  EXPECT_EQ(elsewhere.Heard_().size(), 1u);
  elsewhere.DestroyWindow();
}

TEST_F(ScrollpadTest, ScrollingBeforeSetupIsHarmless) {
  // No cell size is known yet, so scrolling must neither fail nor move a child.
  pad_.SendMessage(WM_VSCROLL, SB_LINERIGHT);
  pad_.SendMessage(WM_HSCROLL, SB_BOTTOM);
  Wheel(-120);
  EXPECT_EQ(pad_.GetCell(), (POINT{0, 0}));
  EXPECT_EQ(page_.GetWindowRect(), (RECT{0, 0, 200, 100}));
  // Cells of no size count as one pixel.
  pad_.Setup(0, 0, 400, 300);
  // Half of the visible 100 is 50 pixels, which is 50 cells of one pixel. No remainder is left, so
  // the page stays where it was.
  pad_.SendMessage(WM_VSCROLL, SB_PAGERIGHT);
  EXPECT_EQ(pad_.GetCell(), (POINT{0, 50}));
  EXPECT_EQ(page_.GetWindowRect(), (RECT{0, 0, 200, 100}));
}

}  // namespace
