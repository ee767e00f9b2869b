// The docking panes that carry dialogs, docked in the program's main frame
// (offscreen): how they make and place their dialogs, lay them out when the
// bar is resized, pass on focus, enabled state and commands, and own them.
#include "controls/panedlg.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "support/quiet_app.h"
#include "ui/shell/mainframe.h"
#include "ui/uitest.h"
#include "ui/win/childdialog.h"

// Rectangles as the failures show them.
inline void PrintTo(const RECT& r, std::ostream* o) { *o << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")"; }

namespace bvctl {
namespace {

constexpr uint32_t kApply = 15990;  // a command the test pages handle
constexpr uint32_t kEditId = 15991, kButtonId = 15992;

bvsys::ResDialog PageTemplate(const std::string& caption, int width, int height) {
  bvsys::ResDialog t;
  t.width = width;
  t.height = height;
  t.caption = caption;
  t.font = "Sans";
  t.points = 9;
  t.controls.push_back({kEditId, bvsys::ResControlKind::kEdit, 8, 8, 120, 24, 0, ""});
  t.controls.push_back({kButtonId, bvsys::ResControlKind::kButton, 8, 40, 80, 26, 0, "Apply"});
  return t;
}

// A page with a template of its own that counts the commands it handles
// and tells when it is deleted.
class Page : public bvui::CChildDialog {
 public:
  Page(uint32_t templateId, const std::string& caption, bool* deleted = nullptr, int width = 160, int height = 90)
      : CChildDialog(templateId), deleted_(deleted) {
    SetTemplate(PageTemplate(caption, width, height));
  }
  ~Page() override {
    DestroyWindow();
    if (deleted_) *deleted_ = true;
  }
  int applied = 0;
  int oks = 0;

 protected:
  void OnOK() override {
    ++oks;
    CChildDialog::OnOK();
  }

 private:
  BV_DECLARE_MESSAGE_MAP()
  void OnApply() { ++applied; }
  bool* deleted_;
};

BV_BEGIN_MESSAGE_MAP(Page, bvui::CChildDialog)
  map.OnCommand(kApply, &Page::OnApply);
BV_END_MESSAGE_MAP()

RECT Rect(const bvui::Window& w) { return w.GetWindowRect(); }
std::string Text(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

// The program started on a profile of its own, its main frame shown.
class PaneInFrame : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_TRUE(quiet_.Prepare("belvor-panedlg"));
    ASSERT_TRUE(quiet_.Start());
    frame_ = quiet_.app->GetMainWnd();
    ASSERT_NE(frame_, nullptr);
    ASSERT_TRUE(frame_->Kit().Exists());
  }
  void TearDown() override {
    panes_.clear();
    quiet_.End();
    UiTest::TearDown();
  }
  CPaneDlgWrapper& NewPane() {
    panes_.push_back(std::make_unique<CPaneDlgWrapper>());
    return *panes_.back();
  }
  bvkit::DockingFrame& Kit() { return frame_->Kit(); }

  testsupport::QuietApp quiet_;
  bvshell::CMainFrame* frame_ = nullptr;
  std::vector<std::unique_ptr<CPaneDlgWrapper>> panes_;
};

// Making a pane: whether a dialog is made and registered, where it is
// placed, the pane's title and whether it shows.
TEST_F(PaneInFrame, CreatePaneMakesAndPlacesItsDialog) {
  struct Case {
    const char* name;
    int templateId;
    bool passDialog;  // a page of the test's, else the pane makes a plain one
    const wchar_t* caption;
    uint32_t style;
    RECT placement;
    bool registered;
    RECT expected;  // in a client area of 300 x 200
    std::wstring title;
    bool visible;
  };
  const Case cases[] = {
      {"no template", 0, true, L"Empty", WS_VISIBLE, {0, 0, 100, 100}, false, {}, L"Empty", true},
      {"whole area", 61001, true, L"Mine", WS_VISIBLE, {0, 0, 100, 100}, true, {0, 0, 300, 200}, L"Mine", true},
      {"percentages", 61002, true, L"Mine", WS_VISIBLE, {10, 25, 55, 101}, true, {30, 50, 165, 202}, L"Mine", true},
      {"dialog's caption", 61003, true, nullptr, WS_VISIBLE, {0, 0, 50, 50}, true, {0, 0, 150, 100}, L"Tank page",
       true},
      {"hidden", 61004, true, L"Hidden", 0, {0, 0, 100, 100}, true, {0, 0, 300, 200}, L"Hidden", false},
      {"resource template", 1048, false, nullptr, WS_VISIBLE, {0, 0, 100, 100}, true, {0, 0, 300, 200}, L"Found",
       true},
      {"missing template", 61999, false, L"None", WS_VISIBLE, {0, 0, 100, 100}, false, {}, L"None", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPaneDlgWrapper& pane = NewPane();
    CPaneDlgWrapper::Registry record;
    record.templateId = c.templateId;
    record.placement = c.placement;
    bool deleted = false;
    Page* page = c.passDialog ? new Page(c.templateId, "Tank page", &deleted) : nullptr;
    record.dialog = page;
    ASSERT_TRUE(pane.CreatePane(c.caption, Kit(), 9000, c.style, {0, 0, 300, 200}, record));
    EXPECT_EQ(pane.DockedWidth(), 300);
    ASSERT_EQ(pane.Registries().size(), c.registered ? 1u : 0u);
    EXPECT_EQ(pane.GetWindowText(), c.title);
    EXPECT_EQ(pane.Dock()->windowTitle().toStdWString(), c.title);
    EXPECT_EQ(pane.IsBarVisible(), c.visible);
    if (!c.registered) {
      EXPECT_EQ(pane.GetFirstDialog(), nullptr);
      EXPECT_EQ(pane.GetMaxDialogSize().cx, 0);
      if (page) delete page;
      continue;
    }
    bvui::Dialog* dialog = pane.GetFirstDialog();
    ASSERT_NE(dialog, nullptr);
    if (page) {
      EXPECT_EQ(dialog, page);
    }
    EXPECT_EQ(dialog->GetParent(), &pane);
    EXPECT_TRUE(dialog->IsWindow());
    // The first rectangle is kept under the dialog's handle, beside the
    // pane's rectangle when it was made; a shown pane has laid its dialog
    // out over its docked client area since.
    if (!c.visible) {
      EXPECT_EQ(Rect(*dialog), c.expected);
      EXPECT_EQ(pane.GetMaxDialogSize().cx, c.expected.Width());
      EXPECT_EQ(pane.GetMaxDialogSize().cy, c.expected.Height());
    } else {
      const RECT client = pane.GetClientRect();
      EXPECT_EQ(Rect(*dialog), (RECT{0, 0, client.Width(), client.Height()}));
      EXPECT_EQ(pane.GetMaxDialogSize().cx, client.Width());
    }
    RECT first;
    ASSERT_TRUE(pane.Anchors().Lookup(dialog->GetSafeHwnd(), first));
    EXPECT_EQ(first, c.expected);
    EXPECT_EQ(pane.Anchors().ReferenceRect(), (RECT{0, 0, 300, 200}));
  }
}

// The template-id form keeps what it was given in the pending record.
TEST_F(PaneInFrame, TheTemplateFormKeepsItsArgumentsPending) {
  CPaneDlgWrapper& pane = NewPane();
  Page* page = new Page(61010, "Pending");
  ASSERT_TRUE(pane.CreatePane(L"P", Kit(), 9001, WS_VISIBLE, {0, 0, 200, 100}, 61010, page));
  EXPECT_EQ(pane.Pending().templateId, 61010);
  EXPECT_EQ(pane.Pending().dialog, page);
  ASSERT_EQ(pane.Registries().size(), 1u);
  EXPECT_EQ(pane.Registries()[0].dialog, page);
  EXPECT_EQ(pane.Registries()[0].extra[3], 64);
}

// Docked in the main frame, the pane's dialog fills its client area again
// after each resize of the bar; two dialogs lie on top of each other.
TEST_F(PaneInFrame, DialogsFillThePaneAfterTheBarResizes) {
  CPaneDlgWrapper& pane = NewPane();
  Page* first = new Page(61020, "First");
  Page* second = new Page(61021, "Second");
  CPaneDlgWrapper::Registry record;
  record.templateId = 61020;
  record.dialog = first;
  record.placement = {0, 0, 50, 50};
  ASSERT_TRUE(pane.CreatePane(L"Docked", Kit(), 9002, WS_VISIBLE, {0, 0, 240, 300}, record));
  record.templateId = 61021;
  record.dialog = second;
  ASSERT_TRUE(pane.CreatePane(nullptr, Kit(), 0, WS_VISIBLE, {}, record));
  ASSERT_EQ(pane.Registries().size(), 2u);
  pane.DockTo(bvkit::kAlignLeft);
  pane.ShowBar(true, false);
  ASSERT_TRUE(uitest::RunUntil([&] { return pane.Widget()->isVisible(); }, 5000));
  const auto fills = [&](const bvui::Window& d) {
    const RECT client = pane.GetClientRect();
    return Rect(d) == RECT{0, 0, client.Width(), client.Height()};
  };
  ASSERT_TRUE(uitest::RunUntil([&] { return fills(*first) && fills(*second); }, 5000))
      << Text(Rect(*first)) << " in " << Text(pane.GetClientRect());
  const int before = pane.GetClientRect().Width();
  Kit().Main()->resizeDocks({pane.Dock()}, {before + 90}, Qt::Horizontal);
  ASSERT_TRUE(uitest::RunUntil([&] { return pane.GetClientRect().Width() > before + 40; }, 5000));
  EXPECT_TRUE(uitest::RunUntil([&] { return fills(*first) && fills(*second); }, 5000))
      << Text(Rect(*first)) << " in " << Text(pane.GetClientRect());
  EXPECT_TRUE(first->IsWindowVisible());
}

// The pane with id 1134 splits its area between the dialogs of templates
// 1080, 1048 and 1047 and leaves any other dialog where it is.
TEST_F(PaneInFrame, TheSplitPaneSharesItsAreaByTemplate) {
  CPaneDlgWrapper& pane = NewPane();
  const int templates[] = {1080, 1048, 1047, 61030};
  for (int id : templates) {
    CPaneDlgWrapper::Registry record;
    record.templateId = id;
    record.placement = {0, 0, 10, 10};
    record.dialog = new Page(static_cast<uint32_t>(id), "Split");
    ASSERT_TRUE(pane.CreatePane(L"Split", Kit(), CPaneDlgWrapper::kSplitPaneId, WS_VISIBLE, {0, 0, 300, 200}, record));
  }
  ASSERT_EQ(pane.Registries().size(), 4u);
  const RECT other = Rect(*pane.Registries()[3].dialog);
  struct Size {
    int cx, cy;
    RECT header, left, right;
  };
  const Size sizes[] = {
      {301, 200, {0, 0, 301, 60}, {0, 60, 150, 200}, {150, 60, 301, 200}},
      {500, 61, {0, 0, 500, 60}, {0, 60, 250, 61}, {250, 60, 500, 61}},
      {90, 400, {0, 0, 90, 60}, {0, 60, 45, 400}, {45, 60, 90, 400}},
  };
  for (const Size& s : sizes) {
    SCOPED_TRACE(s.cx);
    pane.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(s.cx, s.cy));
    EXPECT_EQ(Rect(*pane.Registries()[0].dialog), s.header);
    EXPECT_EQ(Rect(*pane.Registries()[1].dialog), s.left);
    EXPECT_EQ(Rect(*pane.Registries()[2].dialog), s.right);
    EXPECT_EQ(Rect(*pane.Registries()[3].dialog), other);
  }
  // On any other pane the same dialogs are stretched.
  CPaneDlgWrapper& plain = NewPane();
  CPaneDlgWrapper::Registry record;
  record.templateId = 1080;
  record.dialog = new Page(1080, "Plain");
  ASSERT_TRUE(plain.CreatePane(L"Plain", Kit(), 9003, WS_VISIBLE, {0, 0, 300, 200}, record));
  plain.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(222, 111));
  EXPECT_EQ(Rect(*plain.GetFirstDialog()), (RECT{0, 0, 222, 111}));
}

// The split layout with the language library's own pages.
TEST_F(PaneInFrame, TheSplitPaneMakesTheLibrarysPages) {
  CPaneDlgWrapper& pane = NewPane();
  for (int id : {1080, 1048, 1047}) {
    CPaneDlgWrapper::Registry record;
    record.templateId = id;
    ASSERT_TRUE(pane.CreatePane(nullptr, Kit(), CPaneDlgWrapper::kSplitPaneId, WS_VISIBLE, {0, 0, 400, 300}, record));
  }
  ASSERT_EQ(pane.Registries().size(), 3u);
  EXPECT_EQ(pane.GetWindowText(), L"Details");
  pane.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(400, 300));
  EXPECT_EQ(Rect(*pane.Registries()[2].dialog), (RECT{200, 60, 400, 300}));
  EXPECT_NE(pane.Registries()[0].dialog->GetDlgItem(15700), nullptr);
}

// Disabling the pane disables its dialogs; enabling enables them again.
TEST_F(PaneInFrame, TheEnabledStatePassesToTheDialogs) {
  CPaneDlgWrapper& pane = NewPane();
  for (int id : {61040, 61041}) {
    CPaneDlgWrapper::Registry record;
    record.templateId = id;
    record.dialog = new Page(static_cast<uint32_t>(id), "E");
    ASSERT_TRUE(pane.CreatePane(L"E", Kit(), 9004, WS_VISIBLE, {0, 0, 200, 200}, record));
  }
  pane.EnableWindow(false);
  for (const auto& r : pane.Registries()) EXPECT_FALSE(r.dialog->IsWindowEnabled());
  pane.EnableWindow(true);
  for (const auto& r : pane.Registries()) EXPECT_TRUE(r.dialog->IsWindowEnabled());
  // A dialog disabled on its own is enabled with the pane again.
  pane.Registries()[1].dialog->EnableWindow(false);
  pane.EnableWindow(false);
  pane.EnableWindow(true);
  EXPECT_TRUE(pane.Registries()[1].dialog->IsWindowEnabled());
}

// Focus and activation of the pane go to its first dialog; a pane without
// dialogs keeps them.
TEST_F(PaneInFrame, FocusGoesToTheFirstDialog) {
  frame_->SetForegroundWindow();
  CPaneDlgWrapper& pane = NewPane();
  for (int id : {61050, 61051}) {
    CPaneDlgWrapper::Registry record;
    record.templateId = id;
    record.dialog = new Page(static_cast<uint32_t>(id), "F");
    ASSERT_TRUE(pane.CreatePane(L"F", Kit(), 9005, WS_VISIBLE, {0, 0, 200, 200}, record));
  }
  pane.DockTo(bvkit::kAlignRight);
  ASSERT_TRUE(uitest::RunUntil([&] { return pane.Widget()->isVisible(); }, 5000));
  bvui::Dialog* first = pane.Registries()[0].dialog;
  bvui::Dialog* second = pane.Registries()[1].dialog;
  pane.SetFocus();
  EXPECT_TRUE(uitest::RunUntil([&] { return first->ContainsFocus(); }, 5000));
  second->SetFocus();
  ASSERT_TRUE(uitest::RunUntil([&] { return second->ContainsFocus(); }, 5000));
  pane.SendMessage(WM_ACTIVATE, WA_ACTIVE);
  EXPECT_TRUE(first->ContainsFocus());
  second->SetFocus();
  pane.SendMessage(WM_ACTIVATE, WA_INACTIVE);
  EXPECT_TRUE(second->ContainsFocus());

  CPaneDlgWrapper& empty = NewPane();
  CPaneDlgWrapper::Registry none;
  none.templateId = 0;
  ASSERT_TRUE(empty.CreatePane(L"None", Kit(), 9006, WS_VISIBLE, {0, 0, 200, 200}, none));
  empty.DockTo(bvkit::kAlignRight);
  ASSERT_TRUE(uitest::RunUntil([&] { return empty.Widget()->isVisible(); }, 5000));
  empty.SetFocus();
  EXPECT_TRUE(uitest::RunUntil([&] { return empty.HasFocus(); }, 5000));
  empty.SendMessage(WM_ACTIVATE, WA_ACTIVE);
  EXPECT_TRUE(empty.HasFocus());
}

// Commands the pane gets reach its dialogs; OK from a page goes to the
// pane and no further, so the page stays open and is not asked again.
TEST_F(PaneInFrame, CommandsReachTheDialogs) {
  CPaneDlgWrapper& pane = NewPane();
  Page* first = new Page(61060, "C1");
  Page* second = new Page(61061, "C2");
  for (Page* page : {first, second}) {
    CPaneDlgWrapper::Registry record;
    record.templateId = static_cast<int>(page->TemplateId());
    record.dialog = page;
    ASSERT_TRUE(pane.CreatePane(L"C", Kit(), 9007, WS_VISIBLE, {0, 0, 200, 200}, record));
  }
  pane.SendMessage(WM_COMMAND, MAKEWPARAM(kApply, 0));
  EXPECT_EQ(first->applied, 1);
  EXPECT_EQ(second->applied, 0);  // the first handler takes it
  bvui::CmdUI ui(kApply);
  EXPECT_TRUE(pane.OnCmdMsg(kApply, 0, &ui));
  bvui::CmdUI unknown(15989);
  EXPECT_FALSE(pane.OnCmdMsg(15989, 0, &unknown));
  first->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(first->oks, 1);
  EXPECT_TRUE(first->IsWindow());
  EXPECT_TRUE(first->IsWindowVisible());
}

// Hiding keeps the dialogs; the pane's end deletes them, those passed in as
// well as those it made.
TEST_F(PaneInFrame, ThePaneOwnsItsDialogs) {
  bool passedGone = false, madeGone = false;
  auto* pane = new CPaneDlgWrapper;
  CPaneDlgWrapper::Registry record;
  record.templateId = 61070;
  record.dialog = new Page(61070, "Owned", &passedGone);
  ASSERT_TRUE(pane->CreatePane(L"O", Kit(), 9008, WS_VISIBLE, {0, 0, 200, 200}, record));
  pane->DockTo(bvkit::kAlignRight);
  ASSERT_TRUE(uitest::RunUntil([&] { return pane->IsPaneVisible(); }, 5000));
  pane->HidePane();
  EXPECT_FALSE(pane->IsPaneVisible());
  EXPECT_FALSE(pane->IsBarVisible());
  pane->ShowBar(true, false);
  pane->ClosePane(false);
  EXPECT_FALSE(pane->IsBarVisible());
  EXPECT_FALSE(passedGone);
  EXPECT_TRUE(pane->GetFirstDialog()->IsWindow());
  pane->ClosePane(true);
  EXPECT_TRUE(passedGone);

  {
    CPaneDlgWrapper owner;
    CPaneDlgWrapper::Registry made;
    made.templateId = 61071;
    made.dialog = new Page(61071, "Made", &madeGone);
    ASSERT_TRUE(owner.CreatePane(L"M", Kit(), 9009, 0, {0, 0, 100, 100}, made));
  }
  EXPECT_TRUE(madeGone);
}

// A pane made the way a dialog bar is: its data exchange runs once it is
// made, and its controls take their states from the frame's handlers.
class ExchangePane : public BVPaneDialog {
 public:
  bool initResult = true;
  std::vector<bool> exchanges;
  bool OnInitPane() override {
    BVPaneDialog::OnInitPane();
    return initResult;
  }

 protected:
  void DoDataExchange(bool save) override { exchanges.push_back(save); }
};

// The frame's handlers for the pane's controls: kButtonId disabled by its
// update handler, kEditId enabled by its command handler alone.
class Target : public bvui::Window {
  BV_DECLARE_MESSAGE_MAP()
  void OnUpdateButton(bvui::CmdUI& ui) { ui.Enable(false); }
  void OnEdit() {}
};
BV_BEGIN_MESSAGE_MAP(Target, bvui::Window)
  map.OnUpdateCommand(kButtonId, &Target::OnUpdateButton);
  map.OnCommand(kEditId, &Target::OnEdit);
BV_END_MESSAGE_MAP()

TEST_F(PaneInFrame, APaneDialogExchangesAndUpdatesItsControls) {
  ExchangePane pane;
  ASSERT_TRUE(pane.Create(Kit(), L"Exchange", WS_VISIBLE, 9010));
  EXPECT_EQ(pane.exchanges, (std::vector<bool>{false}));
  EXPECT_EQ(pane.DockedWidth(), 200);
  EXPECT_EQ(pane.DockedHeight(), 200);
  EXPECT_TRUE(pane.IsBarVisible());

  ExchangePane refused;
  refused.initResult = false;
  EXPECT_FALSE(refused.Create(Kit(), 1080u, 0, 9011));
  EXPECT_TRUE(refused.IsWindow());
  EXPECT_EQ(refused.GetWindowText(), L"SSS");
  EXPECT_FALSE(refused.IsBarVisible());

  bvui::ControlWindow edit(bvsys::ResControlKind::kEdit), button(bvsys::ResControlKind::kButton),
      other(bvsys::ResControlKind::kButton), label(bvsys::ResControlKind::kCheckBox);
  ASSERT_TRUE(edit.Create(&pane, {0, 0, 80, 24}, kEditId));
  ASSERT_TRUE(button.Create(&pane, {0, 30, 80, 54}, kButtonId));
  ASSERT_TRUE(other.Create(&pane, {0, 60, 80, 84}, 15993));
  ASSERT_TRUE(label.Create(&pane, {0, 90, 80, 114}, 15994));
  edit.EnableWindow(false);
  Target target;
  ASSERT_TRUE(target.Create(nullptr, {0, 0, 10, 10}));
  pane.OnUpdateCmdUI(&target, true);
  EXPECT_TRUE(edit.IsWindowEnabled());
  EXPECT_FALSE(button.IsWindowEnabled());
  EXPECT_FALSE(other.IsWindowEnabled());  // a push button nobody handles
  EXPECT_TRUE(label.IsWindowEnabled());   // only push buttons go grey
  other.EnableWindow(true);
  pane.OnUpdateCmdUI(&target, false);
  EXPECT_TRUE(other.IsWindowEnabled());

  // Shown in the main frame, the pane asks the frame while the program
  // idles: the frame handles none of these buttons.
  other.EnableWindow(true);
  pane.DockTo(bvkit::kAlignRight);
  pane.ShowBar(true, false);
  EXPECT_TRUE(uitest::RunUntil([&] { return !other.IsWindowEnabled(); }, 5000));
}

}  // namespace
}  // namespace bvctl
