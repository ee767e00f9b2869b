/*
 * Carries a changed panel setting from a view to the places that hold it. A view method passes its
 * own panel kind to a Change function, which alters the shared record through UpdatePanelSettings
 * and then sets the option of that kind, where there is one. A true result leads to
 * RedrawAfterSetting, which redraws through the panel and asks for a frame. The detail level and
 * the camera placement take paths of their own, because they also need the manager's locks or the
 * view's state lock.
 */
#include "panels/view/viewsetters.h"

#include <charconv>

#include "base/lock/timedlock.h"
#include "components/graphics/mangfx.h"
#include "components/manager/cmpntman.h"
#include "graphics/view/viewcontext.h"
#include "panels/view/panelimage.h"
#include "panels/view/viewsettings.h"
#include "settings/options/appoptions.h"

namespace bvpnl {

namespace {

bool Is2D(int32_t kind) { return kind == kPanel2D; }

// The option of the kind's pair.
template <class T>
T& Pick(int32_t kind, T& option2D, T& option3D) {
  // Returns a reference, so that Set on the result changes the option itself and not a copy. Both
  // options of a pair must have the same type.
  return Is2D(kind) ? option2D : option3D;
}

// Flags count by their lowest byte alone: 256 gives 0 and so reads as off, while -1 gives 255 and
// reads as on.
int32_t LowByte(int32_t value) { return value & 0xFF; }

// Six significant digits: 10.0 gives "10" and 1234567.0 gives "1.23457e+06".
std::string ShortestGeneral(double value) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  // to_chars writes no terminating zero, so the end of the text has to come from result.ptr.
  return std::string(buf, result.ptr);
}

}  // namespace

// The value goes into both places whole, with no mask or range check, unlike the flags below that
// keep one byte.
bool ChangeShadows(int32_t kind, int32_t value, AppOptions& o) {
  UpdatePanelSettings(kind, [&](PanelSettings& s) { s.shadows = value; });
  Pick(kind, o.Pnl2DShadows, o.Pnl3DShadows).Set(value);
  return true;
}

bool ChangeLighting(int32_t kind, int32_t value, AppOptions& o) {
  UpdatePanelSettings(kind, [&](PanelSettings& s) { s.lighting = value; });
  Pick(kind, o.Pnl2DLighting, o.Pnl3DLighting).Set(value);
  return true;
}

// Takes the finished brightness, not a slider position: position 3 must first become 3 * 256 / 10
// = 76 through BrightnessOfSlider.
bool ChangeBrightness(int32_t kind, int32_t value, AppOptions& o) {
  UpdatePanelSettings(kind, [&](PanelSettings& s) { s.brightness = value; });
  Pick(kind, o.Pnl2DBrightness, o.Pnl3DBrightness).Set(value);
  return true;
}

bool ChangeAliasing(int32_t kind, int32_t value, AppOptions& o) {
  UpdatePanelSettings(kind, [&](PanelSettings& s) { s.antiAliasing = LowByte(value) != 0; });
  // The option gets the byte, not the bool: 2 is stored as 2, and loading turns it into true again
  // by comparing with 0.
  Pick(kind, o.Pnl2DAliasing, o.Pnl3DAliasing).Set(LowByte(value));
  return true;
}

bool ChangeWireframe(int32_t kind, int32_t value, AppOptions& o) {
  UpdatePanelSettings(kind, [&](PanelSettings& s) { s.wireframe = LowByte(value) != 0; });
  Pick(kind, o.Pnl2DWireframe, o.Pnl3DWireframe).Set(LowByte(value));
  return true;
}

bool ChangeRuler(int32_t kind, int32_t value, AppOptions& o) {
  if (!Is2D(kind)) return true;
  UpdatePanelSettings(kPanel2D, [&](PanelSettings& s) { s.ruler = LowByte(value) != 0; });
  o.Pnl2DRuler.Set(LowByte(value));
  return true;
}

bool ChangeGridColours(int32_t kind, uint32_t axis, uint32_t minor, uint32_t major, AppOptions& o) {
  UpdatePanelSettings(kind, [&](PanelSettings& s) {
    s.gridAxisColour = axis;
    s.gridMinorColour = minor;
    s.gridMajorColour = major;
  });
  // The cast keeps the bits of the colour: 0xFFFFFFFF is stored as -1, and the cast back on
  // loading restores it.
  Pick(kind, o.Pnl2DGridAxisCol, o.Pnl3DGridAxisCol).Set(static_cast<int32_t>(axis));
  Pick(kind, o.Pnl2DGridMinCol, o.Pnl3DGridMinCol).Set(static_cast<int32_t>(minor));
  Pick(kind, o.Pnl2DGridMajCol, o.Pnl3DGridMajCol).Set(static_cast<int32_t>(major));
  return true;
}

// Returns false, so SetLocks changes the record and both options without asking for a redraw.
bool ChangeLocks(int32_t kind, int32_t gridLock, int32_t objectLock, AppOptions& o) {
  UpdatePanelSettings(kind, [&](PanelSettings& s) {
    s.gridLock = LowByte(gridLock) != 0;
    s.objectLock = LowByte(objectLock) != 0;
  });
  Pick(kind, o.Pnl2DGridLock, o.Pnl3DGridLock).Set(LowByte(gridLock));
  Pick(kind, o.Pnl2DObjLock, o.Pnl3DObjLock).Set(LowByte(objectLock));
  return false;
}

bool ChangeGridSubdivisions(int32_t kind, int32_t value, AppOptions& o) {
  // The raised value goes to the record and the option alike, so 0 or -5 is kept as 1 in both.
  const int32_t n = value < 1 ? 1 : value;
  UpdatePanelSettings(kind, [&](PanelSettings& s) { s.gridSubdivisions = n; });
  Pick(kind, o.Pnl2DGridSubs, o.Pnl3DGridSubs).Set(n);
  return true;
}

bool ChangeCollision(int32_t kind, int32_t value, AppOptions& o) {
  UpdatePanelSettings(kind, [&](PanelSettings& s) { s.collision = value; });
  Pick(kind, o.Pnl2DCollision, o.Pnl3DCollision).Set(value);
  return false;
}

std::wstring GridAreaText(double x, double y, double z) {
  const std::string text = ShortestGeneral(x) + "," + ShortestGeneral(y) + "," + ShortestGeneral(z);
  // Widening char by char is enough, as digits, signs, points, commas and exponents are all ASCII;
  // an infinity or NaN gives ASCII letters too.
  return std::wstring(text.begin(), text.end());
}

// The record keeps the full doubles while the option keeps six digits, so 1234567 comes back as
// 1234570 when the options are next loaded.
bool ChangeGridArea(int32_t kind, double x, double y, double z, AppOptions& o) {
  UpdatePanelSettings(kind, [&](PanelSettings& s) { s.gridArea = CPoint3D(x, y, z); });
  Pick(kind, o.Pnl2DGridArea, o.Pnl3DGridArea).Set(GridAreaText(x, y, z));
  return true;
}

// No option takes the size: it lives in the record alone, and loading the 3D options starts it at
// 0 again.
bool ChangeTableSize(int32_t kind, double size) {
  if (Is2D(kind)) return false;
  UpdatePanelSettings(kPanel3D, [&](PanelSettings& s) { s.tableSize = size; });
  return true;
}

bool ChangeTableLock(int32_t kind, int32_t value, AppOptions& o) {
  if (Is2D(kind)) return false;
  UpdatePanelSettings(kPanel3D, [&](PanelSettings& s) { s.tableLock = value; });
  o.Pnl3DTableLock.Set(value);
  // The lock is stored, but no redraw follows for either kind.
  return false;
}

bool ChangeTable(int32_t kind, int32_t style, uint32_t colour, const std::wstring& image, AppOptions& o) {
  if (Is2D(kind)) return false;
  UpdatePanelSettings(kPanel3D, [&](PanelSettings& s) {
    s.tableStyle = style;
    s.tableColour = colour;
    s.tableImage = image;
  });
  o.Pnl3DTableGfx.Set(style);
  o.Pnl3DTableCol.Set(static_cast<int32_t>(colour));
  o.Pnl3DTableImg.Set(image);
  return true;
}

bool ChangeBackground(int32_t kind, int32_t style, uint32_t colour, const std::wstring& image, AppOptions& o) {
  UpdatePanelSettings(kind, [&](PanelSettings& s) {
    s.backgroundStyle = style;
    s.backgroundColour = colour;
    s.backgroundImage = image;
  });
  Pick(kind, o.Pnl2DBackGfx, o.Pnl3DBackGfx).Set(style);
  Pick(kind, o.Pnl2DBackCol, o.Pnl3DBackCol).Set(static_cast<int32_t>(colour));
  Pick(kind, o.Pnl2DBackImg, o.Pnl3DBackImg).Set(image);
  return true;
}

void ChangeDetail(int32_t detail, AppOptions& o) {
  SetDetailLevel(detail);
  o.PnlDetail.Set(detail);
}

}  // namespace bvpnl

// ---------------------------------------------------------------------------
// The panel view's setters: the kind is the view's.

void BvCmpntPanelImage::RedrawAfterSetting() {
  // A view may have no panel; it then still asks for its own frame.
  if (m_pPanel != nullptr) m_pPanel->RedrawViews();
  AskForFrame();
}

// Makes a view method from each Change function that takes a kind, one int32_t and the options.
// Setters with other parameters are written out below.
#define BV_VIEW_SETTER(Name, Change)                                            \
  void BvCmpntPanelImage::Name(int32_t value) {                                 \
    if (bvpnl::Change(GetPanelKind(), value, theAppOptions)) RedrawAfterSetting(); \
  }
BV_VIEW_SETTER(SetShadows, ChangeShadows)
BV_VIEW_SETTER(SetLighting, ChangeLighting)
BV_VIEW_SETTER(SetBrightness, ChangeBrightness)
BV_VIEW_SETTER(SetAliasing, ChangeAliasing)
BV_VIEW_SETTER(SetWireframe, ChangeWireframe)
BV_VIEW_SETTER(SetRuler, ChangeRuler)
BV_VIEW_SETTER(SetGridSubdivisions, ChangeGridSubdivisions)
BV_VIEW_SETTER(SetCollision, ChangeCollision)
BV_VIEW_SETTER(SetTableLock, ChangeTableLock)
#undef BV_VIEW_SETTER

void BvCmpntPanelImage::SetGrid(bool shown, uint32_t axis, uint32_t minor, uint32_t major) {
  // The flag belongs to this view, the colours to all views of the kind. It is stored first so
  // that it is already in place when the redraw is asked for, and since ChangeGridColours returns
  // true, a change of the flag alone is redrawn too.
  m_bShowGrid.store(shown);
  if (bvpnl::ChangeGridColours(GetPanelKind(), axis, minor, major, theAppOptions)) RedrawAfterSetting();
}

void BvCmpntPanelImage::SetLocks(int32_t gridLock, int32_t objectLock) {
  if (bvpnl::ChangeLocks(GetPanelKind(), gridLock, objectLock, theAppOptions)) RedrawAfterSetting();
}

void BvCmpntPanelImage::SetGridArea(double x, double y, double z) {
  if (bvpnl::ChangeGridArea(GetPanelKind(), x, y, z, theAppOptions)) RedrawAfterSetting();
}

void BvCmpntPanelImage::SetTableSize(double size) {
  if (bvpnl::ChangeTableSize(GetPanelKind(), size)) RedrawAfterSetting();
}

void BvCmpntPanelImage::SetTable(int32_t style, uint32_t colour, const std::wstring& image) {
  if (bvpnl::ChangeTable(GetPanelKind(), style, colour, image, theAppOptions)) RedrawAfterSetting();
}

void BvCmpntPanelImage::SetBackground(int32_t style, uint32_t colour, const std::wstring& image) {
  // The drawing skips rebuilding the background while the flag is set; the
  // next frame after it rebuilds it from the new record.
  m_bLoadingSettings.store(true);
  // The result is not tested, as it is true for both kinds.
  bvpnl::ChangeBackground(GetPanelKind(), style, colour, image, theAppOptions);
  RedrawAfterSetting();
  // Invalidation comes before the flag is cleared, so the first frame allowed to rebuild the
  // background already finds the renderer invalidated.
  renderer_.Invalidate();
  m_bLoadingSettings.store(false);
  // A second request is needed: a frame drawn for the first one may have run while the flag was
  // set and so have skipped the background.
  AskForFrame();
}

// Without a manager there are no components to rebuild, so the record and the option are all that
// change.
void BvCmpntPanelImage::SetDetail(int32_t detail) {
  if (manager_ == nullptr) {
    bvpnl::ChangeDetail(detail, theAppOptions);
    return;
  }
  {
    // The inner block releases the manager lock before the redraw is requested.
    ScopedLock hold(manager_->ManagerLock());
    bvpnl::ChangeDetail(detail, theAppOptions);
  }
  // The manager rebuilds every component at the new detail.
  manager_->Gfx().RequestRedraw(true);
}

// Puts the camera placement back to its defaults, with only the active flag chosen by the caller.
// The 2D panel is left alone.
void BvCmpntPanelImage::ResetPlacement(bool active) {
  if (GetPanelKind() == bvpnl::kPanel2D) return;
  if (m_pCtxt != nullptr && manager_ != nullptr) {
    // The camera is pushed to the history before the placement is replaced. The task lock ends
    // with this block, so it is not held together with stateLock_.
    ScopedLock task(manager_->TaskLock());
    m_pCtxt->PushCameraHistory();
  }
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    m_placement = bvpnl::Placement();
    m_placement.active = active;
  }
  // Called after stateLock_ is released, so a redraw that reads the placement does not wait on
  // this thread.
  RedrawAfterSetting();
}

// Answers false for a 2D panel or a view without a context, whatever m_placement holds.
bool BvCmpntPanelImage::IsPlacementActive() const {
  if (GetPanelKind() == bvpnl::kPanel2D || m_pCtxt == nullptr) return false;
  std::lock_guard<std::mutex> hold(stateLock_);
  return m_placement.active;
}
