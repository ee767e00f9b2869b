// The order of sibling windows: a control made in place of another takes
// the other's place among its siblings, right after it in the z-order and
// in the order the Tab key moves the focus.
#pragma once

#include "ui/win/window.h"

namespace bvui {

// Puts `window` right after `previous` (a sibling) in the z-order (drawn
// below it, as SetWindowPos with previous as the window to insert after)
// and in the tab order, without moving, sizing or activating it. Nothing
// when either window does not exist or they are not siblings.
void PlaceAfterSibling(Window& window, const Window& previous);
// Puts `window` above its siblings, so that it shows over those it
// overlaps.
void BringToTop(Window& window);

}  // namespace bvui
