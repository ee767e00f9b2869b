// The initial value of a flowchart variable in parsed form, and its texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class BVE_Var;

struct VariableValue {
  int32_t number = 0;  // integer, boolean, character and handle types
  double real = 0.0;   // float types
  std::wstring text;   // strings and byte arrays

  // The value as program text, by the type's family (type & 0x0FFFFF00):
  // a boolean "1" or "0"; a one-dimensional unsigned byte array, a string or
  // a char array a C string literal; a char a C character literal; other
  // unsigned types "%u" of the 32 bits (or "0x%x" with hex), signed types
  // "%d" (or "0x%x"); a float the shortest text that reads back as the same
  // number (FormatRoundTripFloat: "2.0", "3.25", "1e-50").
  // Other families give an empty text.
  std::wstring Format(uint32_t typeCode, uint32_t dimCount, bool hex) const;

  // Reads a value text written for the type; fields the family does not
  // use keep their values. Unsigned types read integer literals ("-",
  // "0x", "0b", leading-"0" octal; 0 when the text is not one) and, for an
  // unsigned byte array, the C string literal Format writes; signed types a
  // decimal number; chars and strings a C literal (a char also takes its
  // first character as `number`); floats a decimal number with optional
  // exponent.
  void Parse(uint32_t typeCode, const std::wstring& text);
  // The same for a text of ASCII characters given as its bytes: numbers are
  // read from the bytes as they stand.
  void ParseAscii(uint32_t typeCode, std::string_view text);

  // Takes the value of a machine variable: the text of a one-dimensional
  // char or byte array, element 0 of a float or integer scalar. Fields not
  // taken are reset.
  void Set(const BVE_Var& var);

  bool operator==(const VariableValue&) const = default;
};

namespace bve {

// The C string literal of a value text: the escapes of C for quotes,
// backslash and the control characters with names, three-digit octal
// escapes for other characters up to 0xFF outside printable ASCII (so that
// a following digit can never join the escape), characters above 0xFF as
// they are. ParseQuotedStringW reads it back unchanged.
std::wstring QuoteValueText(const std::wstring& text);
// The same escape of one character, as written in a character literal.
std::wstring EscapeValueChar(wchar_t c);

// The shortest decimal text of a double that reads back as the same number:
// plain decimals for magnitudes from 1e-7 up to 1e21 (and 0), an exponent
// outside them; ".0" is added to a plain whole number.
std::wstring FormatRoundTripFloat(double value);

}  // namespace bve
