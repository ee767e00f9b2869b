/*
 * Moves a variable's value between program text, a machine variable and the fields number, real
 * and text. Format and Parse switch on the family of the type code to choose the field, so a value
 * has to be formatted with a type that uses the field it was parsed into. ParseAscii reads signed
 * and float texts itself and hands the rest to Parse, while Set chooses by the machine variable's
 * own type and dimension count.
 */
#include "expression/program/variablevalue.h"

#include <charconv>
#include <cmath>

#include "base/text/convert.h"
#include "base/text/literals.h"
#include "base/text/numbers.h"
#include "expression/values/numtext.h"
#include "expression/values/types.h"
#include "expression/values/var.h"

using namespace bve;

namespace bve {

std::wstring EscapeValueChar(wchar_t c) {
  const uint32_t code = uint32_t(c);
  if (code > 0xFF) return std::wstring(1, c);
  switch (code) {
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case '"':
    case '\'':
    case '\\': return EscapeCChar(c);
    default: break;
  }
  if (code >= 0x20 && code <= 0x7E) return std::wstring(1, c);
  // Two, three and three bits make the digits: 0xE9 (233) gives 3, 5 and 1, so "\351". The closing
  // 0 lets the array convert to a string.
  const wchar_t octal[] = {L'\\', wchar_t(L'0' + (code >> 6)), wchar_t(L'0' + ((code >> 3) & 7)),
                           wchar_t(L'0' + (code & 7)), 0};
  return octal;
}

std::wstring QuoteValueText(const std::wstring& text) {
  std::wstring out = L"\"";
  for (wchar_t c : text) out += EscapeValueChar(c);
  out += L'"';
  return out;
}

std::wstring FormatRoundTripFloat(double value) {
  // Plain decimals for magnitudes people write that way, an exponent for
  // the very small and the very large ("1e-50", "1e+30").
  const double magnitude = std::fabs(value);
  // NaN fails both comparisons and so takes the general form, as infinity does. The bounds also
  // keep the fixed form well within the 64 characters of buf.
  const bool plain = magnitude == 0.0 || (magnitude >= 1e-7 && magnitude < 1e21);
  char buf[64];
  const auto r = plain ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed)
                       : std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, r.ptr);
  bool whole = true;  // only a sign and digits
  for (char c : text)
    if (!(c == '-' || (c >= '0' && c <= '9'))) whole = false;
  // "2" becomes "2.0" and "-0" becomes "-0.0"; the "e" of "1e+30" or the letters of "inf" leave
  // those texts alone.
  if (whole) text += ".0";
  return Utf8ToUtf16(text);
}

}  // namespace bve

std::wstring VariableValue::Format(uint32_t typeCode, uint32_t dimCount, bool hex) const {
  // The same 32 bits read as unsigned: a number of -1 prints as 4294967295, or 0xffffffff in hex.
  const uint32_t u = uint32_t(number);
  switch (Family(typeCode)) {
    case kFamUnsigned:
      if (typeCode == kTypeBool) return number != 0 ? L"1" : L"0";
      // The mask drops the top four bits, among them the by-reference flag 0x40000000, so a
      // flagged byte type still matches.
      if ((typeCode & 0x0FFFFFFFu) == kTypeU8 && dimCount == 1) return QuoteValueText(text);
      return hex ? bvtext::Hex0xText(u) : bvtext::DecimalText(u);
    case kFamLiteral:
    case kFamSigned: return hex ? bvtext::Hex0xText(u) : bvtext::DecimalText(number);
    case kFamChar:
      if (!(typeCode & kFlagArray) && dimCount != 1)
        return L"'" + EscapeValueChar(wchar_t(u & 0xFFFF)) + L"'";
      return QuoteValueText(text);
    case kFamFloat: return FormatRoundTripFloat(real);
    default: return {};
  }
}

void VariableValue::Parse(uint32_t typeCode, const std::wstring& value) {
  switch (Family(typeCode)) {
    case kFamUnsigned: {
      // An unsigned byte array is written as a string literal.
      std::wstring decoded;
      // Decoding goes to a separate string, so a literal that fails to parse leaves text untouched
      // and falls through to the integer reading.
      if ((typeCode & 0x0FFFFFFFu) == kTypeU8 && !value.empty() && value[0] == L'"' &&
          ParseQuotedStringW(value, decoded)) {
        number = 0;
        text = std::move(decoded);
        return;
      }
      ParseIntegerText(value, number);
      return;
    }
    case kFamLiteral:
    case kFamSigned: number = BVE_ParseSigned(Utf16ToUtf8(value)); return;
    case kFamChar:
      ParseQuotedStringW(value, text);
      // For the literal 'A' number becomes 65; an array type or an empty text gives 0.
      number = (!(typeCode & kFlagArray) && !text.empty()) ? int32_t(uint32_t(text[0])) : 0;
      return;
    case kFamFloat: real = BVE_ParseFloat(Utf16ToUtf8(value)); return;
    default: return;
  }
}

void VariableValue::ParseAscii(uint32_t typeCode, std::string_view text) {
  switch (Family(typeCode)) {
    // The UTF-8 form of an ASCII text is its bytes.
    case kFamLiteral:
    case kFamSigned: number = BVE_ParseSigned(text); return;
    case kFamFloat: real = BVE_ParseFloat(text); return;
    case kFamUnsigned:
    // Widening byte by byte is right only for ASCII; a multi-byte UTF-8 character would become
    // several characters.
    case kFamChar: Parse(typeCode, std::wstring(text.begin(), text.end())); return;
    default: return;
  }
}

void VariableValue::Set(const BVE_Var& var) {
  *this = VariableValue();
  const uint32_t type = var.Type();
  const uint32_t elem = type & 0x0FFFFFFFu;
  if ((elem == kTypeChar || elem == kTypeS8 || elem == kTypeU8) && var.DimCount() == 1) {
    const std::string bytes = var.ToString();
    if (elem == kTypeChar) {
      text = Utf8ToUtf16(bytes);  // the machine keeps text in UTF-8
    } else {
      text.reserve(bytes.size());
      // Without the cast to uint8_t, byte 0xE9 would widen to a negative value where char is
      // signed.
      for (char c : bytes) text += wchar_t(uint8_t(c));
    }
  } else if (Family(type) == kFamFloat && var.DimCount() == 0) {
    real = var.GetFloat(0, false);
  } else if ((type & kIntegerLike) && var.DimCount() == 0) {
    // Keeps the low 32 bits: 0xFFFFFFFF is held as -1, and Format turns it back for unsigned
    // types.
    number = int32_t(uint32_t(var.GetUnsigned(0, false)));
  }
}
