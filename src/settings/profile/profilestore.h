// The profile store: the program's registry. A store holds one profile file
// (profiledata.h for its form, profilepaths.h for where it lives) in memory
// and answers reads from there; every write goes to memory at once and to the
// file before the write returns (or, inside a ProfileBatch, when the batch
// ends). A write of the value the store already holds (or a delete of a
// value it does not hold) changes nothing and saves nothing.
//
// Saving is safe against crashes and against other writers:
//   - the file is replaced whole: written to a temporary file next to it
//     (mode 0600), flushed to disk and renamed over the old one;
//   - its folder is created owner-only (0700); an existing folder of ours
//     that others could enter is closed to them, and a folder that is not a
//     real folder of this user is refused;
//   - writes of several threads are serialised by the store's lock, and a
//     save merges this store's changes into the file as it is on disk at that
//     moment (under an advisory lock on the folder), so that a change another
//     program or another store made since this one read the file is kept;
//   - a file that cannot be read or is malformed is refused: the store starts
//     empty and LoadError() says why; the first save moves the refused file
//     aside as "registry.xml.bad" before writing a new one;
//   - a failed save keeps the changes in memory and tries again with the next
//     save.
//
// Every operation may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "settings/profile/profiledata.h"

namespace bvprofile {

class ProfileStore {
 public:
  enum class Access { ReadOnly, ReadWrite };

  // Opens the profile file at `path` (UTF-8) and reads it. A missing file is
  // an empty profile. A read-only store refuses every write.
  static std::shared_ptr<ProfileStore> Open(std::string path, Access access);

  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;
  ~ProfileStore();

  // Reads in the manner of an application profile: a number value as a
  // 32-bit signed number (stored as its two's complement), a text value as
  // text, a binary value as bytes. A missing value, or one of another type,
  // gives the fallback (GetProfileBinary: false and `bytes` emptied).
  int32_t GetProfileInt(std::wstring_view section, std::wstring_view entry, int32_t fallback) const;
  std::wstring GetProfileString(std::wstring_view section, std::wstring_view entry,
                                std::wstring_view fallback) const;
  bool GetProfileBinary(std::wstring_view section, std::wstring_view entry, std::string& bytes) const;
  // The value whatever its type; nothing when absent.
  std::optional<ProfileValue> GetValue(std::wstring_view section, std::wstring_view entry) const;

  // Writes. Each returns false when the store is read-only, a name is not
  // valid (IsValidProfileName) or the value exceeds the limits of
  // profiledata.h (nothing changes then), or when the file could not be
  // saved (the change is kept and saved later; LastError() says why).
  // A text is stored up to its first NUL.
  bool WriteProfileInt(std::wstring_view section, std::wstring_view entry, int32_t value);
  bool WriteProfileString(std::wstring_view section, std::wstring_view entry, std::wstring_view value);
  bool WriteProfileBinary(std::wstring_view section, std::wstring_view entry, std::string_view bytes);
  bool WriteValue(std::wstring_view section, std::wstring_view entry, const ProfileValue& value);
  bool DeleteProfileValue(std::wstring_view section, std::wstring_view entry);
  bool DeleteProfileSection(std::wstring_view section);

  std::vector<std::wstring> GetSectionNames() const;
  std::vector<std::wstring> GetEntryNames(std::wstring_view section) const;

  // Saves changes not yet in the file. True when nothing is left unsaved.
  bool Flush();

  const std::string& Path() const { return m_path; }
  bool IsReadOnly() const { return m_readOnly; }
  // Why the file was refused when the store opened it (empty when it was read
  // or was missing).
  std::string LoadError() const;
  // Why the last save failed (empty after a save that succeeded).
  std::string LastError() const;
  bool HasUnsavedChanges() const;

 private:
  friend class ProfileBatch;

  ProfileStore(std::string path, bool readOnly);

  // Changes not yet in the file: values set or deleted (nothing), and
  // sections deleted before them.
  struct Change {
    std::wstring section, entry;
    std::optional<ProfileValue> value;
  };
  void ApplyChanges(ProfileData& data) const;
  bool Record(std::wstring_view section, std::wstring_view entry, std::optional<ProfileValue> value);
  bool SaveLocked();

  mutable std::mutex m_lock;
  const std::string m_path;
  const bool m_readOnly;
  ProfileData m_data;  // the file as last read or saved, with the changes applied
  std::map<std::pair<std::wstring, std::wstring>, Change> m_changes;  // by folded names
  std::map<std::wstring, std::wstring> m_deletedSections;             // folded -> name
  int m_batchDepth = 0;
  std::string m_loadError;
  std::string m_lastError;
};

// Holds back the saving of a store's writes until the outermost batch ends,
// so that many writes reach the file in one save. Writes of other threads
// made meanwhile are held back with them.
class ProfileBatch {
 public:
  explicit ProfileBatch(std::shared_ptr<ProfileStore> store);
  ~ProfileBatch();
  ProfileBatch(const ProfileBatch&) = delete;
  ProfileBatch& operator=(const ProfileBatch&) = delete;

 private:
  std::shared_ptr<ProfileStore> m_store;
};

// The application's per-user profile: the store that option records and the
// shell read and write. None until the application selects one (reads then
// give their fallbacks and writes are dropped).
std::shared_ptr<ProfileStore> CurrentProfile();
void SelectProfile(std::shared_ptr<ProfileStore> store);
// Opens the per-user file of the profile key (UserProfileFile) for reading
// and writing and selects it; returns it (null when no file can be named).
std::shared_ptr<ProfileStore> SelectApplicationProfile(std::wstring_view profileKey);

// The machine-wide profile of the key, read-only (MachineProfileFile).
std::shared_ptr<ProfileStore> OpenMachineProfile(std::wstring_view profileKey);

}  // namespace bvprofile
