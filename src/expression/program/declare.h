// Machine variables from declaration texts: a name with optional array
// dimensions ("count", "buffer[20]", "grid[3][4]", "main.x", "$PORTA").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "expression/values/var.h"

// The length of the name at the start of the text: a letter or "_" followed
// by letters, digits and "_" (ASCII). Unless `plain` is set also a "$" name
// ("$PORTA"), a name with one member ("main.x") and a "$" name with a pin
// number ("$PORTA.3"). 0 when the text does not start with a name.
size_t ScanNameLength(std::wstring_view text, bool plain);

// Reads a declaration text into `var`: the name becomes the variable's name,
// `type` its type (flag 0x40000000 becomes the by-reference flag 0x40 of the
// variable), `id` its id, and each "[n]" (a non-zero integer literal:
// decimal, "0x", "0b" or leading-"0" octal) a dimension. An array type
// without dimensions gets one of 20. False, with the variable filled as far
// as it was read, when the text is not a complete declaration or a
// dimension cannot be added; never throws for bad input.
bool BVE_DeclareVar(BVE_Var& var, uint32_t id, std::wstring_view text, uint32_t type, bool plainNames);
// A new variable declared from the text with id 0.
BVE_Var BVE_CreateVar(std::wstring_view text, uint32_t type, bool plainNames);
// An unnamed variable of the type with the given dimension sizes: the
// first size replaces the default dimension of an array type (sizes below
// 1 are skipped), the others are appended.
BVE_Var BVE_CreateVarData(uint32_t type, uint32_t count, const int32_t* sizes);
// An unnamed variable of the type; a non-zero size sets the last dimension,
// or adds one when there is none.
BVE_Var BVE_CreateVarSized(uint32_t id, uint32_t type, uint32_t size);
// A new variable declared from the text without its owner part ("main.x[3]"
// declares "x[3]"), whether or not the declaration was complete.
std::unique_ptr<BVE_Var> BVE_NewVar(uint32_t id, std::wstring_view text, uint32_t type);

namespace bve {

// The token at the start of the text as the expression grammar's lexer reads
// it: its length and its terminal name ("integer", "float", "name", "]"...);
// 0 and an empty name when no token starts there (white space included).
// Declarations read their dimensions through it.
size_t ScanDimensionToken(std::wstring_view text, std::wstring& terminal);

// The value of an integer literal token (decimal, "0x" hexadecimal, "0b"
// binary, leading-"0" octal; prefix letters in either case). False when a
// character does not belong to the number or the value does not fit 32 bits.
bool IntegerLiteralValue(std::wstring_view token, uint32_t& value);
// The same value wrapped to its low 32 bits (an expression's literal that
// does not fit still compiles); false only for a character that does not
// belong to the number.
bool IntegerLiteralBits(std::wstring_view token, uint32_t& value);

}  // namespace bve
