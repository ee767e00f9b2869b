// Lengths written with units ("2 ft 3 in", "1m+20cm"), read as millimetres,
// and the unit that suits a set of values.
#pragma once

#include <string_view>

// The length in millimetres of a text such as "2 ft 3 in", "1m+20cm" or
// "1in/4": terms are added, a unit applies to the number before it, a bare
// number is millimetres, "*" and "/" multiply or divide the current term by
// everything that follows. Unknown words are ignored. 0 for a null or empty
// text. Numbers are read the same way under every locale.
double ParseLengthText(const wchar_t* text);
double ParseLengthText(std::wstring_view text);

// The name of the first unit ("mm", "nm", "um", "tenths", "cm", "m", "km",
// "in", "ft", "yd", "mi") whose units per millimetre all three values equal
// within 1/precision (relative for small values); null when none does.
const wchar_t* PickLengthUnit(const double values[3], double precision);
