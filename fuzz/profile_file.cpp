// Fuzz target: the profile file reader. Every input is either read or
// refused; what is read is written again and must read back the same, and
// every value's raw data goes through the machine-wide default rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/options/machineoptions.h"
#include "settings/profile/profiledata.h"

#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  bvprofile::ProfileData read;
  std::string error;
  if (!bvprofile::ParseProfileData(std::string_view(reinterpret_cast<const char*>(data), size), read,
                                   error)) {
    if (error.empty() || !read.Empty()) std::abort();
    return 0;
  }
  bvprofile::ProfileData again;
  if (!bvprofile::ParseProfileData(bvprofile::FormatProfileData(read), again, error) || !(again == read))
    std::abort();
  for (const auto& [folded, section] : read.Sections()) {
    for (const auto& [name, entry] : section.values) {
      const std::string raw = entry.second.RawData();
      bvsettings::MachineIntFromRaw(raw);
      bvsettings::MachineTextFromRaw(raw);
    }
  }
  return 0;
}
