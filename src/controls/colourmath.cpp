/*
 * Geometry and colour arithmetic for the honeycomb of standard colours and for the gradient
 * sliders, with no drawing or window code. A cell is known by one index that fixes its colour,
 * outline and place, and HexPalette, HexOrigin and HexHitTest each rely on the same numbering.
 * HexCorners, HexCentre and HexNeighbour build on HexOrigin, while HexHitTest repeats the layout
 * in its own constants, so a change to one needs the other. For sliders, SliderSetColor stores a
 * colour in the slider's state and works out the thumb, and SliderGradient then reads that state
 * to give the colour stops of the track.
 */
#include "controls/colourmath.h"

#include <algorithm>
#include <cmath>

namespace bvctl {

namespace gdi = bvui::gdi;

namespace {

// The rows of the honeycomb from top to bottom, cells from left to right
// (red, green, blue).
constexpr uint32_t kAbove[6][12] = {
    {0x006980, 0x00A0C0, 0x00C0FF, 0x57C0FF, 0xA0C0FF, 0xE9E9FF, 0xFFE9FF, 0xFFA0C0, 0xFF5780, 0xFF0042,
     0xC00020, 0x800010},
    {0x005480, 0x0080C0, 0x0080FF, 0x5780FF, 0xA0A0FF, 0xC0A0FF, 0xFFA0FF, 0xFF57C0, 0xFF0080, 0xC0004B,
     0x800025},
    {0x003D80, 0x004BC0, 0x0046FF, 0x5757FF, 0x8057FF, 0xC057FF, 0xFF57FF, 0xFF00C0, 0xC00080, 0x80003B},
    {0x002780, 0x0024C0, 0x0000FF, 0x4600FF, 0x8000FF, 0xC000FF, 0xFF00FF, 0xC0009D, 0x800052},
    {0x001280, 0x0000C0, 0x2400C0, 0x4E00C0, 0x8000C0, 0xA300C0, 0xC000C0, 0x800067},
    {0x000080, 0x120080, 0x270080, 0x3D0080, 0x560080, 0x6B0080, 0x800080},
};
constexpr uint32_t kMiddle[13] = {0x008080, 0x00C0C0, 0x00FFFF, 0x57FFFF, 0xA0FFFF, 0xE9FFFF, 0xFFFFFF,
                                  0xFFE9E9, 0xFFA0A0, 0xFF5757, 0xFF0000, 0xC00000, 0x800000};
constexpr uint32_t kBelow[6][12] = {
    {0x008069, 0x00C0A0, 0x00FFC0, 0x57FFC0, 0xA0FFC0, 0xE9FFE9, 0xFFFFE9, 0xFFC0A0, 0xFF8057, 0xFF4200,
     0xC02000, 0x801000},
    {0x008054, 0x00C080, 0x00FF80, 0x57FF80, 0xA0FFA0, 0xC0FFA0, 0xFFFFA0, 0xFFC057, 0xFF8000, 0xC04B00,
     0x802500},
    {0x00803D, 0x00C04B, 0x00FF46, 0x57FF57, 0x80FF57, 0xC0FF57, 0xFFFF57, 0xFFC000, 0xC08000, 0x803B00},
    {0x008027, 0x00C024, 0x00FF00, 0x46FF00, 0x80FF00, 0xC0FF00, 0xFFFF00, 0xC09D00, 0x805200},
    {0x008012, 0x00C000, 0x24C000, 0x4EC000, 0x80C000, 0xA3C000, 0xC0C000, 0x806700},
    {0x008000, 0x128000, 0x278000, 0x3D8000, 0x568000, 0x6B8000, 0x808000},
};
constexpr uint32_t kGreys[15] = {0xF0F0F0, 0xD2D2D2, 0xB4B4B4, 0x969696, 0x787878,
                                 0x5A5A5A, 0x3C3C3C, 0x1E1E1E, 0xE1E1E1, 0xC0C0C0,
                                 0xA5A5A5, 0x878787, 0x696969, 0x4B4B4B, 0x2D2D2D};

// Row r away from the middle has kRowLength - r cells on either side, so the coloured cells number
// 13 + 2 * (12 + 11 + 10 + 9 + 8 + 7) = 127, which is why the greys start at index 127.
constexpr int kRowsOut = 6;
constexpr int kRowLength = 13;

// Where a cell stands: its row offset (negative above, positive below, 0
// the middle row) and its place in the row; grey rows and the big cells
// are told apart by index.
struct SmallPlace {
  int row;  // -6 .. 6
  int k;
};
// Undoes the numbering for the coloured cells only (index below 127). Index 40, for example, lies
// past the start 37 of pair 2 with offset 3: odd, so below the middle, and 3 / 2 = 1, so {2, 1}.
SmallPlace PlaceOf(int index) {
  if (index < kRowLength) return {0, index};
  // Goes from the outermost pair inwards, so the first start not above the index belongs to the
  // right pair.
  for (int r = kRowsOut; r >= 1; --r) {
    const int s = HexPairStart(r);
    if (index >= s) {
      const int offset = index - s;
      return {(offset % 2) ? r : -r, offset / 2};
    }
  }
  return {0, 0};
}

// Corners relative to the cell's origin, the top left of its bounding box. Small cells are 14
// wide, the same as their spacing, and 16 high with rows 12 apart, so the points of one row fit
// between those of the next.
constexpr HexPoint kSmall[6] = {{0, 12}, {7, 16}, {14, 12}, {14, 4}, {7, 0}, {0, 4}};
constexpr HexPoint kGrey[6] = {{0, 16}, {10.5f, 22}, {21, 16}, {21, 6}, {10.5f, 0}, {0, 6}};
constexpr HexPoint kBig[6] = {{0, 32}, {20.5f, 41}, {41, 32}, {41, 9}, {20.5f, 0}, {0, 9}};

}  // namespace

// Index of the first cell of the two rows r away from the middle. The two rows share one run,
// alternating above and below: r = 1 gives 13, r = 2 gives 13 + 24 = 37, r = 6 gives 113.
int HexPairStart(int r) {
  int s = kRowLength;
  for (int i = 1; i < r; ++i) s += 2 * (kRowLength - i);
  return s;
}

const std::array<uint32_t, kHexCells>& HexPalette() {
  // Built once on the first call; later calls return the same array.
  static const std::array<uint32_t, kHexCells> palette = [] {
    std::array<uint32_t, kHexCells> p{};
    for (int k = 0; k < kRowLength; ++k) p[k] = kMiddle[k];
    for (int r = 1; r <= kRowsOut; ++r)
      for (int k = 0; k < kRowLength - r; ++k) {
        // Both tables run outwards from the middle: entry 0 is the row next to it. The loop stops
        // at the row's real length, so the zero filling of the shorter rows is never read.
        p[HexPairStart(r) + 2 * k] = kAbove[r - 1][k];
        p[HexPairStart(r) + 2 * k + 1] = kBelow[r - 1][k];
      }
    for (int i = 0; i < 15; ++i) p[127 + i] = kGreys[i];
    p[kHexWhite] = 0xFFFFFF;
    p[kHexBlack] = 0x000000;
    // The tables hold plain RGB, so the opaque alpha is added here; HexFindColour masks it off
    // again.
    for (uint32_t& c : p) c |= 0xFF000000u;
    return p;
  }();
  return palette;
}

// The tests run from the highest indices down, so each needs only a lower bound. Index 40 (row 2,
// place 1) gives x = 55 + 14 + 14 = 83 and y = 80 + 24 = 104.
HexPoint HexOrigin(int index) {
  if (index >= kHexWhite) return index == kHexWhite ? HexPoint{11.5f, 187} : HexPoint{239.5f, 187};
  if (index >= 135) return {72.0f + 21.0f * static_cast<float>(index - 135), 204};
  if (index >= 127) return {61.5f + 21.0f * static_cast<float>(index - 127), 187};
  const SmallPlace place = PlaceOf(index);
  const int r = std::abs(place.row);
  return {55.0f + 7.0f * static_cast<float>(r) + 14.0f * static_cast<float>(place.k),
          80.0f + 12.0f * static_cast<float>(place.row)};
}

std::array<HexPoint, 6> HexCorners(int index) {
  const HexPoint o = HexOrigin(index);
  const HexPoint* shape = index >= kHexWhite ? kBig : index >= 127 ? kGrey : kSmall;
  std::array<HexPoint, 6> corners;
  for (int i = 0; i < 6; ++i) corners[i] = {o.x + shape[i].x, o.y + shape[i].y};
  return corners;
}

// Treats every cell as a rectangle, ignoring the slanted edges. The bands of neighbouring rows
// overlap slightly, and the row tested first wins: y = 93 fits both the middle row and the one
// below it and goes to the middle. The point (90, 111) is in pair 2 at (90 - 69) / 14 = 1.5, so
// place 1, and below the middle, which gives 37 + 2 + 1 = 40.
int HexHitTest(int xi, int yi) {
  const float x = static_cast<float>(xi), y = static_cast<float>(yi);
  // A column of cells: the cell k of a row starting at x0, cells `width`
  // apart, `count` of them; -1 when x is beside the row.
  auto column = [x](float x0, float width, int count) {
    const float f = (x - x0) / width;
    // Must come before the cast, which rounds towards zero and would turn -0.5 into cell 0.
    if (f < 0) return -1;
    const int k = static_cast<int>(f);
    return k < count ? k : -1;
  };
  if (std::fabs(y - 87) < 7)
    if (const int k = column(55, 14, kRowLength); k >= 0) return k;
  for (int r = 1; r <= kRowsOut; ++r) {
    const int k = column(55.0f + 7.0f * static_cast<float>(r), 14, kRowLength - r);
    if (k < 0) continue;
    if (std::fabs(y - (87.0f - 12.0f * static_cast<float>(r))) < 7) return HexPairStart(r) + 2 * k;
    if (std::fabs(y - (87.0f + 12.0f * static_cast<float>(r))) < 7) return HexPairStart(r) + 2 * k + 1;
  }
  if (std::fabs(y - 197) < 10)
    if (const int k = column(61.5f, 21, 8); k >= 0) return 127 + k;
  if (std::fabs(y - 214) < 10)
    if (const int k = column(72, 21, 7); k >= 0) return 135 + k;
  if (std::fabs(y - 207) < 20) {
    const float white = (x - 11.5f) / 40, black = (x - 239.5f) / 40;
    if (white >= 0 && white < 1) return kHexWhite;
    if (black >= 0 && black < 1) return kHexBlack;
  }
  return -1;
}

// Returns the lowest matching index, or -1 if the colour is not in the palette. White is also in
// the middle row, so it gives 6 and not kHexWhite.
int HexFindColour(COLORREF colour) {
  const uint32_t rgb = ToArgb(colour) & 0xFFFFFFu;
  const auto& palette = HexPalette();
  for (int i = 0; i < kHexCells; ++i)
    if ((palette[i] & 0xFFFFFFu) == rgb) return i;
  return -1;
}

HexPoint HexCentre(int index) {
  HexPoint c;
  for (const HexPoint& p : HexCorners(index)) {
    c.x += p.x / 6;
    c.y += p.y / 6;
  }
  return c;
}

// Finds the nearest cell whose centre lies roughly in the direction (dx, dy), with y growing
// downwards. An index out of range gives cell 0; a zero direction, or no cell that way, gives the
// index back.
int HexNeighbour(int index, int dx, int dy) {
  if (index < 0 || index >= kHexCells) return 0;
  const HexPoint from = HexCentre(index);
  const float length = std::hypot(static_cast<float>(dx), static_cast<float>(dy));
  if (length == 0) return index;
  int best = index;
  float best_distance = 0;
  for (int i = 0; i < kHexCells; ++i) {
    const HexPoint to = HexCentre(i);
    const float vx = to.x - from.x, vy = to.y - from.y, distance = std::hypot(vx, vy);
    // Skipping a zero distance also keeps the division below valid.
    if (i == index || distance == 0) continue;
    // Within 45 degrees of the direction.
    if ((vx * dx + vy * dy) / (distance * length) < 0.7f) continue;
    // While best is still the starting index nothing has been found, so best_distance is not yet
    // meaningful. An equal distance keeps the earlier cell.
    if (best == index || distance < best_distance) best = i, best_distance = distance;
  }
  return best;
}

std::pair<int, int> SliderRangeForMode(int mode) {
  if (mode >= kRed && mode <= kBlue) return {0, 255};
  if (mode == kHue) return {0, 360};
  return {0, 100};
}

// Hue cannot be computed for black and greys, so hue mode keeps the hue already in the state and
// the saturation and brightness modes take fallback_hue. The red, green and blue modes store only
// the colour and leave hue, saturation and brightness as they were.
SliderUpdate SliderSetColor(SliderColour& state, COLORREF c, int fallback_hue) {
  SliderUpdate update;
  state.colour = c;
  const float R = gdi::GetRValue(c), G = gdi::GetGValue(c), B = gdi::GetBValue(c);
  const float max = std::max({R, G, B}), min = std::min({R, G, B}), delta = max - min;
  // Hue in units of 60 degrees, measured from the largest channel. It divides by delta, so greys
  // must have been dealt with first. With red largest it can be negative: (255, 0, 128) gives
  // about -0.5, or -30 degrees, which the callers wrap to 330.
  auto sector = [&] {
    if (R == max) return (G - B) / delta;
    if (G == max) return (B - R) / delta + 2;
    return (R - G) / delta + 4;
  };
  switch (state.mode) {
    case kRed:
    case kGreen:
    case kBlue:
      update.thumb = static_cast<int>(state.mode == kRed ? R : state.mode == kGreen ? G : B);
      update.invalidate = true;
      break;
    case kHue:
      if (max == 0) {
        state.saturation = state.brightness = 0;
        update.thumb = static_cast<int>(state.hue);
        update.invalidate = true;
        break;
      }
      state.saturation = delta / max;
      state.brightness = max / 255;
      if (delta == 0) {
        update.thumb = static_cast<int>(state.hue);
        break;
      }
      state.hue = std::round(sector() * 60);
      if (state.hue < 0) state.hue += 360;
      update.thumb = static_cast<int>(state.hue);
      update.invalidate = true;
      break;
    case kSaturation:
    case kBrightness: {
      state.hue = static_cast<float>(fallback_hue);
      if (max == 0) {
        state.saturation = state.brightness = 0;
        update.thumb = 0;
        update.invalidate = true;
        break;
      }
      state.saturation = delta / max;
      state.brightness = max / 255;
      const float value = state.mode == kSaturation ? state.saturation : state.brightness;
      update.thumb = static_cast<int>(std::lround(value * 100));
      if (delta == 0) break;
      state.hue = sector() * 60;
      if (state.hue < 0) state.hue += 360;
      update.invalidate = true;
      break;
    }
    default:
      update.range100 = true;
      update.invalidate = true;
      break;
  }
  return update;
}

namespace {
// Clamping keeps a value out of range from spilling into the neighbouring channel. Red sits in the
// high byte here, unlike in a COLORREF.
uint32_t Argb(int r, int g, int b) {
  auto byte = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
  return 0xFF000000u | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}
}  // namespace

std::vector<GradientStop> SliderGradient(const SliderColour& s) {
  const int R = gdi::GetRValue(s.colour), G = gdi::GetGValue(s.colour), B = gdi::GetBValue(s.colour);
  switch (s.mode) {
    case kRed: return {{0, Argb(0, G, B)}, {1, Argb(255, G, B)}};
    case kGreen: return {{0, Argb(R, 0, B)}, {1, Argb(R, 255, B)}};
    case kBlue: return {{0, Argb(R, G, 0)}, {1, Argb(R, G, 255)}};
    // Between multiples of 60 degrees only one channel changes, and linearly, hence seven stops,
    // the first and last both red. f is the highest channel and g the lowest: saturation 0.5 at
    // full brightness gives 255 and 127.
    case kHue: {
      const int f = std::min(255, static_cast<int>(255 * s.brightness));
      const int g = static_cast<uint8_t>(static_cast<int>(255 * (1 - s.saturation) * s.brightness));
      return {{0, Argb(f, g, g)},    {1.0f / 6, Argb(f, f, g)}, {1.0f / 3, Argb(g, f, g)},
              {0.5f, Argb(g, f, f)}, {2.0f / 3, Argb(g, g, f)}, {5.0f / 6, Argb(f, g, f)},
              {1, Argb(f, g, g)}};
    }
    default: break;
  }
  // The sector of the hue and the way through it.
  const float b = s.hue >= 360 ? 0 : s.hue / 60;
  const int k = static_cast<int>(b);
  const float q = b - static_cast<float>(k);
  auto t = [](float v) { return static_cast<int>(v); };
  // From grey to the fully saturated hue at the current brightness. Hue 90 is sector 1 with q =
  // 0.5, so at full brightness the end is (127, 255, 0).
  if (s.mode == kSaturation) {
    const int v = static_cast<uint8_t>(static_cast<int>(255 * s.brightness));
    const float e = 255 * s.brightness;
    uint32_t end;
    switch (k) {
      case 0: end = Argb(v, t(e * q), 0); break;
      case 1: end = Argb(t((1 - q) * e), v, 0); break;
      case 2: end = Argb(0, v, t(e * q)); break;
      case 3: end = Argb(0, t((1 - q) * e), v); break;
      case 4: end = Argb(t(e * q), 0, v); break;
      default: end = Argb(v, 0, t((1 - q) * e)); break;
    }
    return {{0, Argb(v, v, v)}, {1, end}};
  }
  // From black to the hue at full brightness with the current saturation. Hue 90 with saturation
  // 0.5 ends in (191, 255, 127).
  if (s.mode == kBrightness) {
    const float S = s.saturation;
    uint32_t end;
    switch (k) {
      case 0: end = Argb(255, t(255 * (1 - (1 - q) * S)), t(255 * (1 - S))); break;
      case 1: end = Argb(t(255 * (1 - S * q)), 255, t(255 * (1 - S))); break;
      case 2: end = Argb(t(255 * (1 - S)), 255, t(255 * (1 - (1 - q) * S))); break;
      case 3: end = Argb(t(255 * (1 - S)), t(255 * (1 - S * q)), 255); break;
      case 4: end = Argb(t(255 * (1 - (1 - q) * S)), t(255 * (1 - S)), 255); break;
      default: end = Argb(255, t(255 * (1 - S)), t(255 * (1 - S * q))); break;
    }
    return {{0, 0xFF000000u}, {1, end}};
  }
  // A mode that is none of the six channels has no stops, so callers must expect an empty list.
  return {};
}

}  // namespace bvctl
