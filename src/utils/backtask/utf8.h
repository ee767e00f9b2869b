// Wide text <-> UTF-8 for the background-task and interface helpers.
#pragma once

#include <string>
#include <string_view>

namespace bvtasks_detail {

// Code points from wchar_t (UTF-32 on this platform); invalid ones become
// U+FFFD.
std::string ToUtf8(std::wstring_view text);
// Invalid sequences become U+FFFD.
std::wstring FromUtf8(std::string_view text);

}  // namespace bvtasks_detail
