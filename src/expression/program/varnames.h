// Dotted variable names of the flowchart program.
//
// A plain name ("count") means a global variable or constant; a macro's
// parameters, locals and return value are named with the macro name, a dot
// and the name ("main.count"), or, inside the macro, with a leading dot
// (".count"). Subscripts may follow the name ("main.count[3][4]").
#pragma once

#include <string>
#include <string_view>

// The name when the owner is empty; otherwise owner + "." + name, or "." +
// name when dotOnly is set.
std::wstring JoinDottedName(std::wstring_view name, std::wstring_view owner, bool dotOnly = false);
// JoinDottedName(name, owner) in upper case (the lookup key of a variable).
std::wstring UpperQualifiedName(std::wstring_view name, std::wstring_view owner);
// The qualified name of a macro's return variable: macro + ".Return".
std::wstring ReturnQualifiedName(std::wstring_view macro);

// Splits a reference into owner, name and subscript. With a "." the owner is
// the text before the first "." and the rest is the text after it; without
// one the owner is empty and the rest is the whole reference. When the rest
// holds "[", the name is the text before the first "[" and the subscript the
// text from it to the end; otherwise the name is the rest and `subscript` is
// left as it was (callers pass an empty text).
void SplitVariableRef(std::wstring_view reference, std::wstring& owner, std::wstring& name,
                      std::wstring& subscript);

// The text before the first "[" when "[" occurs after the first character;
// otherwise the reference unchanged.
std::wstring StripArrayIndex(std::wstring_view reference);

// The text begins with "$" (the names of port pseudo-variables).
bool IsDollarName(std::wstring_view text);
// The text contains ".".
bool HasDot(std::wstring_view text);
