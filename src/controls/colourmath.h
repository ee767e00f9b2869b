// The arithmetic of the colour controls, apart from their windows: the
// honeycomb of the hexagon picker (its 144 cells, their corners, palette
// and hit test), the channel a colour slider shows for a colour, and the
// gradient stops of a slider's track.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/gdi/gdi.h"

namespace bvctl {

using bvui::gdi::COLORREF;

// A COLORREF (red in the low byte) as opaque ARGB (alpha in the high byte).
constexpr uint32_t ToArgb(COLORREF c) {
  return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
constexpr COLORREF FromArgb(uint32_t argb) {
  return ((argb >> 16) & 0xFFu) | (argb & 0xFF00u) | ((argb & 0xFFu) << 16);
}

// ---- The hexagon picker ----------------------------------------------------------------

inline constexpr int kHexCells = 144;
inline constexpr int kHexWhite = 142;
inline constexpr int kHexBlack = 143;

struct HexPoint {
  float x = 0, y = 0;
};
// The palette as opaque ARGB, by cell index.
const std::array<uint32_t, kHexCells>& HexPalette();
// The first index of s(r) for the pairs of rows r = 1 to 6 (13, 37, 59,
// 79, 97, 113).
int HexPairStart(int r);
// A cell's origin and its six corners on the control.
HexPoint HexOrigin(int index);
std::array<HexPoint, 6> HexCorners(int index);
// The cell under a point of the control, or -1.
int HexHitTest(int x, int y);
// The first cell of a colour (red, green and blue compared), or -1.
int HexFindColour(COLORREF colour);
// A cell's centre (the mean of its corners).
HexPoint HexCentre(int index);
// The nearest cell from `index` in the direction (dx, dy) (within 45
// degrees of it), or `index` when there is none: the arrow keys' move.
int HexNeighbour(int index, int dx, int dy);

// ---- The colour slider ----------------------------------------------------------------

// Channels of a slider.
enum SliderMode { kRed = 0, kGreen = 1, kBlue = 2, kHue = 3, kSaturation = 4, kBrightness = 5 };

struct SliderColour {
  COLORREF colour = 0;
  float hue = 0, saturation = 0, brightness = 0;
  int mode = kRed;
};

// What setting a colour does to a slider besides its state.
struct SliderUpdate {
  std::optional<int> thumb;  // the thumb moves there
  bool invalidate = false;   // the track is drawn again
  bool range100 = false;     // the range becomes 0 to 100 (an unknown mode)
};

// Stores the colour in `state` and derives the channel value of its mode
// (hue, saturation and brightness in the hue-saturation-value model);
// `fallback_hue` is the hue of the saturation and brightness sliders.
SliderUpdate SliderSetColor(SliderColour& state, COLORREF colour, int fallback_hue);

// The slider's range for a mode: 0-255, 0-360 (hue) or 0-100.
std::pair<int, int> SliderRangeForMode(int mode);

struct GradientStop {
  float position;
  uint32_t argb;
};
// The stops of the track's horizontal gradient for the slider's state.
std::vector<GradientStop> SliderGradient(const SliderColour& state);

}  // namespace bvctl
