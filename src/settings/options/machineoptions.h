// Machine-wide option defaults: values an installer or administrator stored
// in section "Options" of the machine-wide profile file (bvprofile::
// MachineProfileFile of the application's profile key; read only). When a key
// holds one, it replaces the built-in default as the option's effective
// default.
//
// The readers take a value's raw data, whatever its type, the way the
// registry hands it out (bvprofile::ProfileValue::RawData):
//
//   - integer options: data of at most 4 bytes is a number, its bytes least
//     significant first, missing high bytes 0; longer data is ignored and the
//     built-in default stays. So a number value gives its number, binary
//     data 10 00 gives 16, and a text value "1" (the UTF-16 unit 0x0031 and
//     its terminating NUL, 4 bytes) gives 49, not 1; a text of two or more
//     characters is longer than 4 bytes and is ignored.
//   - text options: the data is read as UTF-16 code units, least significant
//     byte first, up to the first NUL unit and at most (size - 1) / 2 units.
//     A text value gives its text; a number value gives the character of its
//     low 16 bits.
//
// A missing, unreadable or refused file, or a missing value, gives the
// built-in default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bvprofile {
class ProfileStore;
}

// The machine-wide default of an option, read anew from the machine-wide
// file of the application's profile.
int32_t GetMachineOptionInt(int32_t builtIn, std::wstring_view key);
std::wstring GetMachineOptionString(std::wstring_view key, std::wstring_view builtIn);

// The same from a machine-wide store already read (null: none).
int32_t GetMachineOptionInt(const bvprofile::ProfileStore* machine, int32_t builtIn, std::wstring_view key);
std::wstring GetMachineOptionString(const bvprofile::ProfileStore* machine, std::wstring_view key,
                                    std::wstring_view builtIn);

namespace bvsettings {

// The raw-data rules above: the number of data of at most 4 bytes (nothing
// for longer data), and the text of any data.
std::optional<int32_t> MachineIntFromRaw(std::string_view raw);
std::wstring MachineTextFromRaw(std::string_view raw);

}  // namespace bvsettings
