// Texts of type codes: the archive form ("u8", "T8", "h32", "f32*", older
// keywords), the names shown to the user, the C type names of generated
// code, and C type names read back.
//
// A type code is the machine's (expression/bve_types.h): low byte the width,
// the family in bits 8-27 (0x100 signed literal, 0x200 char, 0x400 unsigned,
// 0x800 signed, 0x1000 float; 0x401 boolean) and the flags 0x10000000
// handle, 0x20000000 array and 0x40000000 by-reference parameter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// ---- archive text -----------------------------------------------------------

// A family letter, the width in decimal, and "*" for flag 0x40000000:
// 0x408 "u8", 0x810 "s16", 0x401 "b1", 0x1020 "f32", 0x208 "c8",
// 0x20000208 "T8", 0x10000420 "h32", void "v0".
std::string TypeCodeToText(uint32_t typeCode);
// The reverse; texts longer than three characters are first compared exactly
// with the older keywords ("ubyte", "string", "handle" ...). Unknown texts
// give 0.
uint32_t TypeCodeFromText(std::string_view text);
uint32_t TypeCodeFromWideText(std::wstring_view text);

// ---- names shown to the user ------------------------------------------------

// The display name of a type from the interface language's strings, "<- "
// in front for a by-reference parameter (flag 0x40000000, or arrowPrefix),
// then "[n]" for each dimension ("[]" for a dimension of 0 or when no sizes
// are given; one "[]" for an array type without dimensions).
std::wstring TypeDisplayName(uint32_t typeCode, bool arrowPrefix, uint32_t dimCount, const int32_t* dims);
// TypeDisplayName without dimensions.
std::wstring TypeCodeText(uint32_t typeCode, bool arrowPrefix);

// ---- C types ----------------------------------------------------------------

// "void", "BV_BOOL", "BV_SINT16", "BV_UINT8", "BV_CHAR", "BV_FLOAT" (empty
// for other codes), with "*" appended when depth is -1, or when depth is not
// 0 and pointerFlag is set.
std::wstring CTypeName(uint32_t typeCode, int32_t depth, bool pointerFlag);
// The C type of a declared variable (never with "*").
std::wstring CTypeOfVar(uint32_t typeCode);
// The type code of a C type name (case and blanks ignored: "unsigned int"
// is 0x410, "char *" 0x20000208); 0 when the name is not known.
uint32_t TypeFromCName(std::wstring_view name);
// 20 for an array type, else 0.
uint32_t DefaultDimension(uint32_t typeCode);
// The description of a type from the interface language's strings, or "<>"
// for a code with neither a family nor the array flag.
std::wstring TypeDescriptionId(uint32_t typeCode);

namespace bve {

// The string id behind TypeDescriptionId (0 for "<>").
uint32_t TypeDescriptionStringId(uint32_t typeCode);
// The string id of a type's display name, 0 when it has none.
uint32_t TypeDisplayStringId(uint32_t typeCode);

// The nine types a flowchart variable may be declared with, in list order:
// boolean, byte, signed 16, unsigned 16, signed 32, unsigned 32, float,
// string, handle.
constexpr int kVariableTypeCount = 9;
// The type at a list index; 0 for an index outside the list.
uint32_t VariableTypeAt(int index);
// The list index of a type; -1 when it is not in the list.
int VariableTypeIndex(uint32_t typeCode);

}  // namespace bve
