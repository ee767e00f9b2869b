// The parts of controls that the kit's visual manager draws for the
// program's own controls: raised and sunken edges, the scroll arrows of a
// frame control, a themed check box, and the colours of dialogs and
// disabled text. Each draws on a device context of ui/gdi.
#pragma once

#include <cstdint>

#include "ui/gdi/gdi.h"
#include "ui/win/types.h"

namespace bvui {

class Window;

namespace parts {

using gdi::COLORREF;

// Edge kinds (DrawEdge): one pixel each, outer or inner ring.
inline constexpr uint32_t BDR_RAISEDOUTER = 0x0001;
inline constexpr uint32_t BDR_SUNKENOUTER = 0x0002;
inline constexpr uint32_t BDR_RAISEDINNER = 0x0004;
inline constexpr uint32_t BDR_SUNKENINNER = 0x0008;
// Sides of an edge.
inline constexpr uint32_t BF_LEFT = 0x0001;
inline constexpr uint32_t BF_TOP = 0x0002;
inline constexpr uint32_t BF_RIGHT = 0x0004;
inline constexpr uint32_t BF_BOTTOM = 0x0008;
inline constexpr uint32_t BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
// Frame controls (DrawFrameControl): the scroll arrows.
inline constexpr uint32_t DFC_SCROLL = 3;
inline constexpr uint32_t DFCS_SCROLLUP = 0x0000;
inline constexpr uint32_t DFCS_SCROLLDOWN = 0x0001;
inline constexpr uint32_t DFCS_SCROLLLEFT = 0x0002;
inline constexpr uint32_t DFCS_SCROLLRIGHT = 0x0003;
inline constexpr uint32_t DFCS_INACTIVE = 0x0100;
inline constexpr uint32_t DFCS_PUSHED = 0x0200;

// The colours of the current theme: a dialog's background and text, the
// face and text of buttons, and the text of what is disabled.
COLORREF DialogBackground();
COLORREF DialogText();
COLORREF ButtonFace();
COLORREF ButtonText();
COLORREF GrayText();
// The theme's shadow colour (of flat frames and the inner dark side of
// edges; the darker outer side is the palette's own shadow).
COLORREF ShadowColour();

// Draws the edge rings of `kind` on the `sides` of `rect` (light above and
// left of a raised ring, dark below and right; the other way round for a
// sunken one). An inner ring lies one pixel inside the outer.
void DrawEdge(gdi::DC& dc, const RECT& rect, uint32_t kind, uint32_t sides);
// Draws a frame control: a scroll button of DFC_SCROLL with its arrow,
// greyed with DFCS_INACTIVE. False for a kind it does not draw.
bool DrawFrameControl(gdi::DC& dc, const RECT& rect, uint32_t kind, uint32_t state);
// Draws a check box of the theme filling `rect`: checked, enabled, and
// highlighted or pressed as given.
void DrawCheckBox(gdi::DC& dc, const RECT& rect, bool checked, bool enabled, bool highlighted = false,
                  bool pressed = false);
// A dotted focus rectangle just inside `rect`.
void DrawFocusRect(gdi::DC& dc, const RECT& rect);

}  // namespace parts
}  // namespace bvui
