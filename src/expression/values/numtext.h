// Number texts of the expression machine. They read and print the same in
// every locale: the C library's number functions are never called under the
// user's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Base-10 unsigned 32-bit number with the rules of C's strtoul: leading white
// space, an optional sign (a minus negates modulo 2^32), digits up to the first
// non-digit; no digits give 0; overflow gives 0xFFFFFFFF.
uint32_t BVE_ParseUnsigned(std::string_view text);
// Base-10 signed 32-bit number with the rules of C's strtol; overflow gives
// the largest or smallest 32-bit value.
int32_t BVE_ParseSigned(std::string_view text);
// A floating-point number with the rules of C's strtod in the "C" locale:
// leading white space, sign, decimal or "0x" hexadecimal digits with optional
// point and exponent, "inf", "infinity", "nan"; no number gives 0.0; overflow
// gives an infinity, underflow 0.
double BVE_ParseFloat(std::string_view text);

// "%u", "%d" and "%f" (six decimals) as in the "C" locale.
std::string BVE_FormatUnsigned(uint32_t v);
std::string BVE_FormatSigned(int32_t v);
std::string BVE_FormatFloat(double v);
// "%.3f"
std::string BVE_FormatFloat3(double v);
