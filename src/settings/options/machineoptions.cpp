/*
 * Reads option defaults from the machine-wide profile and falls back to the caller's built-in
 * value. The overloads without a store open the profile of the application's key anew on each call
 * and pass it to the overloads that take a store. Those hand the value's raw bytes to one of the
 * two converters, so its stored type plays no part.
 */
#include "settings/options/machineoptions.h"

#include "base/text/convert.h"
#include "settings/options/appoption.h"
#include "settings/profile/profilepaths.h"
#include "settings/profile/profilestore.h"

namespace bvsettings {

std::optional<int32_t> MachineIntFromRaw(std::string_view raw) {
  if (raw.size() > 4) return std::nullopt;
  uint32_t number = 0;
  // Each byte is widened as unsigned before the shift, so 0x80 and above do not spread a sign:
  // bytes 10 01 give 16 + 256 = 272. Empty data skips the loop and gives 0, not nullopt.
  for (std::size_t i = 0; i < raw.size(); ++i)
    number |= uint32_t{static_cast<unsigned char>(raw[i])} << (8 * i);
  return static_cast<int32_t>(number);
}

std::wstring MachineTextFromRaw(std::string_view raw) {
  if (raw.empty()) return {};
  // Empty data has returned by now, so size - 1 cannot wrap. One or two bytes give limit 0 and an
  // empty text.
  const std::size_t limit = (raw.size() - 1) / 2;
  std::u16string units;
  for (std::size_t i = 0; i < raw.size() && units.size() < limit; i += 2) {
    const unsigned low = static_cast<unsigned char>(raw[i]);
    const unsigned high = i + 1 < raw.size() ? static_cast<unsigned char>(raw[i + 1]) : 0;
    const char16_t unit = static_cast<char16_t>(low | (high << 8));
    if (unit == 0) break;
    units += unit;
  }
  return FromUtf16Units(units);
}

}  // namespace bvsettings

int32_t GetMachineOptionInt(const bvprofile::ProfileStore* machine, int32_t builtIn, std::wstring_view key) {
  if (!machine) return builtIn;
  const std::optional<bvprofile::ProfileValue> value = machine->GetValue(bvsettings::kOptionsSection, key);
  if (!value) return builtIn;
  return bvsettings::MachineIntFromRaw(value->RawData()).value_or(builtIn);
}

std::wstring GetMachineOptionString(const bvprofile::ProfileStore* machine, std::wstring_view key,
                                    std::wstring_view builtIn) {
  const std::optional<bvprofile::ProfileValue> value =
      machine ? machine->GetValue(bvsettings::kOptionsSection, key) : std::nullopt;
  return value ? bvsettings::MachineTextFromRaw(value->RawData()) : std::wstring(builtIn);
}

int32_t GetMachineOptionInt(int32_t builtIn, std::wstring_view key) {
  const auto machine = bvprofile::OpenMachineProfile(bvprofile::ApplicationProfileKey());
  return GetMachineOptionInt(machine.get(), builtIn, key);
}

std::wstring GetMachineOptionString(std::wstring_view key, std::wstring_view builtIn) {
  const auto machine = bvprofile::OpenMachineProfile(bvprofile::ApplicationProfileKey());
  return GetMachineOptionString(machine.get(), key, builtIn);
}
