// The look of the 3D and the 2D panel, one record per panel kind shared by
// every view of that kind: background, grid, table, lighting, shadows,
// wireframe, ruler and the locks. Both records are filled once per process
// from the panel options ("Pnl3D..." and "Pnl2D...") by the first panel
// view; the project's settings archive and the view's setters change them
// afterwards. The process-wide camera keys (seven saved cameras of the 3D
// panel) and the detail level live here too.
//
// The records are written on the interface thread and read by the graphics
// task while it draws a view: every access goes through a lock of their
// own, and drawing works on a copy taken once a frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "graphics/geometry/point.h"
#include "graphics/geometry/quaternion.h"

namespace bvpnl {

inline constexpr int32_t kPanel3D = 0;
inline constexpr int32_t kPanel2D = 1;
inline constexpr uint32_t kNoColour = 0xFFFFFFFFu;

struct PanelSettings {
  CPoint3D gridArea{10, 10, 10};
  bool gridLock = true;
  bool objectLock = false;
  int32_t tableLock = 0;
  double tableSize = 0;  // percent
  int32_t gridSubdivisions = 1;
  int32_t backgroundStyle = 0;
  int32_t tableStyle = 0;
  bool wireframe = false;
  std::wstring backgroundImage;
  std::wstring tableImage;
  uint32_t backgroundColour = 0x805020;
  uint32_t tableColour = 0x705040;
  uint32_t gridAxisColour = 0xFFE0D0;
  uint32_t gridMinorColour = 0xC04B00;
  uint32_t gridMajorColour = 0xFFC0A0;
  int32_t shadows = 0;
  int32_t lighting = 2;
  int32_t brightness = 0;
  bool ruler = false;
  int32_t collision = 1;
  bool antiAliasing = false;
};

// The built-in values of a kind (what a profile without panel keys gives).
PanelSettings DefaultSettings(int32_t kind);

// One saved camera: orientation (world to camera), eye and target.
struct CameraKey {
  CQuaternion orientation;
  CPoint3D eye;
  CPoint3D target;
};
inline constexpr int kCameraKeys = 7;
using CameraKeyTable = std::array<CameraKey, kCameraKeys>;

// The default keys: from above, below, -y, +y, -x, +x and the isometric
// view from (-1, -1, 1), each 300 from the origin.
CameraKeyTable DefaultCameraKeys();

// ---- the process-wide records ----------------------------------------------------
// Fills both records from the options and sets the detail level from
// "PnlDetail", the first time only; true when this call did it.
bool LoadPanelSettingsOnce();
// Back to the state of a fresh process (nothing loaded, detail 3, default
// camera keys); for tests.
void ResetPanelSettingsForTest();

// A copy of the record of a kind (any kind but 1 is the 3D record).
PanelSettings GetPanelSettings(int32_t kind);
// Changes the record of a kind through `change(record&)`.
template <class F>
void UpdatePanelSettings(int32_t kind, F&& change);
void SetPanelSettings(int32_t kind, const PanelSettings& settings);

int32_t GetDetailLevel();
void SetDetailLevel(int32_t detail);

CameraKeyTable GetCameraKeys();
void SetCameraKey(int index, const CameraKey& key);

template <class F>
void UpdatePanelSettings(int32_t kind, F&& change) {
  PanelSettings s = GetPanelSettings(kind);
  change(s);
  SetPanelSettings(kind, s);
}

}  // namespace bvpnl
