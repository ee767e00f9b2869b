// Reading the colour of one pixel of the screen, for colour choosers that
// let the user pick a colour anywhere.
//
// Where the display lets a program read the screen, the pixel is the
// screen's. Where it does not (a display that hides other programs'
// windows, an offscreen run), the pixel is read from the program's own
// window under the point, so picking still works inside the program.
#pragma once

#include <optional>

#include "ui/gdi/gdi.h"
#include "ui/win/types.h"

namespace bvui {

// The colour at a point of the screen; none where neither the screen nor
// a window of the program can be read there.
std::optional<gdi::COLORREF> ScreenPixel(POINT screen);

}  // namespace bvui
