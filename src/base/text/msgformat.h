// Message templates of the language library. A template names its inserts
// either by number ("%1" to "%99", as message resources do) or in order
// with printf-style conversions ("%s", "%d", "%u", "%i", "%x", with "l" or
// "h" before the letter). Only the inserts passed are used: a reference to
// one that was not given stays in the text as it stands, so a template can
// never read past its arguments, and inserted texts are not scanned again.
#pragma once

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
