// Message templates of the language library: "%1" to "%99" stand for the
// inserts given, in order. Only the inserts passed are used: a reference to
// one that was not given stays in the text as it stands, so a template can
// never read past its arguments.
#pragma once

#include <string>
#include <vector>

// The template with its references replaced:
//  "%n" (1 to 99) the n-th insert; an optional printf-style spec between
//        two "!" after the number ("%1!s!") is accepted and the insert is
//        written as text;
//  "%%" a percent sign, "%n" (the letter) a line feed, "%0" ends the text;
//  "%" before any other character stands for that character.
std::wstring FormatMessageText(const std::wstring& pattern, const std::vector<std::wstring>& inserts);
