/*
 * Looks the password up in layers, each answer serving as the fallback of the next.
 */
#include "settings/remote/remotelogin.h"

#include <memory>

#include "settings/profile/profilepaths.h"
#include "settings/profile/profilestore.h"

namespace bvsettings {

namespace {

// The remote device's factory login.
constexpr const wchar_t* kBuiltInSshPassword = L"tulmocvex";

}  // namespace

std::wstring DefaultSshPassword() {
  std::wstring fallback = kBuiltInSshPassword;
  // The machine-wide file is read anew at each call, so a change to it shows at the next one; the
  // user's store is the one already selected.
  if (std::shared_ptr<bvprofile::ProfileStore> machine =
          bvprofile::OpenMachineProfile(bvprofile::ApplicationProfileKey()))
    fallback = machine->GetProfileString(kRemoteSection, kSshPasswordEntry, fallback);
  std::shared_ptr<bvprofile::ProfileStore> user = bvprofile::CurrentProfile();
  return user ? user->GetProfileString(kRemoteSection, kSshPasswordEntry, fallback) : fallback;
}

}  // namespace bvsettings
