/*
 * Fills the presets popup with buttons and turns what they send into camera changes of one view.
 * WM_CREATE builds the buttons, and their WM_COMMANDs reach OnCommand, which either works on the
 * view's graphics context itself (moves and undo, refused while the camera lock is set) or passes
 * a command on to the view's window (recall and store). Storing takes two steps: a right-click
 * records the preset in m_nStoreCommand, and the menu command that follows reads it from there.
 */
#include "panels/pane/presets.h"

#include "document/pellmarkdoc.h"
#include "graphics/view/viewcontext.h"
#include "panels/pane/cmpntpanel.h"
#include "panels/pane/panerules.h"
#include "ui/gdi/gdi.h"
#include "ui/language/library.h"
#include "ui/win/menu.h"
#include "uiseam/texts.h"

namespace bvpnl {

namespace {

// The header's kWidth and kHeight spell out the same numbers (7 * 28 + 8 and 2 * 28 + 12), so
// change them together.
constexpr int kButtonSide = 28, kMargin = 4;

}  // namespace

void TurnCameraTo(BvCmpntGfxCtxt& context, const CQuaternion& o) {
  context.CompleteTransition();
  CPoint3D d;
  o.RotateInverse(CPoint3D(0, 0, 1), d);
  // The eye goes in direction d from the target, as far from it as before.
  context.SetEye(context.destination.target + d, 0, true, true, nullptr);
  // Assigned after SetEye, so this is the orientation the transition begins with.
  CQuaternion turned = o;
  turned.Normalize();
  context.destination.orientation = turned;
  context.BeginTransition(true, true);
}

bool ApplyCameraMove(BvCmpntGfxCtxt& context, int type, const CQuaternion& placement) {
  context.PushCameraHistory();
  context.CompleteTransition();
  // The history entry is already pushed here, so an unknown type or an orientation already reached
  // still adds one.
  if (type < 0 || type >= kCameraMoveCount) return false;
  TryManagerLock lock;
  context.CompleteTransition();
  CQuaternion o;
  PresetTurn(type).Multiply(placement, o);
  if (o.NearlyEqual(context.GetOrientation())) return false;
  TurnCameraTo(context, o);
  return true;
}

CPresetViewsMenu::CPresetViewsMenu(BvCmpntPanel& pane, unsigned slot) : m_pPanel(pane), slot_(slot) {}

CPresetViewsMenu::~CPresetViewsMenu() = default;

void CPresetViewsMenu::OnCreate() {
  // A button that cannot be created is left out, so lookups by id must expect null.
  const auto add = [this](uint32_t id, int x, int y) {
    auto button = std::make_unique<bvui::ControlWindow>(bvsys::ResControlKind::kButton);
    if (!button->Create(this, RECT{x, y, x + kButtonSide, y + kButtonSide}, id)) return;
    // Each button shows its picture of the language library (the bitmap of
    // its control id); without one, its number.
    const bvui::gdi::Bitmap picture = bvui::gdi::LoadBitmap(id);
    if (!picture.IsNull()) {
      button->SetImage(picture);
    } else {
      // The fallback number counts from 1 within each group: the third camera move shows 3.
      button->SetText(std::to_wstring(id >= static_cast<uint32_t>(kPresetRecallFirst) ? id - kPresetRecallFirst + 1
                                                                                      : id - kCameraMoveFirst + 1));
    }
    if (const std::wstring tip = LoadStringText(id); !tip.empty()) button->SetTipText(tip);
    buttons_.push_back(std::move(button));
  };
  for (int i = 0; i < kCameraMoveCount; ++i) add(kCameraMoveFirst + i, kMargin + i * kButtonSide, kMargin);
  for (int i = 0; i < kPresetCount; ++i)
    add(kPresetRecallFirst + i, kMargin + i * kButtonSide, kMargin * 2 + kButtonSide);
  // Column 6 of the second row: x runs from 4 + 6 * 28 = 172 to 200, which leaves the 4 pixel
  // margin of the 204 wide popup.
  add(kCameraUndo, kMargin + 6 * kButtonSide, kMargin * 2 + kButtonSide);
}

bool CPresetViewsMenu::PickStoreTarget(POINT screen) {
  for (int i = 0; i < kPresetCount; ++i) {
    bvui::Window* button = GetDlgItem(kPresetRecallFirst + i);
    if (!button) continue;
    const RECT r = button->GetWindowRect();
    const POINT p = ScreenToClient(screen);
    // With a button from 4 to 32, x hits from 5 to 30. Only a hit changes m_nStoreCommand.
    if (p.x > r.left && p.x < r.right - 1 && p.y > r.top && p.y < r.bottom - 1) {
      m_nStoreCommand = kPresetStoreFirst + i;
      return true;
    }
  }
  return false;
}

void CPresetViewsMenu::OnCommand(uint32_t id) {
  PaneView* view = slot_ < 4 ? m_pPanel.GetView(slot_) : nullptr;
  const int command = static_cast<int>(id);
  const bool locked = bvdoc::Settings().lockCamera;
  if (command >= kCameraMoveFirst && command < kCameraMoveFirst + kCameraMoveCount) {
    if (!locked && view)
      if (BvCmpntGfxCtxt* context = view->GfxContext()) {
        ApplyCameraMove(*context, command - kCameraMoveFirst, view->PlacementOrientation());
        m_pPanel.RedrawViews();
      }
  } else if (command >= kPresetRecallFirst && command < kCameraUndo) {
    // The lock is not tested here; the id goes to the view's window unchanged.
    if (view) view->ViewWindow().SendMessage(WM_COMMAND, id);
  } else if (command == kCameraUndo) {
    if (!locked && view)
      if (BvCmpntGfxCtxt* context = view->GfxContext()) {
        context->UndoCamera();
        m_pPanel.RedrawViews();
      }
  } else if (command == kPresetStoreMenuCommand) {
    if (view && m_nStoreCommand) view->ViewWindow().SendMessage(WM_COMMAND, static_cast<uint32_t>(m_nStoreCommand));
  } else {
    // An unknown id leaves the popup open.
    return;
  }
  // Kept last, so no member is used once the popup has been told to close.
  m_pPanel.ClosePresetsPopup(true);
}

LRESULT CPresetViewsMenu::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      OnCreate();
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wparam));
      return 0;
    case WM_CONTEXTMENU: {
      if (!PickStoreTarget(bvui::GetCursorPos())) return 0;
      bvui::Menu menu;
      if (!bvui::LoadMenu(kPresetStoreMenu, menu) || !menu.GetSubMenu(0)) return 0;
      // Store and recall ids run in the same preset order, so the offset from one base finds the
      // button in the other: 21208 is preset 1.
      bvui::Window* button = GetDlgItem(m_nStoreCommand - kPresetStoreFirst + kPresetRecallFirst);
      const RECT r = button ? button->GetWindowRect() : RECT{};
      const POINT at = ClientToScreen(POINT{r.right, r.top - 3});
      bvui::TrackPopupMenu(*menu.GetSubMenu(0), 0, at.x, at.y, *this);
      return 0;
    }
    default:
      return bvui::Window::WindowProc(msg, wparam, lparam);
  }
}

}  // namespace bvpnl
