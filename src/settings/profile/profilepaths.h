// Where profile files live.
//
// A profile is named by its profile key, a relative folder path such as
// "BelvorKDN/SCADA" (the company, then the application). The per-user file is
// $XDG_CONFIG_HOME/<profile key>/registry.xml ($XDG_CONFIG_HOME defaulting to
// ~/.config); the machine-wide file, which the program only reads, is
// <machine folder>/<profile key>/registry.xml, the machine folder being
// /etc/xdg unless the build chose another (BELVOR_MACHINE_CONFIG_DIR).
//
// The environment variable BELVOR_REGISTRY_DIR, when it holds an absolute
// path, moves both: the per-user file to $BELVOR_REGISTRY_DIR/user/<profile
// key>/registry.xml and the machine-wide one to
// $BELVOR_REGISTRY_DIR/machine/<profile key>/registry.xml. Tests use it to
// keep away from the user's own files.
#pragma once

#include <string>
#include <string_view>

namespace bvprofile {

inline constexpr const char* kRegistryDirVariable = "BELVOR_REGISTRY_DIR";
inline constexpr const char* kProfileFileName = "registry.xml";

// The application's profile key: the company key, "/", the application's
// folder name (the same names as the data folder's).
std::wstring ApplicationProfileKey();

// True for a key made of one or more relative folder names ("." and ".."
// excluded).
bool IsValidProfileKey(std::wstring_view profileKey);

// The files of a profile key, read from the environment at the moment of the
// call. Empty when the key is not valid or no folder can be named (no home
// folder).
std::string UserProfileFile(std::wstring_view profileKey);
std::string MachineProfileFile(std::wstring_view profileKey);

}  // namespace bvprofile
