/*
 * Keeps two copies of the live option set, one to edit and one to restore, until Accept or Cancel
 * saves one and copies it back.
 */
#include "settings/options/optionsworkingcopy.h"

#include "settings/profile/profilepaths.h"
#include "settings/profile/profilestore.h"

namespace bvsettings {

// The opened store is a temporary that lives only until the delegated constructor returns.
OptionsWorkingCopy::OptionsWorkingCopy(AppOptions& live)
    : OptionsWorkingCopy(live, bvprofile::OpenMachineProfile(bvprofile::ApplicationProfileKey()).get()) {}

OptionsWorkingCopy::OptionsWorkingCopy(AppOptions& live, const bvprofile::ProfileStore* machine)
    : m_live(live),
      m_backup(std::make_unique<AppOptions>(machine)),
      m_working(std::make_unique<AppOptions>(machine)) {
  m_backup->CopyFrom(m_live);
  m_working->CopyFrom(m_live);
}

void OptionsWorkingCopy::Accept() {
  m_working->SaveAll();
  m_live.CopyFrom(*m_working);
}

void OptionsWorkingCopy::Cancel() {
  m_backup->SaveAll();
  m_live.CopyFrom(*m_backup);
}

}  // namespace bvsettings
