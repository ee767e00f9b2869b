// The setters of the panel settings: each changes one field of the record of
// a panel kind (2D or 3D) and the same key's option together. An option that
// is locked keeps its value; the record changes all the same. Nothing is
// written to the profile here: AppOptions::SaveAll does that later.
//
// Each returns whether the views of the pane are to be redrawn. The panel
// view's setters (BvCmpntPanelImage::SetShadows and the rest) call these
// with the program's options and redraw when told.
#pragma once

#include <cstdint>
#include <string>

class AppOptions;

namespace bvpnl {

bool ChangeShadows(int32_t kind, int32_t value, AppOptions& options);
bool ChangeLighting(int32_t kind, int32_t value, AppOptions& options);
bool ChangeBrightness(int32_t kind, int32_t value, AppOptions& options);
bool ChangeAliasing(int32_t kind, int32_t value, AppOptions& options);
bool ChangeWireframe(int32_t kind, int32_t value, AppOptions& options);
// The ruler belongs to the 2D panel: a 3D kind changes nothing (and still
// redraws).
bool ChangeRuler(int32_t kind, int32_t value, AppOptions& options);
// The grid colours (the shown flag is the view's own).
bool ChangeGridColours(int32_t kind, uint32_t axis, uint32_t minor, uint32_t major, AppOptions& options);
bool ChangeLocks(int32_t kind, int32_t gridLock, int32_t objectLock, AppOptions& options);
// Values below 1 become 1.
bool ChangeGridSubdivisions(int32_t kind, int32_t value, AppOptions& options);
bool ChangeCollision(int32_t kind, int32_t value, AppOptions& options);
// The option holds the text of GridAreaText.
bool ChangeGridArea(int32_t kind, double x, double y, double z, AppOptions& options);
// Table settings belong to the 3D panel: a 2D kind changes nothing and
// asks for no redraw.
bool ChangeTableSize(int32_t kind, double size);
bool ChangeTableLock(int32_t kind, int32_t value, AppOptions& options);
bool ChangeTable(int32_t kind, int32_t style, uint32_t colour, const std::wstring& image, AppOptions& options);
bool ChangeBackground(int32_t kind, int32_t style, uint32_t colour, const std::wstring& image, AppOptions& options);
// The program-wide detail level and "PnlDetail".
void ChangeDetail(int32_t detail, AppOptions& options);

// "x,y,z", each number in the shortest general form of six significant
// digits (as printf's "%g"), always with a '.' whatever the locale.
std::wstring GridAreaText(double x, double y, double z);

// The brightness a slider position gives: position x 256 / 10, toward zero.
inline int32_t BrightnessOfSlider(int32_t position) { return position * 256 / 10; }

}  // namespace bvpnl
