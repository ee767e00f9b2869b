// Options whose values are secrets (the proxy's password): kept in a secret
// store, never written to the profile.
//
// The program's wiring installs the desktop's secret service where the
// session has one; otherwise the secrets are kept for the run only. A plain
// value an earlier version left in the profile is still read; once the
// store keeps it (or the user sets a new one) it is taken out of the
// profile.
#pragma once

#include <string>
#include <string_view>

#include "platform/sys/secrets.h"

namespace bvsettings {

bool IsSecretOption(std::wstring_view key);

// The store that keeps secret options for the run only: the one used while
// none is installed, and where the installed one refuses.
bvsys::SecretStore& RunSecretOptionStore();
// Installs `store` (null: the run's own) and returns the one installed
// before (null for the run's own).
bvsys::SecretStore* SetSecretOptionStore(bvsys::SecretStore* store);
// The store installed (null: none, the run's own serves).
bvsys::SecretStore* InstalledSecretOptionStore();

// The secret of an option (by its key in UTF-8): the installed store's, else
// what the run kept; false when there is none.
bool LookupSecretOption(const std::string& name, std::string& secret);
// Keeps it in the installed store, else (none installed, or it refused)
// for the run. An empty secret forgets it. True when it outlives the run.
bool KeepSecretOption(const std::string& name, const std::string& secret);

}  // namespace bvsettings
