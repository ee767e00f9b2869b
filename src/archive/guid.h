// Identifier texts, written as archive attribute values.
#pragma once

#include <string>

// A new identifier text "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (lower-case).
std::wstring NewGuidString();
std::string NewGuidStringA();
