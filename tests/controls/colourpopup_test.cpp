// The colour picker and its popup: what the parent hears when the popup
// closes with OK, Cancel, the no-colour button or a plain close, the
// popup's place, staying open while the page picks from the screen, the
// keyboard, and the colour kept while the picker is disabled.
#include "controls/colourpopup.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "controltest.h"
#include "platform/sys/regmsg.h"
#include "ui/uitest.h"

namespace {

using namespace bvctl;
using bvui::gdi::RGB;

// A parent that keeps the picker's commands and its registered message.
class PickerParent : public bvui::Window {
 public:
  // Keeps a message before the base class handles it, so the list shows the order of arrival.
  // ctltest::Parent would not do here: it stops below 0xC000, and the picker's registered message
  // lies at or above that number.
  LRESULT WindowProc(uint32_t msg, WPARAM w, LPARAM l) override {
    if (msg == WM_COMMAND || msg == ColourPickerMessage()) received.push_back({msg, w, l});
    return Window::WindowProc(msg, w, l);
  }
  std::vector<ctltest::Message> received;
};

constexpr uint32_t kPickerId = 321;

class ColourPickerTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    uitest::UiTest::SetUp();
    ASSERT_TRUE(parent_.Create(nullptr, {100, 100, 400, 300}));
    parent_.ShowWindow(SW_SHOW);
    // Made once the application runs: the button face comes from its palette.
    picker_ = std::make_unique<CXColorPickerXP>();
    ASSERT_TRUE(picker_->Create(&parent_, {20, 30, 120, 45}, kPickerId));
    picker_->ShowWindow(SW_SHOW);
  }
  // The picker goes first, while the parent window it was created in still exists; the base
  // class's teardown comes after both.
  void TearDown() override {
    picker_.reset();
    parent_.DestroyWindow();
    uitest::UiTest::TearDown();
  }
  // Runs the event loop a fixed number of rounds, so that work put off until after a popup closes
  // gets done. Several rounds let events posted during one round be handled in a later one.
  static void Flush() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  // What the parent heard, as (message or command code) in order.
  std::vector<long> Heard() const {
    // Puts both kinds of message into one list of numbers, so that a single comparison checks
    // content and order. Command codes stay as they are, zero or above; a registered message with
    // colour c becomes -c - 1, which is below zero even for black: 0 gives -1, and RGB(255, 0, 0),
    // which is 255, gives -256.
    std::vector<long> out;
    for (const ctltest::Message& m : parent_.received) {
      if (m.msg == WM_COMMAND) {
        // A command carries the picker's id in the low word, the code in the high word and the
        // picker's window handle in lparam. The registered message has the id in lparam instead,
        // and the colour in wparam.
        EXPECT_EQ(LOWORD(m.wparam), kPickerId);
        EXPECT_EQ(static_cast<HWND>(m.lparam), picker_->GetSafeHwnd());
        out.push_back(HIWORD(m.wparam));
      } else {
        EXPECT_EQ(m.lparam, static_cast<LPARAM>(kPickerId));
        out.push_back(-static_cast<long>(m.wparam & 0xFFFFFFFF) - 1);
      }
    }
    return out;
  }
  // Must stay the same formula as in Heard(), since the expected lists are built with it.
  static long Registered(COLORREF colour) { return -static_cast<long>(colour) - 1; }

  PickerParent parent_;
  std::unique_ptr<CXColorPickerXP> picker_;
};

TEST_F(ColourPickerTest, ANewPickerShowsRedButOpensWithTheButtonFace) {
  EXPECT_EQ(picker_->GetColour(), RGB(255, 0, 0));
  picker_->ShowColourPopup();
  CXColorMenuXP* popup = picker_->Popup();
  ASSERT_TRUE(popup && popup->IsPopupVisible());
  EXPECT_EQ(picker_->Dialog()->GetCurrentColour(), bvui::gdi::GetSysColor(bvui::gdi::COLOR_BTNFACE));
  EXPECT_EQ(popup->GetChildDialog(), picker_->Dialog());
  // The popup's corner is the picker's bottom-left corner.
  const POINT corner = picker_->ClientToScreen({0, picker_->GetClientRect().bottom});
  EXPECT_EQ(popup->GetPopupRect().left, corner.x);
  EXPECT_EQ(popup->GetPopupRect().top, corner.y);
  popup->HidePopup(2);
  Flush();
}

TEST_F(ColourPickerTest, ClosingTellsTheParent) {
  struct Case {
    const char* what;
    // As the rows below use it: 1 is OK, 2 is Cancel, 0 is a plain close.
    int code;             // the popup's result
    bool none;            // the no-colour button pressed first
    COLORREF chosen;      // the page's new colour (unless none)
    COLORREF shown;       // the picker's colour afterwards
    std::vector<long> heard;
  };
  const COLORREF start = RGB(10, 20, 30), blue = RGB(0, 0, 255);
  // The code 1 and the registered message come only when the picker ends up with another colour
  // than it started with; OK on the same colour sends just the first two codes.
  const Case cases[] = {
      {"OK with another colour", 1, false, blue, blue, {CBN_CLOSEUP, CBN_SELENDOK, 1, Registered(blue)}},
      {"a plain close keeps it too", 0, false, blue, blue, {CBN_CLOSEUP, CBN_SELENDOK, 1, Registered(blue)}},
      {"OK with the same colour", 1, false, start, start, {CBN_CLOSEUP, CBN_SELENDOK}},
      {"Cancel gives the colour back", 2, false, blue, start, {CBN_CLOSEUP, CBN_SELENDCANCEL}},
      {"no colour", 1, true, 0, kNoColour, {CBN_CLOSEUP, CBN_SELENDOK, 1, Registered(kNoColour)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    picker_->SetColour(start);
    picker_->SetShowNone(c.none);
    // Each case compares the whole list, so whatever the previous case left has to go before the
    // popup opens.
    parent_.received.clear();
    picker_->ShowColourPopup();
    CXColorDialogXP* page = picker_->Dialog();
    // The popup's window was taken down at the end of the previous case, so every opening must
    // give the page a live window again before its controls are used.
    ASSERT_TRUE(page->IsWindow());
    EXPECT_EQ(page->GetCurrentColour(), start);
    EXPECT_EQ(page->NoneButton().IsWindowVisible(), c.none);
    if (c.none) {
      QWidget* w = page->NoneButton().Widget();
      ctltest::Click(w, QPoint(w->width() / 2, w->height() / 2));
    } else {
      page->SetNewColour(c.chosen);
    }
    // The parent is told during this call: Heard() is compared before any events are processed.
    // Only the removal of the popup's window waits for Flush(), and the popup object itself
    // outlives it.
    picker_->Popup()->HidePopup(c.code);
    EXPECT_EQ(Heard(), c.heard);
    EXPECT_EQ(picker_->GetColour(), c.shown);
    Flush();
    EXPECT_FALSE(picker_->Popup()->IsWindow()) << "the popup window is taken down after it closed";
  }
}

TEST_F(ColourPickerTest, EscapeInThePopupRestoresTheColour) {
  picker_->SetColour(RGB(1, 2, 3));
  picker_->ShowColourPopup();
  CXColorDialogXP* page = picker_->Dialog();
  page->SetNewColour(RGB(200, 100, 0));
  // The key goes to an edit field inside the page, so this also checks that Escape typed there
  // reaches the popup and counts as Cancel.
  QWidget* edit = page->Control(kHexTextId)->Widget();
  ctltest::Key(edit, Qt::Key_Escape);
  Flush();
  EXPECT_FALSE(picker_->Popup()->IsPopupVisible());
  EXPECT_EQ(picker_->GetColour(), RGB(1, 2, 3));
  EXPECT_EQ(Heard(), (std::vector<long>{CBN_CLOSEUP, CBN_SELENDCANCEL}));
}

TEST_F(ColourPickerTest, StaysOpenWhileThePagePicksFromTheScreen) {
  picker_->ShowColourPopup();
  CXColorMenuXP* popup = picker_->Popup();
  // Asked before, during and after a pick with the same window, so that only the pick can account
  // for the different answers.
  EXPECT_FALSE(popup->KeepOpen(&parent_));
  picker_->Dialog()->BeginScreenPick();
  EXPECT_TRUE(popup->KeepOpen(&parent_));
  // Focus really moves outside the popup first; otherwise the check in the next call would have no
  // reason to close it.
  parent_.SetFocus();
  popup->CloseIfFocusOutside();
  EXPECT_TRUE(popup->IsPopupVisible());
  // Escape ends the pick, not the popup.
  picker_->Dialog()->SetNewColour(RGB(9, 9, 9));
  ctltest::Key(picker_->Dialog()->Control(kHexTextId)->Widget(), Qt::Key_Escape);
  Flush();
  EXPECT_TRUE(popup->IsPopupVisible());
  EXPECT_FALSE(picker_->Dialog()->IsPickingFromScreen());
  picker_->Dialog()->BeginScreenPick();
  picker_->Dialog()->EndScreenPick(true);
  EXPECT_FALSE(popup->KeepOpen(&parent_));
  popup->HidePopup(0);
  Flush();
}

TEST_F(ColourPickerTest, ClickAndKeysOpenThePopup) {
  ctltest::Click(picker_->Widget(), QPoint(5, 5));
  ASSERT_TRUE(picker_->Popup()->IsPopupVisible());
  // Closing with 2 and flushing leaves the popup shut, so the next key has to open it by itself.
  picker_->Popup()->HidePopup(2);
  Flush();
  for (int key : {Qt::Key_F4, Qt::Key_Space}) {
    picker_->SetFocus();
    ctltest::Key(picker_->Widget(), key, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    EXPECT_TRUE(picker_->Popup()->IsPopupVisible()) << key;
    picker_->Popup()->HidePopup(2);
    Flush();
  }
  // Alt+Down, the drop-down key of a combo box.
  picker_->SetFocus();
  // Built by hand because ctltest::Key sends its events without modifiers. The press alone is
  // enough to open the popup.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier);
  QApplication::sendEvent(picker_->Widget(), &press);
  EXPECT_TRUE(picker_->Popup()->IsPopupVisible());
  picker_->Popup()->HidePopup(2);
  Flush();
  // Other keys leave it shut.
  ctltest::Key(picker_->Widget(), Qt::Key_A, QStringLiteral("a"));
  EXPECT_FALSE(picker_->Popup()->IsPopupVisible());
}

TEST_F(ColourPickerTest, DisabledShowsSilverAndKeepsTheColour) {
  picker_->SetColour(RGB(0, 128, 0));
  picker_->EnableWindow(false);
  // While disabled, GetColour() itself answers silver, not just the drawing; the real colour comes
  // back with enabling.
  EXPECT_EQ(picker_->GetColour(), RGB(192, 192, 192));
  picker_->EnableWindow(true);
  EXPECT_EQ(picker_->GetColour(), RGB(0, 128, 0));
  // The swatch: the colour inside a frame, hatched for no colour.
  QImage shot = ctltest::Shot(*picker_);
  EXPECT_EQ(ctltest::Pixel(shot, 50, 7), QColor(0, 128, 0));
  picker_->SetColour(kNoColour);
  shot = ctltest::Shot(*picker_);
  // Two neighbouring pixels in one row differ, one dark and one white, which a flat fill could not
  // give.
  EXPECT_EQ(ctltest::Pixel(shot, 8, 8), QColor(32, 69, 80));
  EXPECT_EQ(ctltest::Pixel(shot, 9, 8), QColor(255, 255, 255));
}

TEST_F(ColourPickerTest, DataExchange) {
  COLORREF value = RGB(5, 6, 7);
  // False copies the variable into the picker, true copies the picker's colour into the variable:
  // 5, 6, 7 goes in, and 8, 9, 10 comes out.
  picker_->Exchange(false, value);
  EXPECT_EQ(picker_->GetColour(), RGB(5, 6, 7));
  picker_->SetColour(RGB(8, 9, 10));
  picker_->Exchange(true, value);
  EXPECT_EQ(value, RGB(8, 9, 10));
  EXPECT_TRUE(parent_.received.empty()) << "setting the colour tells nobody";
}

TEST(ColourPickerMessage, IsRegisteredOnce) {
  // Registered window messages are numbered from 0xC000 up, and registering the same string again
  // gives the same number, so the picker and any listener agree on it.
  EXPECT_GE(ColourPickerMessage(), 0xC000u);
  EXPECT_EQ(ColourPickerMessage(), bvsys::RegisterWindowMessageW(L"QUORVANT7_7C37DFC4-2002-46F9-96CF-FCD1DB1E7CFF"));
}

}  // namespace
