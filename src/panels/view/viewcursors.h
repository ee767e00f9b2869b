// The cursors of a panel view: which of the view's eleven cursors a mode
// shows, and how the composed ones are drawn (the arrow with a badge).
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/view/viewcontext.h"
#include "ui/gdi/gdi.h"

namespace bvpnl {

// The cursor entry of a mode: 0 -> 1, 3 and 512 -> 0, 16 -> 8, 17 -> 7,
// 18 -> 9, 19 -> 10; -1 (no cursor) for any other.
int CursorEntryForMode(int mode);

// What the view is doing under the mouse.
struct CursorState {
  bool cameraLocked = false;
  int dragMode = 0;
  bool controlDown = false;
  int toolMode = 18;
  double mouseX = 0, mouseY = 0;  // client pixels
};

// The mode whose cursor shows for `mode` (-1: from the state): -2 when the
// camera lock shows entry 0 whatever the mode. With the interact tool the
// mouse over an overlay point (of a kind other than 4) gives 17, else 32.
int ResolveCursorMode(int mode, const CursorState& state, const std::vector<BvCmpntGfxCtxt::OverlayPoint>& points);

// A cursor picture: badge `index` of the 16-pixel badge strip (magenta is
// transparent) on `arrow`, two pixels left of the arrow's rightmost opaque
// column among its top 17 rows; a null arrow gives the badge alone.
bvui::gdi::Bitmap ComposeCursorImage(const bvui::gdi::Bitmap& arrow, const bvui::gdi::Bitmap& strip, int index);
// The left edge of the badge on `arrow` (see above).
int BadgeOffset(const bvui::gdi::Bitmap& arrow);
// The arrow drawn for composed cursors (32 x 32, hot spot at 0, 0).
bvui::gdi::Bitmap ArrowImage();

}  // namespace bvpnl
