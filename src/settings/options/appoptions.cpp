/*
 * Builds the option set and runs its whole-set operations. The catalogue include is expanded here
 * into an index and a table of specs, and in the class into the members and their walks, so one
 * order joins them all. Each operation is a walk that leaves state and locking to the single
 * record; no lock spans the set.
 */
#include "settings/options/appoptions.h"

#include <type_traits>

#include "settings/options/packageoptions.h"
#include "settings/profile/profilepaths.h"
#include "settings/profile/profilestore.h"
#include "tasks/taskman.h"

namespace {

// Two steps, so that the argument is a finished string literal before L is pasted onto it.
#define BV_WIDEN2(text) L##text
#define BV_WIDEN(text) BV_WIDEN2(text)

enum CatalogueIndex : int {
#define BV_OPTION_INT(key, builtIn, package) k##key,
#define BV_OPTION_TEXT(key, builtIn, package) k##key,
#include "settings/options/appoptions_catalogue.inc"
  kCatalogueSize
};
// Adding or removing a catalogue entry means changing kCount as well.
static_assert(kCatalogueSize == AppOptions::kCount);

// Indexes start at 0 and positions at 1, so the last row has index 157 and position 158. Records
// point into this table.
constexpr AppOptionSpec kCatalogue[] = {
#define BV_OPTION_INT(key, builtIn, package) \
  {k##key + 1, BV_WIDEN(#key), AppOptionKind::Integer, builtIn, L"", package},
#define BV_OPTION_TEXT(key, builtIn, package) \
  {k##key + 1, BV_WIDEN(#key), AppOptionKind::Text, 0, builtIn, package},
#include "settings/options/appoptions_catalogue.inc"
};

#undef BV_WIDEN
#undef BV_WIDEN2

void TraceRefused(const wchar_t* key) {
  TraceRecordF(__FILE__, __PRETTY_FUNCTION__, __LINE__, 0, "refused %ls", key);
}

}  // namespace

std::span<const AppOptionSpec, AppOptions::kCount> AppOptionCatalogue() {
  return std::span<const AppOptionSpec, AppOptions::kCount>(kCatalogue);
}

AppOptions::AppOptions()
    : AppOptions(bvprofile::OpenMachineProfile(bvprofile::ApplicationProfileKey()).get()) {}

AppOptions::AppOptions(const bvprofile::ProfileStore* machine) {
  std::size_t index = 0;
  // The counter pairs members with rows purely by order.
  ForEach([&](auto& member) { member.Init(kCatalogue[index++], machine); });
}

AppOptions& AppOptions::CopyFrom(const AppOptions& source) {
  if (&source == this) return *this;
  ForEachWith(source, [](auto& member, const auto& from) { member.Assign(from.Snapshot()); });
  return *this;
}

void AppOptions::SaveAll() {
  // A named local, so the batch lasts until every member has saved.
  bvprofile::ProfileBatch batch(bvprofile::CurrentProfile());
  ForEach([](auto& member) { member.Save(); });
}

void AppOptions::ResetAll() {
  ForEach([](auto& member) { member.Reset(); });
}

void AppOptions::ApplyPackageOptions(const bvsettings::PackageOptionSource& package) {
  ForEach([&](auto& member) {
    using Value = typename std::remove_reference_t<decltype(member)>::ValueType;
    std::wstring text;
    // Looked up before the flag test so that a refused entry can be traced.
    const bool found = bvsettings::GetPackageStringOption(package, member.Key(), text);
    if (!member.PackageFlag()) {
      if (found && bvsettings::IsPackageRefusedKey(member.Key())) TraceRefused(member.Key());
      return;
    }
    if constexpr (std::is_same_v<Value, int32_t>) {
      const int32_t number = bvsettings::ParsePackageInt(text);
      // A null pointer still matters: it returns the member to its default.
      member.ApplyPackageValue(found ? &number : nullptr);
    } else {
      member.ApplyPackageValue(found ? &text : nullptr);
    }
  });
}

void AppOptions::RemovePackageOptions() {
  ForEach([](auto& member) { member.DropPackageValue(); });
}
