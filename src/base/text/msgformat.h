// Message templates of the language library. A template names its inserts
// either by number ("%1" to "%99", as message resources do) or in order
// with printf-style conversions ("%s", "%d", "%u", "%i", "%x", with "l" or
// "h" before the letter). Only the inserts passed are used: a reference to
// one that was not given stays in the text as it stands, so a template can
// never read past its arguments, and inserted texts are not scanned again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The template with its references replaced:
//  "%n" (1 to 99) the n-th insert; an optional format between two "!" after
//        the number ("%1!s!") is accepted and the insert is written as text;
//  "%s", "%d", "%u", "%i", "%x" (also "%ls", "%lu", ...) the next insert
//        in order;
//  "%%" a percent sign, "%n" (the letter) a line feed, "%0" ends the text;
//  "%" before any other character stands for that character.
std::wstring FormatMessageText(const std::wstring& pattern, const std::vector<std::wstring>& inserts);

// Templates that take exactly one value, such as the code texts of a device
// description: the first printf-style conversion of the value's kind is
// filled (flags, width up to 64 and precision up to 64 are honoured; a
// number takes "d", "i", "u", "o", "x" or "X", a text "s"), "%%" is a
// percent sign, and every other "%" (a later conversion, one of the other
// kind, a malformed one) is copied as text. The template is never handed to
// printf as it stands.
std::wstring FormatOneNumber(const std::wstring& pattern, int32_t value);
std::wstring FormatOneText(const std::wstring& pattern, const std::wstring& text);
