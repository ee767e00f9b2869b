/*
 * Implements a docked pane that shows up to four views of the component scene with a toolbar, a
 * status bar, a box for typed values and a popup of preset views. WM_CREATE builds the children,
 * and RecalcLayout then places them and makes missing views when they are first needed. Commands
 * arrive through OnCmdMsg and are mostly applied to all views, whose kind follows slot 0; kind 0
 * is 3D. Most changes end in RecalcLayout, RedrawViews or MarkLayerDirty, so that windows and
 * graphics layer catch up. The component manager may be absent, and its lock is tried for a
 * limited time.
 */
#include "panels/pane/cmpntpanel.h"
#include "panels/scope/scopepanel.h"

#include <algorithm>
#include <atomic>

#include "base/lock/timedlock.h"
#include "components/manager/cmpntman.h"
#include "document/pellmarkdoc.h"
#include "graphics/view/viewcontext.h"
#include "panels/pane/imageview.h"
#include "panels/pane/presets.h"
#include "panels/view/viewsetters.h"
#include "panels/view/viewsettings.h"
#include "settings/options/appoptions.h"
#include "settings/options/optionrules.h"
#include "ui/gdi/gdi.h"
#include "ui/language/library.h"
#include "ui/shell/pellmarkapp.h"
#include "ui/win/messagemap.h"
#include "uiseam/texts.h"

namespace bvpnl {

namespace {

constexpr uint32_t kLockWaitMs = 500;
// One flag for the whole process, shared by all panes and atomic, so it can be read from any
// thread.
std::atomic<bool> typedValueFlag{false};

PaneViewFactory& ViewFactory() {
  // Made on first use, so a factory can be installed even while other static objects are being
  // constructed.
  static PaneViewFactory factory;
  return factory;
}

// A view that draws nothing: the pane's view when no drawing view is
// installed or one could not be made.
class PlainView : public PaneView {
 public:
  // The size is a placeholder; RecalcLayout moves the window to its real place.
  bool CreateView(BvCmpntPanel& pane) override { return window_.Create(&pane, RECT{0, 0, 1, 1}); }
  bvui::Window& ViewWindow() override { return window_; }
  int GetPanelKind() const override { return kind_; }
  void SetPanelKind(int kind) override { kind_ = kind; }
  void CopySettingsFrom(PaneView& other) override { kind_ = other.GetPanelKind(); }
  void SetBorder(bool) override {}
  int ToolMode() const override { return tool_; }
  void SetToolMode(int mode) override { tool_ = mode; }
  void SetHandleCursor(int) override {}
  // Callers have to expect null: PrepareView and OnPerspective leave such a view alone.
  BvCmpntGfxCtxt* GfxContext() override { return nullptr; }
  void ApplyTypedValue(const std::wstring&) override {}
  CQuaternion PlacementOrientation() const override { return CQuaternion(); }

 private:
  bvui::Window window_;
  int kind_ = 0;
  int tool_ = kToolInteract;
};

}  // namespace

// Affects views made from now on; those already in a pane stay. An empty factory makes MakeView
// use ImageView.
void SetPaneViewFactory(PaneViewFactory factory) { ViewFactory() = std::move(factory); }

// Construction can end without the lock, when there is no manager or the wait runs out.
// RecalcLayout and PrepareView do not ask and carry on either way.
TryManagerLock::TryManagerLock() : man_(PaneManagerOfProject()) {
  if (man_) entered_ = man_->ManagerLock().TryEnter(kLockWaitMs);
}

TryManagerLock::~TryManagerLock() {
  // Unlocks only what was entered; entered_ also implies that man_ is not null.
  if (entered_) man_->ManagerLock().Unlock();
}

BvCmpntMan* PaneManagerOfProject() { return GetCmpntMan(); }

// ---- status bar ----------------------------------------------------------------------------

LRESULT NewStatusBar::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      // No erasing is needed, because Paint fills the whole client area itself.
      return 0;
    default:
      return bvui::Window::WindowProc(msg, wparam, lparam);
  }
}

void NewStatusBar::SetPaneText(size_t index, const std::wstring& text) {
  // Indexes above 1 are ignored, and an unchanged text causes no repaint, so callers may set it as
  // often as they like.
  if (index >= 2 || text_[index] == text) return;
  text_[index] = text;
  Invalidate();
}

void NewStatusBar::SetFirstPaneWidth(int width) {
  firstWidth_ = width;
  Invalidate();
}

RECT NewStatusBar::TextPaneRect() const {
  const RECT client = GetClientRect();
  // Keeps the left edge inside the bar: with a first pane of 100 in a bar 80 wide, the rectangle
  // is empty instead of reversed.
  return RECT{std::min(firstWidth_, client.right), 0, client.right, client.bottom};
}

namespace {
constexpr bvui::gdi::COLORREF kGrey = 0xC0C0C0;
}  // namespace

void NewStatusBar::Paint() {
  if (!ActivePainter()) return;
  bvui::gdi::PaintDC dc(*this);
  const RECT client = GetClientRect();
  dc.FillSolidRect(client, kGrey);
  if (text_[1].empty()) return;
  RECT pane = TextPaneRect();
  bvui::gdi::Font font;
  font.face = L"Arial";
  font.pixel_height = 14;
  font.weight = bvui::gdi::FW_NORMAL;
  dc.SelectFont(font);
  dc.SetBkColor(kGrey);
  dc.SetTextColor(0xFFFFFF);
  // Clips text that is too long to its own pane.
  dc.IntersectClipRect(pane);
  // DT_VCENTER alone centres only single-line text: the text stands at the
  // pane's top left.
  dc.DrawText(text_[1], pane, bvui::gdi::DT_VCENTER);
}

// ---- toolbar -------------------------------------------------------------------------------

void CCmpntPanelToolBar::SetButtons(const std::vector<PanelButton>& buttons, const PanelIconTable& table) {
  if (!IsWindow()) return;
  // The buttons are replaced as a whole, so a rebuild does not add to the old ones.
  DeleteAllButtons();
  const bvsys::ResToolbar* resource = bvui::LoadToolbar(kPanelToolbarResource);
  AddBitmap(kPanelToolbarResource, resource ? resource->width : 0);
  for (const PanelButton& button : buttons) {
    if (button.separator) {
      AddSeparator();
      continue;
    }
    const BvCmpntPanelIcon* record = table.Find(button.commandId);
    // A button without a record, or with text id 0, gets an empty text.
    AddButton(button.commandId, button.image,
              record && record->textId ? LoadStringText(record->textId) : std::wstring(), button.enabled);
  }
}

// ---- the pane ------------------------------------------------------------------------------

BvCmpntPanel::BvCmpntPanel() = default;
BvCmpntPanel::BvCmpntPanel(std::wstring title) : m_strTitle(std::move(title)) {}

BvCmpntPanel::~BvCmpntPanel() {
  // The popup was made with a reference to this pane, so it goes first. After a normal OnDestroy
  // both steps find nothing left to do.
  ClosePresetsPopup();
  for (auto& view : m_views) view.reset();
}

bool BvCmpntPanel::TypedValueFlag() { return typedValueFlag.load(); }
void BvCmpntPanel::SetTypedValueFlag(bool on) { typedValueFlag.store(on); }

bool BvCmpntPanel::CameraLocked() const { return bvdoc::Settings().lockCamera; }

int32_t BvCmpntPanel::FirstViewKind() const {
  if (const PaneView* view = GetView(0)) return view->GetPanelKind();
  // Before there is a view, the kind comes from the pane's own setting, with the same meaning: 0
  // for 3D, 1 for 2D.
  return m_bIs3DPane ? 0 : 1;
}

HelpTopic BvCmpntPanel::Help() const {
  const PaneView* view = GetView(0);
  // A pane without a view counts as 3D here, as it does in ToolSlide and OnCreate.
  return PanelHelpTopic(view && view->GetPanelKind() != 0);
}

PaneView* BvCmpntPanel::CurrentView() const {
  PaneView* view = GetView(m_nCurrentView);
  // Falls back to slot 0 and can still be null before the views are made or after they are
  // destroyed.
  return view ? view : GetView(0);
}

int BvCmpntPanel::ToolSlide() const {
  const PaneView* view = GetView(0);
  const bool shows2D = view && view->GetPanelKind() != 0;
  return std::max(0, shows2D ? theAppOptions.Pnl2DToolSlide.Get() : theAppOptions.Pnl3DToolSlide.Get());
}

// Fills a slot and returns false only if the plain window could not be made either; the slot then
// keeps what it had. The view enters m_views once its window exists, so other methods may use
// ViewWindow without a check.
bool BvCmpntPanel::MakeView(unsigned slot, PaneView* copyFrom) {
  std::unique_ptr<PaneView> view =
      ViewFactory() ? ViewFactory()(*this) : std::unique_ptr<PaneView>(std::make_unique<ImageView>());
  if (!view || !view->CreateView(*this)) {
    // A view whose window could not be made has said why; the slot shows
    // a plain window instead.
    view = std::make_unique<PlainView>();
    if (!view->CreateView(*this)) return false;
  }
  // Settings are copied after the window has been created; a PlainView takes over just the kind.
  if (copyFrom && copyFrom != view.get()) view->CopySettingsFrom(*copyFrom);
  m_views[slot] = std::move(view);
  return true;
}

int BvCmpntPanel::OnCreate() {
  // Slot 0 must come first, as the others copy their settings from it.
  for (unsigned i = 0; i < m_nViewCount && i < 4; ++i)
    if (!m_views[i]) MakeView(i, i > 0 ? m_views[0].get() : nullptr);
  // A border is for telling several views apart, so a single view has none.
  if (m_nViewCount == 1 && m_views[0]) m_views[0]->SetBorder(false);
  m_statusBar.Create(this, RECT{0, 0, 100, NewStatusBar::kHeight}, NewStatusBar::kId);
  m_toolbar.Create(this, RECT{0, 0, 100, 30}, kPanelToolbarResource);
  m_toolbar.m_nMode = 0;
  // Needs both bars and the first view: it fills the toolbar, reads the kind and runs a layout.
  RebuildToolbar(!m_views[0] || m_views[0]->GetPanelKind() == 0);
  // Passing the current value changes no mode but redraws the views and marks the layer dirty.
  SetRunMode(m_nRunMode);
  SetWindowText(m_strTitle);
  return 0;
}

void BvCmpntPanel::OnDestroy() {
  ClosePresetsPopup();
  for (auto& view : m_views) {
    if (!view) continue;
    // The window is destroyed while its view object, which owns it, is still alive.
    view->ViewWindow().DestroyWindow();
    view.reset();
  }
}

LRESULT BvCmpntPanel::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      return OnCreate();
    case WM_DESTROY:
      OnDestroy();
      break;
    case WM_SIZE:
      bvshell::PanelBar::WindowProc(msg, wparam, lparam);
      // The base class handles the new size first; the children are then fitted to the client
      // area.
      RecalcLayout();
      return 0;
    case WM_SHOWWINDOW:
      if (!wparam) {
        ClosePresetsPopup();
      } else if (BvCmpntMan* man = PaneManagerOfProject()) {
        // The graphics task is made suspended; it runs once a panel shows.
        man->ResumeGfxTask();
      }
      break;
    case WM_SETFOCUS:
      // Focus given to the pane is passed on to the current view.
      if (PaneView* view = CurrentView()) view->ViewWindow().SetFocus();
      break;
    case WM_KILLFOCUS:
      SetTypedValueFlag(false);
      if (EntryBoxShown()) {
        m_entryBox.ShowWindow(SW_HIDE);
        // The layout takes the box's visibility as input, so hiding it calls for a new one.
        RecalcLayout();
      }
      break;
    case WM_HELP:
      OnHelp();
      return 1;
    case WM_COMMAND:
      if (LOWORD(wparam) == cmd::kPanelEntryBox && HIWORD(wparam) == EN_RETURN) {
        OnEntryReturn();
        return 0;
      }
      break;
    default:
      break;
  }
  return bvshell::PanelBar::WindowProc(msg, wparam, lparam);
}

bool BvCmpntPanel::PreTranslateMessage(bvui::Window& target, uint32_t msg, WPARAM wparam, LPARAM) {
  // Takes F1 before the focused child sees it and returns true to mark the message as used; other
  // messages pass.
  if (msg != WM_KEYDOWN || wparam != VK_F1) return false;
  target.SendHelpRequest();
  return true;
}

bool BvCmpntPanel::OnCmdMsg(uint32_t id, int code, bvui::CmdUI* ui) {
  const int command = static_cast<int>(id);
  const bool tool = command == cmd::kPanelInteract || command == cmd::kPanelOrbit ||
                    command == cmd::kPanelZoom || command == cmd::kPanelPan;
  // Serves two kinds of call: with ui the caller asks for a command's state, without it the
  // command is to be carried out. Whatever is not handled in either case goes to the base class.
  if (ui) {
    if (tool) {
      OnUpdateToolCommand(*ui);
      return true;
    }
    if (command == cmd::kPanelPerspective) {
      OnUpdatePerspective(*ui);
      return true;
    }
    if (command == cmd::kHelp) {
      ui->Enable(true);
      return true;
    }
  } else {
    if (tool) {
      OnToolCommand(command);
      return true;
    }
    switch (command) {
      case cmd::kPanelPerspective: OnPerspective(); return true;
      case cmd::kPanelPresets: OpenPresetsPopup(); return true;
      case cmd::kPanelRebuildToolbar:
        RebuildToolbar(!GetView(0) || GetView(0)->GetPanelKind() == 0);
        return true;
      case cmd::kHelp: OnHelp(); return true;
      default: break;
    }
  }
  return bvshell::PanelBar::OnCmdMsg(id, code, ui);
}

void BvCmpntPanel::OnHelp() {
  const HelpTopic topic = Help();
  // An installed callback takes precedence over the application; with neither, the request is
  // dropped.
  if (help_)
    help_(topic.context, topic.topic);
  else if (bvshell::CPellmarkApp* app = bvshell::CPellmarkApp::Current())
    app->ShowHelp(topic.context, topic.topic, 0);
}

void BvCmpntPanel::Set2DMode(int is2D) {
  bvshell::PanelBar::Set2DMode(is2D);
  for (auto& view : m_views)
    if (view) view->SetPanelKind(is2D);
  RedrawViews();
  PaneView* first = GetView(0);
  if (!first) return;
  const bool is3D = first->GetPanelKind() == 0;
  RebuildToolbar(is3D);
  MarkLayerDirty(*first);
  if (!is3D) {
    // A 2D pane shows a single view.
    if (m_nViewCount >= 2) SetViewCount(1);
    return;
  }
  const unsigned n = static_cast<unsigned>(theAppOptions.Pnl3DViews.Get());
  if (n != m_nViewCount) SetViewCount(n);
}

void BvCmpntPanel::SetViewCount(unsigned n) {
  const unsigned count = ClampViewCount(n);
  const unsigned old = m_nViewCount;
  m_nViewCount = count;
  // Unless locked, the option follows and is written at once.
  if (!theAppOptions.Pnl3DViews.IsLocked()) bvsettings::SetPnl3DViews(theAppOptions, static_cast<int32_t>(count));
  // Keeps the current view among the shown ones: going from 4 views to 2 with view 3 current makes
  // view 1 current. The subtraction is unsigned, so count must be at least 1.
  if (m_nCurrentView >= count) m_nCurrentView = count - 1;
  if (m_views[0] && count != old) m_views[0]->SetBorder(count != 1);
  // Makes the views that are missing and hides the surplus ones.
  RecalcLayout();
}

// Gathers sizes and options, lets ComputePaneLayout work out the rectangles, and moves the
// children to them. It runs after every change that can alter the room, so it has to be cheap to
// repeat and keep existing children.
void BvCmpntPanel::RecalcLayout() {
  if (!IsWindow()) return;
  TryManagerLock lock;
  const RECT client = GetClientRect();
  PaneLayoutInput in;
  in.width = client.Width();
  in.height = client.Height();
  in.toolSlide = ToolSlide();
  m_toolbar.ShowWindow(SW_SHOW);
  in.toolbarHeight = m_toolbar.FixedHeight();
  in.statusHeight = NewStatusBar::kHeight;
  in.entryBoxShown = EntryBoxShown();
  in.viewCount = m_nViewCount;
  in.sideBySide = m_bSideBySide;
  const PaneLayout layout = ComputePaneLayout(in);
  // The result is the input of the next layout, so the arrangement chosen last time can influence
  // the next choice.
  m_bSideBySide = layout.sideBySide;

  const auto move = [](bvui::Window& window, const PaneRect& r) {
    window.MoveWindow(RECT{r.x, r.y, r.x + r.width, r.y + r.height});
  };
  move(m_toolbar, layout.toolbar);
  move(m_statusBar, layout.status);
  m_statusBar.SetFirstPaneWidth(layout.statusFirstPaneWidth);
  // The box is made in the first layout that succeeds in doing so; a failed attempt is repeated in
  // the next one.
  if (!m_entryBoxMade) {
    m_entryBoxMade =
        m_entryBox.Create(this, RECT{0, 0, kEntryBoxWidth, in.statusHeight}, cmd::kPanelEntryBox);
    if (m_entryBoxMade) {
      // White bold italic figures on red, right-aligned; Enter hands them
      // to the view (EN_RETURN).
      bvui::gdi::Font font;
      font.face = L"Courier New";
      font.fixed_pitch = true;
      font.pixel_height = 12;
      font.weight = bvui::gdi::FW_BLACK;
      font.italic = true;
      m_entryBox.SetFont(font);
      m_entryBox.ModifyStyle(0, ES_RIGHT);
      m_entryBox.SetColours(bvui::gdi::RGB(255, 255, 255), bvui::gdi::RGB(171, 17, 10));
      m_entryBox.ShowWindow(SW_HIDE);
    }
  }
  if (m_entryBoxMade) move(m_entryBox, layout.entryBox);

  for (unsigned i = 0; i < layout.views.size(); ++i) {
    // A view shown for the first time starts with the current view's settings.
    if (!m_views[i]) MakeView(i, CurrentView());
    if (!m_views[i]) continue;
    bvui::Window& window = m_views[i]->ViewWindow();
    window.ShowWindow(SW_SHOW);
    move(window, layout.views[i]);
  }
  // Surplus views are hidden, not destroyed, so they keep their state for when the count grows
  // again.
  for (size_t i = layout.views.size(); i < 4; ++i)
    if (m_views[i]) m_views[i]->ViewWindow().ShowWindow(SW_HIDE);
}

void BvCmpntPanel::OnEntryReturn() {
  PaneView* view = CurrentView();
  if (!view) return;
  view->ApplyTypedValue(m_entryBox.GetText());
  // Returns the focus to the view, so that the user can go on working there.
  view->ViewWindow().SetFocus();
}

void BvCmpntPanel::ViewFocused(bvui::Window& window) {
  for (const auto& view : m_views)
    if (view && &view->ViewWindow() == &window) SetCurrentView(view.get());
}

int BvCmpntPanel::PropertiesPaneMode() const { return bvdoc::Settings().panes[bvdoc::kPaneProperties]; }

bool BvCmpntPanel::EntryBoxShown() const { return m_entryBoxMade && m_entryBox.IsWindowVisible(); }

void BvCmpntPanel::ShowEntryBox(bool show) {
  // The flag is set even if the box does not exist yet or already has the wanted state.
  SetTypedValueFlag(show);
  if (!m_entryBoxMade || EntryBoxShown() == show) return;
  m_entryBox.ShowWindow(show ? SW_SHOW : SW_HIDE);
  RecalcLayout();
}

void BvCmpntPanel::RedrawViews() {
  // Cleared because all views are invalidated here anyway.
  m_nPendingRedraw = 0;
  for (auto& view : m_views)
    if (view) view->ViewWindow().Invalidate();
}

bool BvCmpntPanel::HasFocus() const {
  if (bvui::Window::HasFocus()) return true;
  // Focus in a view counts as focus of the pane, since WM_SETFOCUS hands it on to one.
  for (const auto& view : m_views)
    if (view && view->ViewWindow().HasFocus()) return true;
  return false;
}

void BvCmpntPanel::SetCurrentView(const PaneView* view) {
  for (unsigned i = 0; i < 4; ++i) {
    // Null and views of other panes are ignored.
    if (!view || m_views[i].get() != view) continue;
    const unsigned previous = m_nCurrentView;
    m_nCurrentView = i;
    if (previous != i) {
      // Both the view losing the role and the one gaining it are repainted; choosing the same view
      // again costs nothing.
      if (PaneView* old = GetView(previous)) old->ViewWindow().Invalidate();
      m_views[i]->ViewWindow().Invalidate();
    }
    return;
  }
}

void BvCmpntPanel::SetRunMode(int flag) {
  // Other values leave the mode unchanged, but the layer is still marked dirty below.
  if (flag == 0 || flag == 1) {
    m_nRunMode = flag;
    RedrawViews();
  }
  if (PaneView* view = GetView(0)) MarkLayerDirty(*view);
}

void BvCmpntPanel::MarkLayerDirty(PaneView& view) {
  // The manager is told the kind, not the view, so the mark concerns the whole 2D or 3D layer.
  if (BvCmpntMan* man = PaneManagerOfProject()) man->MarkLayerDirty(view.GetPanelKind());
}

// ---- toolbar and its commands --------------------------------------------------------------

void BvCmpntPanel::RebuildToolbar(bool is3D) {
  // The icons are made afresh and must be in place before PrepareView, which reads the collision
  // state from them.
  m_icons = BuildPanelIcons(is3D, CameraLocked());
  m_toolbar.SetButtons(PanelButtons(m_icons, is3D), m_icons);
  for (unsigned i = 0; i < 4; ++i) {
    PrepareView(i);
    if (m_views[i]) MarkLayerDirty(*m_views[i]);
  }
  // Comes last because the layout uses the toolbar's height, which may differ with the new
  // buttons.
  RecalcLayout();
}

void BvCmpntPanel::PrepareView(unsigned slot) {
  PaneView* view = GetView(slot);
  if (!view) return;
  view->SetPanelKind(m_views[0]->GetPanelKind());
  RedrawViews();
  // A rebuild drops the chosen tool in each view.
  view->SetToolMode(kToolInteract);
  // 3D: the collision setting (the record and "Pnl3DCollision", unless the
  // option is locked) follows the state of the hidden collision icon, which
  // every rebuild resets: 0.
  if (view->GetPanelKind() == 0) {
    const BvCmpntPanelIcon* collision = m_icons.Find(cmd::kPanelCollision);
    ChangeCollision(kPanel3D, collision ? collision->state : 0, theAppOptions);
    return;
  }
  BvCmpntGfxCtxt* context = view->GfxContext();
  if (!context) return;
  TryManagerLock lock;
  // In 2D the camera is turned back to the default orientation, undoing an earlier rotation.
  TurnCameraTo(*context, CQuaternion());
}

void BvCmpntPanel::OnToolCommand(int command) {
  PaneView* current = CurrentView();
  const int currentTool = current ? current->ToolMode() : kToolInteract;
  // Works out the new tool from the current view's; m_tools carries what must be remembered
  // between commands, such as the drag kind restored just below.
  const ToolChange change = ApplyToolCommand(command, CameraLocked(), currentTool, m_tools);
  if (change.resetHandleCursor) {
    for (auto& view : m_views)
      if (view) view->SetHandleCursor(m_tools.savedDragKind);
    RedrawViews();
  }
  for (auto& view : m_views)
    if (view) view->SetToolMode(view->GetPanelKind() == 0 ? change.tool : change.tool2D);
  RecalcLayout();
}

void BvCmpntPanel::OnUpdateToolCommand(bvui::CmdUI& ui) {
  PaneView* current = CurrentView();
  const auto checked =
      ToolCommandChecked(static_cast<int>(ui.ID()), CameraLocked(), current ? current->ToolMode() : kToolInteract);
  // Tests whether there is an answer at all, not whether it is true: an answer of false clears the
  // check, while no answer leaves the button as it is.
  if (checked) {
    ui.SetCheck(*checked ? 1 : 0);
    m_toolbar.SetChecked(static_cast<int>(ui.ID()), *checked);
  }
}

void BvCmpntPanel::OnPerspective() {
  if (CameraLocked() || !GetView(0) || GetView(0)->GetPanelKind() != 0) return;
  PaneView* view = CurrentView();
  BvCmpntGfxCtxt* context = view ? view->GfxContext() : nullptr;
  if (!context) return;
  const double before = context->perspective;
  // Switches between 0 and 1. SetViewSize is then called with the size unchanged, but only if the
  // value really moved, which 0.5 would not.
  context->perspective = 1.0 - before;
  if (context->perspective != before) context->SetViewSize(context->viewWidth, context->viewHeight);
  RedrawViews();
}

void BvCmpntPanel::OnUpdatePerspective(bvui::CmdUI& ui) {
  PaneView* view = CurrentView();
  const BvCmpntGfxCtxt* context = view ? view->GfxContext() : nullptr;
  // A locked camera or a view without a context shows the button unchecked.
  const bool checked = !CameraLocked() && context && context->perspective != 0;
  ui.SetCheck(checked ? 1 : 0);
  m_toolbar.SetChecked(cmd::kPanelPerspective, checked);
}

// ---- presets popup -------------------------------------------------------------------------

void BvCmpntPanel::OpenPresetsPopup() {
  if (CameraLocked()) return;
  // There is at most one popup per pane, so an open one is replaced.
  ClosePresetsPopup();
  auto popup = std::make_unique<CPresetViewsMenu>(*this, m_nCurrentView);
  // A top-level popup: its place is on the screen, under the toolbar and a
  // little left of the cursor.
  const POINT cursor = bvui::GetCursorPos();
  const int top = ClientToScreen(POINT{0, 0}).y + m_toolbar.FixedHeight();
  // With the cursor at 500 the popup starts at 468.
  const int left = cursor.x - 32;
  if (!popup->CreateEx(WS_POPUP, this,
                       RECT{left, top, left + CPresetViewsMenu::kWidth, top + CPresetViewsMenu::kHeight}))
    return;
  popup->ShowWindow(SW_SHOW);
  // Stored only once its window exists; on the failed path above, the object is simply freed.
  m_popup = std::move(popup);
}

// The object can outlast its window, so both are checked before it is handed out.
bvui::Window* BvCmpntPanel::PresetsPopup() const { return m_popup && m_popup->IsWindow() ? m_popup.get() : nullptr; }

void BvCmpntPanel::ClosePresetsPopup(bool fromPopup) {
  if (!m_popup) return;
  // Moved out of the member before the window is destroyed, so a nested call finds m_popup null
  // and returns at once.
  std::unique_ptr<bvui::Window> popup = std::move(m_popup);
  popup->DestroyWindow();
  // Closed by one of its own buttons, the popup is still handling that
  // message: it goes once the message is done.
  if (fromPopup) bvui::RunOnInterfaceThread([keep = std::shared_ptr<bvui::Window>(std::move(popup))] {});
}

// ---- the main frame's bar ------------------------------------------------------------------

std::unique_ptr<bvkit::DockingBar> MakePanelBar(bvdoc::MainPane pane) {
  if (pane == bvdoc::kPaneRecorder) return MakeScopeBar(pane);
  // Null tells the caller that the pane is of another sort.
  if (pane != bvdoc::kPane2D && pane != bvdoc::kPane3D) return nullptr;
  auto bar = std::make_unique<BvCmpntPanel>();
  // Set before the bar has a window, as FirstViewKind relies on it until WM_CREATE has made the
  // views.
  bar->SetIs3DPane(pane == bvdoc::kPane3D);
  return bar;
}

}  // namespace bvpnl
