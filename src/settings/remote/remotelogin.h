// The login the program offers the remote device (the SSH connection of a
// project's target) when the open project names none of its own: the
// password is a setting, whose default is the device's factory password,
// and a user or the machine's administrator may set another.
//
// It is the text value kSshPasswordEntry of section kRemoteSection: the
// user's profile value when there is one (an empty text is a value too),
// else the machine-wide profile's, else the built-in default. The program
// only reads it: it never writes, traces or shows it.
#pragma once

#include <string>

namespace bvsettings {

inline constexpr const wchar_t* kRemoteSection = L"Remote";
inline constexpr const wchar_t* kSshPasswordEntry = L"SSH_Pass";

// The password of the remote device's login as the profiles set it.
std::wstring DefaultSshPassword();

}  // namespace bvsettings
