// The data recorder pane as a real window (offscreen) over a recorder of
// its own and a panel whose components run real macros: the context menu,
// the row button over decodable rows, the marker handles of the top strip,
// the pointer leaving the pane, the row-height dialog, F1, and the hover
// read-out's answer from the owner's "DataRecorder"/"Overlay" macro.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "instruments/scope/group.h"
#include "instruments/scope/manager.h"
#include "instruments/scope/stream.h"
#include "panels/scope/scopehover.h"
#include "panels/scope/scopepanel.h"
#include "panels/scope/scoperesize.h"
#include "ui/uitest.h"
// Qt's keyword would rename the fixture's member.
#undef signals
#include "../../components/runtime/panel_fixture.h"

namespace bvpnl {
namespace {

using rttest::Calc;
using rttest::CmpntText;
using rttest::Macro;
using rttest::Note;

// "owner" decodes its streams itself and answers the hover with a box 5
// ticks before the hovered time, 40 ticks long, claimed with 1.
CmpntText Owner() {
  CmpntText owner{"owner"};
  owner.events = {"DataRecorder/Decode=OnDecode", "DataRecorder/Overlay=OnOverlay"};
  owner.variables = {rttest::Variable("offset", "s32"), rttest::Variable("length", "u32")};
  owner.macros = {
      Macro("OnDecode", {{"StreamH", "u32"}, {"TimeOffset", "s32"}, {"Duration", "u32"}}, "u32",
            Calc("offset = .TimeOffset") + Calc("length = .Duration") + Calc(".return = 1") + Note("decode")),
      Macro("OnOverlay",
            {{"StreamH", "u32"},
             {"TimeOffset", "s32"},
             {"UnitValue", "double"},
             {"Info", "string*"},
             {"OverlayOffset", "s32*"},
             {"OverlaySize", "u32*"}},
            "u32", Calc(".OverlayOffset = -5") + Calc(".OverlaySize = 40") + Calc(".return = 1") + Note("overlay")),
  };
  return owner;
}

class ScopePane : public rttest::MacroPanel {
 protected:
  void SetUp() override {
    MacroPanel::SetUp();
    uitest::App();
    bvui::SetResourceModule(uitest::English());
    Load({Owner(), CmpntText{"quiet"}});
    ASSERT_TRUE(SetCmpntMan(man.get()));
    owner = Find("panel.owner");
    quiet = Find("panel.quiet");
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(quiet, nullptr);
    recorder.SetSampleStep(1);
    recorder.SetChip(bvscope::ChipShape{4, 4, 8});
    // Rows 0 and 1: the owner's ports stream (decodable) and its analog
    // one; row 2: a ports stream of a component without the event.
    bvscope::BvScopeGroup* mine = recorder.AddGroup(L"mine", owner->GetHandle());
    ports = mine->AddStream(L"ports");
    ports->AddPort(1 | (8u << 17), 0xFF, false, false);
    ports->SetDecodable(true);
    mine->AddStream(L"analog")->SetDecodable(true);
    bvscope::BvScopeGroup* other = recorder.AddGroup(L"other", quiet->GetHandle());
    bvscope::BvScopeStream* q = other->AddStream(L"quiet ports");
    q->AddPort(1 | (8u << 17), 0xFF, false, false);
    q->SetDecodable(true);
    pane = std::make_unique<BvScopePanel>(L"Data Recorder");
    pane->SetManagerSource([this] { return &recorder; });
    ASSERT_TRUE(pane->Create(nullptr, RECT{0, 0, 700, 400}));
    pane->ShowWindow(SW_SHOW);
    pane->Layout();
    pane->Image()->DrawFrame();
  }
  void TearDown() override {
    if (pane) pane->DestroyWindow();
    pane.reset();
    QCoreApplication::processEvents();
    ClearCmpntMan(man.get());
    MacroPanel::TearDown();
  }
  // The client y of the middle of row r.
  int RowY(int r) const { return pane->RowsRect().top + r * 50 + 25; }
  void Move(int x, int y) { pane->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(x, y)); }
  void Menu(int y) {
    const POINT at = pane->ClientToScreen(POINT{20, y});
    pane->OnContextMenu(at.x, at.y);
  }

  bvscope::BvScopeManager recorder;
  bvscope::BvScopeStream* ports = nullptr;
  BvCmpnt* owner = nullptr;
  BvCmpnt* quiet = nullptr;
  std::unique_ptr<BvScopePanel> pane;
};

TEST_F(ScopePane, TheContextMenuOffersTheDecodeItemsOnlyOnADecodableRow) {
  ASSERT_EQ(pane->Image()->DrawnStreams(), 3);
  const std::vector<ScopeMenuItem> markers = {{15671, 21192}, {15672, 21193}, {15676, 21197}};
  std::vector<ScopeMenuItem> decoding = markers;
  decoding.insert(decoding.end(), {{0, 0}, {15619, 21160}, {15618, 21183}, {0, 0}, {15630, 21184}, {15629, 21185}});
  struct Case {
    int row;
    std::vector<ScopeMenuItem> items;
    int menuRow;
  };
  const Case cases[] = {
      {0, decoding, 0},  // ports, owner takes "Decode"
      {1, markers, -1},  // no port inputs
      {2, markers, -1},  // owner without the event
      {3, {}, -1},       // below the last stream
  };
  for (const Case& c : cases) {
    pane->SetMenuRow(7);
    Menu(RowY(c.row));
    EXPECT_EQ(pane->MenuItems(), c.items) << "row " << c.row;
    EXPECT_EQ(pane->MenuRow(), c.menuRow) << "row " << c.row;
    EXPECT_EQ(pane->MenuY(), RowY(c.row));
  }
  // Without a recorder nothing is offered.
  pane->SetManagerSource([] { return static_cast<bvscope::BvScopeManager*>(nullptr); });
  Menu(RowY(0));
  EXPECT_TRUE(pane->MenuItems().empty());
}

TEST_F(ScopePane, TheRowButtonShowsOverADecodableRowAndGoesWhenThePointerLeaves) {
  const int x = pane->RowsRect().left + 20;
  Move(x, RowY(1));
  EXPECT_FALSE(pane->RowButtonShown());
  Move(x, RowY(0));
  ASSERT_TRUE(pane->RowButtonShown());
  EXPECT_EQ(pane->MenuRow(), 0);
  // Placed inside row 0, above its bottom.
  const RECT button = pane->RowButton()->GetClientRect();
  const POINT top = pane->ScreenToClient(pane->RowButton()->ClientToScreen(POINT{0, 0}));
  EXPECT_EQ(top.x, pane->RowsRect().left + 8);
  EXPECT_GT(top.y, pane->RowsRect().top);
  EXPECT_LT(top.y + button.bottom - button.top, pane->RowsRect().top + 50);
  EXPECT_EQ(pane->RowButton()->GetWindowText(), L"Decode");
  EXPECT_EQ(pane->RowButton()->ImageIds(), (std::array<int, 4>{211, 211, 211, 211}));
  Move(x, RowY(2));
  EXPECT_FALSE(pane->RowButtonShown());
  EXPECT_EQ(pane->MenuRow(), -1);
  Move(x, RowY(0));
  ASSERT_TRUE(pane->RowButtonShown());
  pane->SendMessage(WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(pane->RowButtonShown());
  EXPECT_EQ(pane->MenuRow(), -1);
}

TEST_F(ScopePane, TheRowButtonDecodesTheRowThroughItsOwner) {
  Move(pane->RowsRect().left + 20, RowY(0));
  ASSERT_TRUE(pane->RowButtonShown());
  // Without a running simulation the decode has no clock: nothing is asked.
  pane->SendMessage(WM_COMMAND, scopecmd::kRowButton);
  QCoreApplication::processEvents();
  EXPECT_TRUE(signals.Notes().empty());
  // At tick 5000 the recent span starts at tick 0: the owner is asked to
  // decode from 5000 ticks back, 5000 ticks long.
  ScopeSimState sim;
  sim.present = true;
  sim.now = 5000;
  pane->Image()->SetSimSource([sim] { return sim; });
  pane->SendMessage(WM_COMMAND, scopecmd::kRowButton);
  QCoreApplication::processEvents();
  ASSERT_TRUE(signals.WaitFor("decode"));
  EXPECT_EQ(Global(owner, L"offset"), -5000);
  EXPECT_EQ(Global(owner, L"length"), 5000);
}

TEST_F(ScopePane, AMarkerHandleInTheStripDragsThatMarkerInThePicture) {
  BvScopePanelImage& image = *pane->Image();
  const RECT strip = pane->StripRect();
  const int y = (strip.top + strip.bottom) / 2;
  // Marker 1 a quarter span before now: its handle lies at three quarters
  // of the strip's width.
  const double half = recorder.GetSampleStep() * 256.0;
  image.markerTimes[1] = half / 2;
  const int handle = strip.left + (strip.right - strip.left) * 3 / 4;
  struct Case {
    int x;
    int zone;
  };
  const Case cases[] = {{(strip.left + strip.right) / 2, 0}, {handle, 2}, {strip.right - 3, 1}, {strip.left + 40, -1}};
  for (const Case& c : cases) {
    Move(c.x, y);
    EXPECT_EQ(pane->StripZone(), c.zone) << c.x;
  }
  // Press on marker 1's handle and move: the drag goes to the picture.
  Move(handle, y);
  pane->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(handle, y));
  EXPECT_EQ(pane->PendingMarker(), 1);
  EXPECT_TRUE(pane->Dragging());
  Move(handle - 10, y);
  EXPECT_EQ(pane->PendingMarker(), -1);
  EXPECT_FALSE(pane->Dragging());
  EXPECT_EQ(image.dragMarker, 1);
  // Moving left in the picture moves the marker back in time.
  const int ix = image.dragOriginX;
  image.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(ix - 50, 10));
  EXPECT_GT(image.markerTimes[1], half / 2);
  EXPECT_EQ(image.markerHighlight, 3u << 8);
  image.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(ix - 50, 10));
  EXPECT_EQ(image.dragMarker, -1);
  // The pointer leaving the pane clears the strip zone.
  Move(strip.right - 3, y);
  EXPECT_EQ(pane->StripZone(), 1);
  pane->SendMessage(WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(pane->StripZone(), -1);
}

TEST_F(ScopePane, MarkerHereAndClearMarkersSetTheMarkersFromTheMenuPoint) {
  BvScopePanelImage& image = *pane->Image();
  const RECT picture = image.GetWindowRect();
  // The menu opened at the picture's middle: half the span before now.
  const POINT middle{(picture.left + picture.right) / 2, picture.top + 10};
  const POINT client = pane->ScreenToClient(middle);
  pane->OnContextMenu(middle.x, middle.y);
  (void)client;
  pane->OnCommand(scopecmd::kMarker1Here);
  const double half = recorder.GetSampleStep() * 256.0;
  EXPECT_NEAR(image.markerTimes[1], half, half * 0.02);
  EXPECT_EQ(image.markerTimes[0], 0);
  pane->OnCommand(scopecmd::kMarkersOff);
  EXPECT_EQ(image.markerTimes[1], 0);
}

TEST_F(ScopePane, TheRowHeightDialogShowsAndStoresTheHeightOfTheClickedRow) {
  RowTables& rows = pane->Rows();
  // Rows laid out by a first OK from row 0: 0..50, 50..100, ...
  StoreRowHeight(rows, -5, L"50");
  struct Case {
    int menuY;
    std::wstring typed;
    std::wstring shown;  // the text the dialog opens with
    int row;
    int stored;
  };
  const Case cases[] = {
      {60, L"72", L"50", 1, 72},
      {60, L"7", L"72", 1, 10},    // below 10
      {20, L"abc", L"50", 0, 10},  // not a number
  };
  for (const Case& c : cases) {
    pane->SetMenuY(c.menuY);
    BvScopeResize dialog(*pane);
    std::wstring shown;
    uitest::Later([&] {
      EXPECT_TRUE(dialog.IsWindow());
      shown = dialog.GetDlgItemText(BvScopeResize::kEdit);
      dialog.SetDlgItemText(BvScopeResize::kEdit, c.typed);
      dialog.SendMessage(WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
    }, 20);
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(shown, c.shown) << c.menuY;
    EXPECT_EQ(rows.height[c.row], c.stored) << c.menuY;
  }
  // The up and down buttons step the height, never below 10 (row 0 holds
  // 10 now).
  pane->SetMenuY(5);
  BvScopeResize dialog(*pane);
  std::vector<std::wstring> seen;
  uitest::Later([&] {
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(BvScopeResize::kUp, BN_CLICKED), 0);
    seen.push_back(dialog.GetDlgItemText(BvScopeResize::kEdit));
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(BvScopeResize::kDown, BN_CLICKED), 0);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(BvScopeResize::kDown, BN_CLICKED), 0);
    seen.push_back(dialog.GetDlgItemText(BvScopeResize::kEdit));
    dialog.EndDialog(2);
  }, 20);
  EXPECT_EQ(dialog.DoModal(), 2);
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"11", L"10"}));
  EXPECT_EQ(rows.height[0], 10);
}

TEST_F(ScopePane, F1InThePaneOrItsPictureOpensThePanesHelp) {
  std::vector<std::wstring> topics;
  pane->SetHelpHandler([&](uint32_t, const std::wstring& topic) { topics.push_back(topic); });
  EXPECT_TRUE(bvui::PreTranslateKeyMessage(*pane->Image(), WM_KEYDOWN, VK_F1, 0));
  EXPECT_TRUE(bvui::PreTranslateKeyMessage(*pane, WM_KEYDOWN, VK_F1, 0));
  EXPECT_EQ(topics, (std::vector<std::wstring>{L"Data_Scope", L"Data_Scope"}));
  // Other keys go their way.
  EXPECT_FALSE(bvui::PreTranslateKeyMessage(*pane->Image(), WM_KEYDOWN, 'A', 0));
}

// The owner's "Overlay" macro writes its box (OverlayOffset, OverlaySize)
// and its claim back through the by-reference arguments.
TEST_F(ScopePane, TheHoverReadOutTakesTheOwnersOverlayBoxFromItsMacro) {
  DispatcherHover hover;
  HoverQuestion question;
  question.owner = owner->GetHandle();
  question.stream = ports->Handle();
  question.time = -300;
  question.unit = 0.5f;
  HoverAnswer answer;
  EXPECT_FALSE(hover.Answer(question, answer));
  ASSERT_TRUE(uitest::RunUntil([&] {
    hover.Ask(question);
    return hover.Answer(question, answer);
  }));
  EXPECT_EQ(answer.result, 1);
  EXPECT_EQ(answer.overlayOffset, -5);
  EXPECT_EQ(answer.overlaySize, 40);
  EXPECT_TRUE(signals.WaitFor("overlay"));
}

}  // namespace
}  // namespace bvpnl
