/*
 * Holds the settings records of both panel kinds, the detail level and the camera keys in one
 * process-wide object behind one mutex. Its values start as the built-in defaults, and
 * LoadPanelSettingsOnce replaces them with the options. The getters hand out copies and the
 * setters replace whole values, so no reference to the shared state leaves the lock.
 */
#include "panels/view/viewsettings.h"

#include <cmath>
#include <mutex>

#include "settings/options/appoptions.h"

namespace bvpnl {

namespace {

// Usable before loading: a getter called early sees the defaults given here. The mutex guards
// every other field, including loaded.
struct Records {
  std::mutex lock;
  bool loaded = false;
  PanelSettings panel3d = DefaultSettings(kPanel3D);
  PanelSettings panel2d = DefaultSettings(kPanel2D);
  int32_t detail = 3;
  CameraKeyTable keys = DefaultCameraKeys();
};

// The static is built on the first call, which C++ makes thread-safe, so the records don't depend
// on the order in which global objects are built.
Records& TheRecords() {
  static Records records;
  return records;
}

// Reads back the "x,y,z" text that GridAreaText writes into the option.
CPoint3D ParseArea(const std::wstring& text) {
  CPoint3D p;
  p.Parse(text);
  return p;
}

// The records as the options give them (each option reads the profile on
// its first use).
PanelSettings Read3D(AppOptions& o) {
  // Starting from the defaults gives a value to the field not read below: ruler stays false for
  // the 3D panel.
  PanelSettings s = DefaultSettings(kPanel3D);
  s.gridArea = ParseArea(o.Pnl3DGridArea.Get());
  s.gridLock = o.Pnl3DGridLock.Get() != 0;
  s.objectLock = o.Pnl3DObjLock.Get() != 0;
  s.tableLock = o.Pnl3DTableLock.Get();
  // No option supplies the table size, so each load starts it at 0.
  s.tableSize = 0;
  s.gridSubdivisions = o.Pnl3DGridSubs.Get();
  s.backgroundStyle = o.Pnl3DBackGfx.Get();
  s.tableStyle = o.Pnl3DTableGfx.Get();
  s.wireframe = o.Pnl3DWireframe.Get() != 0;
  s.backgroundImage = o.Pnl3DBackImg.Get();
  s.tableImage = o.Pnl3DTableImg.Get();
  s.backgroundColour = static_cast<uint32_t>(o.Pnl3DBackCol.Get());
  s.tableColour = static_cast<uint32_t>(o.Pnl3DTableCol.Get());
  s.gridAxisColour = static_cast<uint32_t>(o.Pnl3DGridAxisCol.Get());
  s.gridMinorColour = static_cast<uint32_t>(o.Pnl3DGridMinCol.Get());
  s.gridMajorColour = static_cast<uint32_t>(o.Pnl3DGridMajCol.Get());
  s.shadows = o.Pnl3DShadows.Get();
  s.lighting = o.Pnl3DLighting.Get();
  s.brightness = o.Pnl3DBrightness.Get();
  s.collision = o.Pnl3DCollision.Get();
  s.antiAliasing = o.Pnl3DAliasing.Get() != 0;
  return s;
}

// The table fields are not read here and keep the 2D defaults: lock 2, size 100 and kNoColour as
// the colour.
PanelSettings Read2D(AppOptions& o) {
  PanelSettings s = DefaultSettings(kPanel2D);
  s.gridArea = ParseArea(o.Pnl2DGridArea.Get());
  s.gridLock = o.Pnl2DGridLock.Get() != 0;
  s.objectLock = o.Pnl2DObjLock.Get() != 0;
  s.gridSubdivisions = o.Pnl2DGridSubs.Get();
  s.backgroundStyle = o.Pnl2DBackGfx.Get();
  s.wireframe = o.Pnl2DWireframe.Get() != 0;
  s.backgroundImage = o.Pnl2DBackImg.Get();
  s.backgroundColour = static_cast<uint32_t>(o.Pnl2DBackCol.Get());
  s.gridAxisColour = static_cast<uint32_t>(o.Pnl2DGridAxisCol.Get());
  s.gridMinorColour = static_cast<uint32_t>(o.Pnl2DGridMinCol.Get());
  s.gridMajorColour = static_cast<uint32_t>(o.Pnl2DGridMajCol.Get());
  s.shadows = o.Pnl2DShadows.Get();
  s.lighting = o.Pnl2DLighting.Get();
  s.brightness = o.Pnl2DBrightness.Get();
  s.ruler = o.Pnl2DRuler.Get() != 0;
  s.collision = o.Pnl2DCollision.Get();
  s.antiAliasing = o.Pnl2DAliasing.Get() != 0;
  return s;
}

}  // namespace

// Only the 2D kind overrides the initialisers of PanelSettings; any other kind gets them
// unchanged, which makes them the 3D defaults.
PanelSettings DefaultSettings(int32_t kind) {
  PanelSettings s;
  if (kind == kPanel2D) {
    s.tableLock = 2;
    s.tableSize = 100;
    s.backgroundColour = 0x6F452F;
    s.tableColour = kNoColour;
    s.gridAxisColour = 0x3C3C3C;
    s.gridMinorColour = 0x8D8D8D;
    s.gridMajorColour = 0x5A5A5A;
    s.ruler = true;
    s.collision = 3;
  }
  return s;
}

CameraKeyTable DefaultCameraKeys() {
  // Two components of sqrt(0.5) have squares that add up to 1, which keeps the quaternions of the
  // quarter turns at unit length.
  const double h = std::sqrt(0.5);
  // Three coordinates of about 173.2 give a distance of sqrt(3 * 173.2^2) = 300, the same as the
  // straight views.
  const double d = 300.0 / std::sqrt(3.0);
  CameraKeyTable keys;
  keys[0] = {CQuaternion(0, 0, 0, 1), CPoint3D(0, 0, 300), CPoint3D()};
  keys[1] = {CQuaternion(0, 1, 0, 0), CPoint3D(0, 0, -300), CPoint3D()};
  keys[2] = {CQuaternion(-h, 0, 0, h), CPoint3D(0, -300, 0), CPoint3D()};
  keys[3] = {CQuaternion(0, h, h, 0), CPoint3D(0, 300, 0), CPoint3D()};
  keys[4] = {CQuaternion(-0.5, 0.5, 0.5, 0.5), CPoint3D(-300, 0, 0), CPoint3D()};
  keys[5] = {CQuaternion(-0.5, -0.5, -0.5, 0.5), CPoint3D(300, 0, 0), CPoint3D()};
  keys[6] = {CQuaternion(-0.4247082003, 0.1759198966, 0.3398511430, 0.8204732386), CPoint3D(-d, -d, d), CPoint3D()};
  return keys;
}

// The lock is held while the options are read, so a second caller waits and then returns false
// with the records complete. The mutex is not recursive: reading an option must not call back into
// the functions here. Whatever was put in the records before the first load is overwritten.
bool LoadPanelSettingsOnce() {
  Records& r = TheRecords();
  std::lock_guard<std::mutex> hold(r.lock);
  if (r.loaded) return false;
  r.panel3d = Read3D(theAppOptions);
  r.panel2d = Read2D(theAppOptions);
  r.detail = theAppOptions.PnlDetail.Get();
  r.keys = DefaultCameraKeys();
  r.loaded = true;
  return true;
}

// Leaves theAppOptions as it is, so the next load fills the records from the options' current
// values.
void ResetPanelSettingsForTest() {
  Records& r = TheRecords();
  std::lock_guard<std::mutex> hold(r.lock);
  r.loaded = false;
  r.panel3d = DefaultSettings(kPanel3D);
  r.panel2d = DefaultSettings(kPanel2D);
  r.detail = 3;
  r.keys = DefaultCameraKeys();
}

PanelSettings GetPanelSettings(int32_t kind) {
  Records& r = TheRecords();
  std::lock_guard<std::mutex> hold(r.lock);
  return kind == kPanel2D ? r.panel2d : r.panel3d;
}

// Replaces the whole record, so a caller that wants to change one field must start from a copy, as
// UpdatePanelSettings does.
void SetPanelSettings(int32_t kind, const PanelSettings& settings) {
  Records& r = TheRecords();
  std::lock_guard<std::mutex> hold(r.lock);
  (kind == kPanel2D ? r.panel2d : r.panel3d) = settings;
}

int32_t GetDetailLevel() {
  Records& r = TheRecords();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.detail;
}

void SetDetailLevel(int32_t detail) {
  Records& r = TheRecords();
  std::lock_guard<std::mutex> hold(r.lock);
  r.detail = detail;
}

CameraKeyTable GetCameraKeys() {
  Records& r = TheRecords();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.keys;
}

// An index outside 0 to 6 is ignored without a message. The check comes before the cast, which
// would turn -1 into a huge size_t.
void SetCameraKey(int index, const CameraKey& key) {
  if (index < 0 || index >= kCameraKeys) return;
  Records& r = TheRecords();
  std::lock_guard<std::mutex> hold(r.lock);
  r.keys[static_cast<size_t>(index)] = key;
}

}  // namespace bvpnl
