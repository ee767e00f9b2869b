/*
 * Converts hue, saturation and brightness to a colour by 60-degree hue sectors, and reads or
 * replaces single channels by shifting 8 bits per channel. Colour channels out of range are cut to
 * their low 8 bits, while the derived colour and typed numbers stop at their limits instead.
 */
#include "dialogs/gradient/gradientcolour.h"

#include <climits>
#include <cmath>

#include "base/text/numbers.h"

namespace bvdlg {

namespace {
// The low 8 bits of a channel value; the values stay well inside 64 bits
// for every 32-bit input.
uint32_t Low8(double value, bool round) {
  const long long n = round ? std::llround(value) : static_cast<long long>(value);
  // Going through unsigned makes negative values wrap: -1 gives 255.
  return static_cast<uint32_t>(static_cast<unsigned long long>(n) & 0xFFu);
}
// Channels already cut to their low 8 bits.
COLORREF Rgb(uint32_t r, uint32_t g, uint32_t b) { return bvui::gdi::RGB(uint8_t(r), uint8_t(g), uint8_t(b)); }
}  // namespace

COLORREF ColourFromHsb(int h, int s, int b) {
  const double v = static_cast<double>(static_cast<float>(b) / 100.0f * 255.0f);
  // Truncated, whereas p, q and t are rounded: brightness 50 gives 127.5 and so 127.
  const uint32_t vi = Low8(v, false);
  if (s == 0) return Rgb(vi, vi, vi);
  if (h >= 360) h = 0;
  // The whole part picks the sector, the fraction the place in it. Hue 90 at full saturation and
  // brightness gives x 1.5, sector 1, q 128 and p 0: red 128, green 255, blue 0.
  const double x = h / 60.0;
  const long long i = static_cast<long long>(x);
  const double f = x - static_cast<double>(i);
  const double sp = s / 100.0;
  const uint32_t p = Low8((1 - sp) * v, true);
  const uint32_t q = Low8((1 - f * sp) * v, true);
  const uint32_t t = Low8((1 - (1 - f) * sp) * v, true);
  switch (i) {
    case 0: return Rgb(vi, t, p);
    case 1: return Rgb(q, vi, p);
    case 2: return Rgb(p, vi, t);
    case 3: return Rgb(p, q, vi);
    case 4: return Rgb(t, p, vi);
    default: return Rgb(vi, p, q);
  }
}

COLORREF DerivedSecondColour(COLORREF first) {
  COLORREF second = 0;
  for (int channel = 0; channel < 3; ++channel) {
    const int value = ChannelOf(first, channel) + 100;
    // The limit must come before WithChannel, which would turn 200 + 100 into 44.
    second = WithChannel(second, channel, value > 255 ? 255 : value);
  }
  return second;
}

int ChannelOf(COLORREF colour, int channel) { return static_cast<int>((colour >> (8 * channel)) & 0xFFu); }

COLORREF WithChannel(COLORREF colour, int channel, int value) {
  const int shift = 8 * channel;
  return (colour & ~(0xFFu << shift)) | ((static_cast<uint32_t>(value) & 0xFFu) << shift);
}

int32_t ReadFieldNumber(const std::wstring& text) {
  const bvtext::CInteger number = bvtext::ReadCInteger<wchar_t>(text, 10);
  // The negative side reaches one further, to 2147483648.
  if (number.overflow || number.magnitude > uint64_t(INT32_MAX) + (number.negative ? 1 : 0))
    return number.negative ? INT32_MIN : INT32_MAX;
  const int64_t value = number.negative ? -int64_t(number.magnitude) : int64_t(number.magnitude);
  return static_cast<int32_t>(value);
}

}  // namespace bvdlg
