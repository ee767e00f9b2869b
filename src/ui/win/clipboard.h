// The system clipboard's text: 8-bit text (each byte one character) placed
// and read back, falling back on the clipboard's Unicode text.
#pragma once

#include <string>

namespace bvui {

// Replaces the clipboard's content with the text.
void SetClipboardText(const std::string& text);
// The clipboard's text up to its first zero byte; false when it holds none.
bool GetClipboardText(std::string& text);

}  // namespace bvui
