/*
 * Hosts template dialogs in docking bars and keeps controls' enabled states in line with command
 * handlers. In CPaneDlgWrapper, CreatePane makes the bar, turns a record into a child page and
 * stores a copy in `registries_`; the size, focus, enable and command handlers then work from that
 * list. In BVPaneDialog, showing the pane starts a timer, and each tick passes through
 * OnUpdateCmdUI to UpdateDialogControls. That function asks a target window about each child's
 * control id and enables or disables the child by the answer.
 */
#include "controls/panedlg.h"

#include <algorithm>

#include "ui/gdi/gdi.h"
#include "ui/language/library.h"
#include "ui/win/childdialog.h"

namespace bvctl {

namespace {

// Clipping children keeps the background fill in OnPaint from drawing over the hosted dialogs.
constexpr uint32_t kPaneStyles = WS_CHILD | WS_VISIBLE | 0x04000000u /* clip siblings */ | 0x02000000u /* clip children */;

// Makes `dialog` a page of `host` from template `templateId`: a dialog made
// for another template takes this one's.
bool MakePage(bvui::Dialog& dialog, int templateId, bvui::Window& host) {
  // The template has to be exchanged before CreateChild builds the window from it. If it can't be
  // loaded, the dialog keeps its old one and no window is made.
  if (static_cast<uint32_t>(templateId) != dialog.TemplateId()) {
    const bvsys::ResDialog* t = bvui::LoadDialogTemplate(static_cast<uint32_t>(templateId));
    if (!t) return false;
    dialog.SetTemplate(*t);
  }
  return dialog.CreateChild(host);
}

}  // namespace

// ---- CPaneDlgWrapper -------------------------------------------------------------------------

BV_BEGIN_MESSAGE_MAP(CPaneDlgWrapper, bvkit::DockingBar)
  map.On(WM_SIZE, &CPaneDlgWrapper::OnSize);
  map.On(WM_PAINT, &CPaneDlgWrapper::OnPaint);
  map.On(WM_SETFOCUS, &CPaneDlgWrapper::OnSetFocus);
  map.On(WM_ACTIVATE, &CPaneDlgWrapper::OnActivate);
  map.On(WM_ENABLE, &CPaneDlgWrapper::OnEnable);
BV_END_MESSAGE_MAP()

CPaneDlgWrapper::CPaneDlgWrapper() = default;

CPaneDlgWrapper::~CPaneDlgWrapper() { DeleteDialogs(); }

// Deletes every registered dialog, whoever allocated it, so one passed in must come from new, be
// registered once, and not be deleted by its caller.
void CPaneDlgWrapper::DeleteDialogs() {
  for (Registry& record : registries_) {
    delete record.dialog;
    // Handlers that run while later dialogs are being deleted skip null entries, so they don't
    // reach one that is already gone.
    record.dialog = nullptr;
  }
  registries_.clear();
}

bool CPaneDlgWrapper::CreatePane(const wchar_t* caption, bvkit::DockingFrame& frame, uint32_t id, uint32_t style,
                                 const RECT& rect, int templateId, bvui::Dialog* dialog) {
  // Only the template and dialog are filled in, so the placement stays at its default of the whole
  // client area. A page the pane makes itself shows up in Registries, not in the pending record.
  pending_.templateId = templateId;
  pending_.dialog = dialog;
  return CreatePane(caption, frame, id, style, rect, pending_);
}

bool CPaneDlgWrapper::CreatePane(const wchar_t* caption, bvkit::DockingFrame& frame, uint32_t id, uint32_t style,
                                 const RECT& rect, const Registry& record) {
  // A pane that exists already takes one more dialog.
  if (!IsWindow()) {
    // The bar is made hidden whatever `style` says, and ShowBar at the end brings it up once its
    // dialog is in place.
    ModifyStyle(0, (style | kPaneStyles) & ~WS_VISIBLE);
    if (!CreateBar(frame, caption ? caption : L"", id, &rect)) return false;
    const RECT window = GetWindowRect();
    anchors_.SetReference(RECT{0, 0, window.Width(), window.Height()});
  }
  const RECT client = GetClientRect();
  if (record.templateId != 0) {
    bvui::Dialog* dialog = record.dialog;
    bool made = false;
    if (!dialog) {
      dialog = new bvui::CChildDialog(static_cast<uint32_t>(std::max(record.templateId, 0)));
      made = true;
    }
    if (!MakePage(*dialog, record.templateId, *this)) {
      // A page the pane made goes again; one passed in stays its owner's.
      if (made) delete dialog;
    } else {
      // The title can be read now because the page's window exists. This also applies when a
      // dialog is added to an existing pane, so a null caption then renames the pane.
      if (!caption) {
        const std::wstring title = dialog->GetWindowText();
        SetWindowText(title);
        SetBarTitle(title);
      }
      const int w = client.Width(), h = client.Height();
      const RECT& p = record.placement;
      // Percentages become pixels of the present client area: in 300 x 200, a placement of 0, 50,
      // 100, 100 gives 0, 100, 300, 200. A later WM_SIZE lays the dialog out by the rules in
      // OnSize instead.
      const RECT place{w * p.left / 100, h * p.top / 100, w * p.right / 100, h * p.bottom / 100};
      anchors_.Remember(dialog->GetSafeHwnd(), place);
      dialog->MoveWindow(place);
      // The caller's record is const, so the dialog pointer goes into a copy, and that copy makes
      // the pane its owner.
      Registry kept = record;
      kept.dialog = dialog;
      registries_.push_back(kept);
    }
  }
  // The style counts on later calls too: adding a dialog without WS_VISIBLE hides a pane that was
  // showing.
  if (style & WS_VISIBLE) {
    ShowBar(true, false);
  } else {
    HidePane();
  }
  // Also reached when the page could not be made, so a caller who needs the dialog has to check
  // GetFirstDialog or Registries.
  return true;
}

void CPaneDlgWrapper::ClosePane(bool deleteSelf) {
  if (IsWindow()) {
    // The kit has no sliding auto-hide; a bar in that mode would leave it
    // first.
    HidePane();
  }
  // Must stay the last statement, since no member may be touched after it.
  if (deleteSelf) delete this;
}

bool CPaneDlgWrapper::IsPaneVisible() const { return IsWindow() && IsWindowVisible(); }

void CPaneDlgWrapper::HidePane() { ShowBar(false, false); }

bvui::Dialog* CPaneDlgWrapper::GetFirstDialog() const {
  return registries_.empty() ? nullptr : registries_.front().dialog;
}

// Width and height are taken separately and may come from different dialogs: 300 x 100 and 200 x
// 250 give 300 x 250.
SIZE CPaneDlgWrapper::GetMaxDialogSize() const {
  SIZE most{0, 0};
  for (const Registry& record : registries_) {
    if (!record.dialog) continue;
    const RECT r = record.dialog->GetWindowRect();
    most.cx = std::max<int>(most.cx, r.Width());
    most.cy = std::max<int>(most.cy, r.Height());
  }
  return most;
}

void CPaneDlgWrapper::LayoutSplitDialog(bvui::Dialog* dialog, int templateId, int, int cx, int cy) {
  if (!dialog || !dialog->IsWindow()) return;
  // The right page takes the odd pixel: for a width of 401 the left spans 0 to 200 and the right
  // 200 to 401.
  const int half = cx / 2;
  switch (templateId) {
    case kSplitHeader:
      dialog->MoveWindow({0, 0, cx, kSplitHeaderHeight}, false);
      break;
    case kSplitLeft:
      dialog->MoveWindow({0, kSplitHeaderHeight, half, cy}, false);
      break;
    case kSplitRight:
      dialog->MoveWindow({half, kSplitHeaderHeight, cx, cy}, false);
      break;
    default:
      break;
  }
  dialog->Invalidate();
}

bool CPaneDlgWrapper::OnCmdMsg(uint32_t id, int code, bvui::CmdUI* ui) {
  if (bvkit::DockingBar::OnCmdMsg(id, code, ui)) return true;
  // These are the standard OK and Cancel ids. The pages pass them up to this pane, so sending them
  // down again would return them to where they came from.
  if (id == 1 || id == 2) return false;
  // The first dialog that handles the command ends the search, so registration order decides when
  // two could.
  for (const Registry& record : registries_)
    if (record.dialog && record.dialog->IsWindow() && record.dialog->OnCmdMsg(id, code, ui)) return true;
  return false;
}

LRESULT CPaneDlgWrapper::OnSize(WPARAM type, LPARAM size) {
  const int cx = LOWORD(static_cast<uintptr_t>(size)), cy = HIWORD(static_cast<uintptr_t>(size));
  // The layout depends on the pane's control id, so the id given to CreatePane picks it. In the
  // split pane, a dialog of any other template keeps its place.
  const bool split = GetDlgCtrlID() == kSplitPaneId;
  for (const Registry& record : registries_) {
    if (!record.dialog || !record.dialog->IsWindow()) continue;
    if (split) {
      LayoutSplitDialog(record.dialog, record.templateId, static_cast<int>(type), cx, cy);
    } else {
      record.dialog->MoveWindow({0, 0, cx, cy}, false);
    }
  }
  return 0;
}

LRESULT CPaneDlgWrapper::OnPaint(WPARAM, LPARAM) {
  if (!ActivePainter()) return 0;
  bvui::gdi::PaintDC dc(*this);
  dc.FillSolidRect(GetClientRect(), dc.GetBkColor());
  return 0;
}

LRESULT CPaneDlgWrapper::OnSetFocus(WPARAM, LPARAM) {
  if (bvui::Dialog* first = GetFirstDialog(); first && first->IsWindow()) first->SetFocus();
  return 0;
}

LRESULT CPaneDlgWrapper::OnActivate(WPARAM state, LPARAM) {
  // The low word holds the activation state; the high word tells whether the window is minimized,
  // so it is masked off.
  if (LOWORD(state) != WA_INACTIVE)
    if (bvui::Dialog* first = GetFirstDialog(); first && first->IsWindow()) first->SetFocus();
  return 0;
}

// Disabling a parent window blocks input to its children but leaves their own enabled state alone,
// so it is passed on to each dialog here.
LRESULT CPaneDlgWrapper::OnEnable(WPARAM enable, LPARAM) {
  for (const Registry& record : registries_)
    if (record.dialog && record.dialog->IsWindow()) record.dialog->EnableWindow(enable != 0);
  return 0;
}

// ---- BVPaneDialog ----------------------------------------------------------------------------

BV_BEGIN_MESSAGE_MAP(BVPaneDialog, bvkit::DockingBar)
  map.On(WM_TIMER, &BVPaneDialog::OnTimer);
  map.On(WM_SHOWWINDOW, &BVPaneDialog::OnShowWindow);
BV_END_MESSAGE_MAP()

BVPaneDialog::BVPaneDialog() = default;
BVPaneDialog::~BVPaneDialog() = default;

bool BVPaneDialog::Create(bvkit::DockingFrame& frame, const wchar_t* caption, uint32_t style, uint32_t id) {
  // Unlike CPaneDlgWrapper::CreatePane, a second call on an existing pane is refused.
  if (IsWindow()) return false;
  const RECT size{0, 0, 200, 200};
  ModifyStyle(0, style & ~WS_VISIBLE);
  if (!CreateBar(frame, caption ? caption : L"", id, &size)) return false;
  // Set before ShowBar, because showing the pane can run OnShowWindow, which needs the frame to
  // find its update target.
  frame_ = &frame;
  if (style & WS_VISIBLE) ShowBar(true, false);
  // The pane may already be on screen when its controls get their values. If OnInitPane fails, the
  // result is false but the window remains.
  return OnInitPane();
}

bool BVPaneDialog::Create(bvkit::DockingFrame& frame, uint32_t, uint32_t style, uint32_t id) {
  return Create(frame, L"SSS", style, id);
}

bool BVPaneDialog::OnInitPane() { return UpdateData(false); }

bool BVPaneDialog::UpdateData(bool save) {
  DoDataExchange(save);
  return true;
}

void BVPaneDialog::DoDataExchange(bool) {}

void BVPaneDialog::OnUpdateCmdUI(bvui::Window* target, bool disableIfNoHandler) {
  UpdateDialogControls(*this, target, disableIfNoHandler);
}

LRESULT BVPaneDialog::OnShowWindow(WPARAM shown, LPARAM) {
  // While shown the pane keeps its controls' states up to date.
  if (shown) {
    SetTimer(kUpdateTimer, kUpdatePeriodMs);
    // Updates at once, so the controls don't show stale states until the first timer tick.
    OnUpdateCmdUI(frame_ ? frame_->Owner() : nullptr, true);
  } else {
    KillTimer(kUpdateTimer);
  }
  return 0;
}

LRESULT BVPaneDialog::OnTimer(WPARAM id, LPARAM) {
  // A pane can be invisible because a window above it is hidden, without being told by
  // WM_SHOWWINDOW, so visibility is tested on each tick.
  if (id == kUpdateTimer && IsWindowVisible()) OnUpdateCmdUI(frame_ ? frame_->Owner() : nullptr, true);
  return 0;
}

// ---- UpdateDialogControls --------------------------------------------------------------------

void UpdateDialogControls(bvui::Window& owner, bvui::Window* target, bool disableIfNoHandler) {
  // Without a target nothing is changed, not even buttons that would be disabled for lack of a
  // handler.
  if (!target || !target->IsWindow()) return;
  for (bvui::Window* child : owner.GetChildWindows()) {
    const uint32_t id = child->GetDlgCtrlID();
    if (id == 0 || id == IDC_STATIC) continue;
    bvui::CmdUI ui(id);
    if (target->OnCmdMsg(id, 0, &ui)) {
      // If the command was taken but no state was set on `ui`, the control is enabled.
      child->EnableWindow(!ui.Handled() || ui.Enabled());
      continue;
    }
    // The cast gives null for children that are not ControlWindow objects, so those keep their
    // state when no handler is found.
    const auto* control = dynamic_cast<const bvui::ControlWindow*>(child);
    const bool button = control && (control->Kind() == bvsys::ResControlKind::kButton ||
                                    control->Kind() == bvsys::ResControlKind::kDefaultButton);
    if (disableIfNoHandler && button) child->EnableWindow(false);
  }
}

}  // namespace bvctl
