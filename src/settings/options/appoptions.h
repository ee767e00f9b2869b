// The option set: one AppOption member for every key of the option
// catalogue (appoptions_catalogue.inc), declared in catalogue order and named
// after its key, so `theAppOptions.ConsoleHexMode` is that option. 121 members
// hold integers and 37 texts; the first ten never take a package's value, the
// other 148 do.
//
// The program keeps one set, theAppOptions. The Options command works on
// short-lived copies (OptionsWorkingCopy) and hands the result back with
// CopyFrom. Every whole-set operation walks the members in catalogue order.
//
// A set can be read from any thread while the interface thread copies, saves
// or resets it: every member guards its own state.
#pragma once

#include <cstddef>
#include <span>

#include "settings/options/appoption.h"

namespace bvsettings {
class PackageOptionSource;
}

class AppOptions {
 public:
  static constexpr std::size_t kCount = 158;

  // Builds the members in catalogue order; each takes the machine-wide
  // default of its key when the machine-wide profile holds one. The user's
  // profile is not read here: each member reads it on its first Get.
  AppOptions();
  // The same with the machine-wide defaults of this store (null: the
  // built-in defaults only).
  explicit AppOptions(const bvprofile::ProfileStore* machine);
  AppOptions(const AppOptions&) = delete;
  AppOptions& operator=(const AppOptions&) = delete;

#define BV_OPTION_INT(key, builtIn, package) AppOptionInt key;
#define BV_OPTION_TEXT(key, builtIn, package) AppOptionText key;
#include "settings/options/appoptions_catalogue.inc"

  // Copies every member's value, loaded state and package mark from the
  // source; the effective defaults and the locks stay as they are (a locked
  // member takes the value all the same). A member copied from an unloaded
  // one is unloaded and reads the profile again on its next Get. Touches no
  // profile.
  AppOptions& CopyFrom(const AppOptions& source);
  // Save of every member: each loaded, unlocked member that does not hold a
  // package's value is written, in one save of the profile file.
  void SaveAll();
  // Reset of every member: effective defaults, all loaded. Writes nothing.
  void ResetAll();
  // After a project package has loaded: every member a package may set
  // returns to its effective default and then takes the value of the
  // package's entry "option" + key when there is one (the first in package
  // order; locked members keep the default). Entries for the proxy settings,
  // and image paths that lead outside the package or project folder, are
  // refused with a trace line. Writes nothing, and the values set here are
  // never written to the user's profile.
  void ApplyPackageOptions(const bvsettings::PackageOptionSource& package);
  // When the package is closed: every member that still holds a value from a
  // package returns to its effective default, unloaded, so that its next Get
  // reads the user's own value again. Members changed since keep their value.
  void RemovePackageOptions();

  // Calls f(member) for every member in catalogue order.
  template <class F>
  void ForEach(F&& f) {
#define BV_OPTION_INT(key, builtIn, package) f(key);
#define BV_OPTION_TEXT(key, builtIn, package) f(key);
#include "settings/options/appoptions_catalogue.inc"
  }
  template <class F>
  void ForEach(F&& f) const {
#define BV_OPTION_INT(key, builtIn, package) f(key);
#define BV_OPTION_TEXT(key, builtIn, package) f(key);
#include "settings/options/appoptions_catalogue.inc"
  }
  // Calls f(member, the same member of `other`) for every member in
  // catalogue order.
  template <class F>
  void ForEachWith(const AppOptions& other, F&& f) {
#define BV_OPTION_INT(key, builtIn, package) f(key, other.key);
#define BV_OPTION_TEXT(key, builtIn, package) f(key, other.key);
#include "settings/options/appoptions_catalogue.inc"
  }
};

// The catalogue rows, in catalogue order.
std::span<const AppOptionSpec, AppOptions::kCount> AppOptionCatalogue();

// The program's options, built before main runs with the machine-wide
// defaults of the application's profile.
extern AppOptions theAppOptions;
