// The copies of the option set that the Options command works on.
//
// On construction the live set is copied into a backup and into a working
// copy; the Options dialog edits only the working copy (its Reset button is
// Working().ResetAll()). When the dialog ends with OK, Accept saves the
// working copy and copies it into the live set; the command then hands the
// web settings on, switches the language, asks about a restart and saves the
// live set once more. When it ends any other way, Cancel saves the backup and
// copies it back, so the live set has exactly the values and loaded states it
// had when the dialog opened. Destroying the copies writes nothing.
#pragma once

#include <memory>

#include "settings/options/appoptions.h"

namespace bvsettings {

class OptionsWorkingCopy {
 public:
  // The copies take the machine-wide defaults of the application's profile.
  explicit OptionsWorkingCopy(AppOptions& live);
  // The copies take the machine-wide defaults of this store (null: none).
  OptionsWorkingCopy(AppOptions& live, const bvprofile::ProfileStore* machine);
  OptionsWorkingCopy(const OptionsWorkingCopy&) = delete;
  OptionsWorkingCopy& operator=(const OptionsWorkingCopy&) = delete;

  AppOptions& Working() { return *m_working; }
  const AppOptions& Backup() const { return *m_backup; }
  // The dialog's backup member may be read for the restart check (the
  // command compares OverrideLang before and after); its first Get reads the
  // profile.
  AppOptions& Backup() { return *m_backup; }

  void Accept();
  void Cancel();

 private:
  AppOptions& m_live;
  std::unique_ptr<AppOptions> m_backup;
  std::unique_ptr<AppOptions> m_working;
};

}  // namespace bvsettings
