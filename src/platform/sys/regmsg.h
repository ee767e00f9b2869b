// Registered window messages: a process-wide table that gives each message
// name one number from 0xC000 upward. The same name (compared without regard
// to letter case) always gets the same number, whichever thread or unit
// asks first. Safe to use during static initialisation and from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace bvsys {

inline constexpr uint32_t kFirstRegisteredMessage = 0xC000;
inline constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

// The number registered for the name, registering it on first use. 0 for an
// empty name, a name longer than 255 characters, or when all 0x4000 numbers
// are taken.
uint32_t RegisterWindowMessageW(std::wstring_view name);

}  // namespace bvsys
