// The arithmetic of the gradient picker, apart from its window: colours
// from hue, saturation and brightness, the second colour derived from the
// first, one channel of a colour replaced, and the numbers typed into the
// picker's fields.
#pragma once

#include <cstdint>
#include <string>

#include "ui/gdi/gdi.h"

namespace bvdlg {

using bvui::gdi::COLORREF;

// Channels of a colour (red in the low byte).
enum ColourChannel { kChannelRed = 0, kChannelGreen = 1, kChannelBlue = 2 };

// The colour of hue `h` (degrees; 360 or more counts as 0), saturation `s`
// and brightness `b` (percent). Each channel keeps the low 8 bits of its
// value, so numbers outside the ranges give some colour, never a fault.
COLORREF ColourFromHsb(int h, int s, int b);

// The second colour derived from the first: each channel plus 100, at
// most 255.
COLORREF DerivedSecondColour(COLORREF first);

int ChannelOf(COLORREF colour, int channel);
// `colour` with `channel` replaced by the low 8 bits of `value`.
COLORREF WithChannel(COLORREF colour, int channel, int value);

// A field's text as a signed decimal number: leading blanks and a sign
// accepted, reading stops at the first character that is not a digit, no
// digits give 0; a number beyond 32 bits stands at the nearer end of the
// 32-bit range.
int32_t ReadFieldNumber(const std::wstring& text);

}  // namespace bvdlg
