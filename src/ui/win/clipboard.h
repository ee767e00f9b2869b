// The system clipboard's text: 8-bit text (each byte one character) placed
// and read back, falling back on the clipboard's Unicode text; and Unicode
// text (CF_UNICODETEXT) as wide texts.
#pragma once

#include <string>

namespace bvui {

// Replaces the clipboard's content with the text.
void SetClipboardText(const std::string& text);
// The clipboard's text up to its first zero byte; false when it holds none.
bool GetClipboardText(std::string& text);
// Replaces the clipboard's content with the Unicode text (up to its first
// zero character).
void SetClipboardUnicodeText(const std::wstring& text);
// The clipboard's Unicode text up to its first zero character; false when
// it holds none.
bool GetClipboardUnicodeText(std::wstring& text);

}  // namespace bvui
