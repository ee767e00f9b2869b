/*
 * Keeps one profile file in memory and writes changes back by merging them into the file as it
 * stands on disk. Value writes pass through Record, which updates m_data for readers and notes the
 * change in m_changes; section deletions go to m_deletedSections. SaveLocked then rereads the
 * file, applies both lists and replaces it, and only a completed save clears them. Callers of
 * SaveLocked hold m_lock. While m_batchDepth is above zero, writes leave the saving to the end of
 * the last ProfileBatch.
 */
#include "settings/profile/profilestore.h"

#include <cerrno>
#include <cstring>

#include "platform/sys/file.h"
#include "platform/sys/folders.h"
#include "settings/profile/profilepaths.h"

namespace bvprofile {

namespace {

std::string ErrnoText(const std::string& what, int error) { return what + ": " + std::strerror(error); }

enum class FileState { Missing, Read, Refused };

// Reads and parses the profile file. A file that is not a regular file, is
// too large, cannot be read or is malformed is refused.
FileState ReadProfileFile(const std::string& path, ProfileData& out, std::string& error) {
  // Cleared first, so a missing file leaves an empty profile and not what the caller had in it.
  out = ProfileData();
  CStdioFile file;
  int openError = 0;
  if (!file.Open(path, CFile::modeRead, &openError)) {
    // Only ENOENT counts as missing. Another failure, such as a lack of permission, is a refusal,
    // which makes a save move the file aside before it writes.
    if (openError == ENOENT) return FileState::Missing;
    // The file opens only as a regular file.
    error = openError == EISDIR || openError == EINVAL ? path + ": not a regular file"
                                                       : ErrnoText(path, openError);
    return FileState::Refused;
  }
  std::string bytes;
  char buffer[65536];
  try {
    // The check comes before each read, so a huge file costs at most one buffer more than the
    // limit in memory.
    while (bytes.size() <= kMaxProfileFileBytes) {  // past it the parser refuses the text
      const std::size_t got = file.Read(buffer, sizeof buffer);
      if (got == 0) break;
      bytes.append(buffer, got);
    }
  } catch (const CFileException& e) {
    error = ErrnoText(path, e.Error());
    return FileState::Refused;
  }
  if (!ParseProfileData(bytes, out, error)) {
    error = path + ": " + error;
    return FileState::Refused;
  }
  return FileState::Read;
}

// Creates the missing folders of an absolute path owner-only. The last one
// must be a real folder of this user; when others may enter it, it is closed
// to them.
bool EnsurePrivateFolder(const std::string& folder, std::string& error) {
  if (!bvsys::MakeFolders(folder, 0700, &error)) return false;
  int code = 0;
  switch (bvsys::ClaimOwnFolder(folder, 077, &code)) {
    case bvsys::OwnFolder::kOk: return true;
    case bvsys::OwnFolder::kCannotRestrict: error = ErrnoText(folder, code); return false;
    default: error = folder + ": not a folder of this user"; return false;
  }
}

// Numbers have a fixed width and need no limit. A text is measured in wide characters, not in the
// bytes it takes in the file.
bool ValueFits(const ProfileValue& value) {
  switch (value.type) {
    case ProfileType::Text: return value.text.size() <= kMaxProfileTextLength;
    case ProfileType::Binary: return value.bytes.size() <= kMaxProfileBinaryBytes;
    case ProfileType::Number: break;
  }
  return true;
}

struct CurrentHolder {
  std::mutex lock;
  std::shared_ptr<ProfileStore> store;
};

// The static is made at the first call, so it is ready even for a caller that runs during static
// initialisation.
CurrentHolder& Current() {
  // Never destroyed: records destroyed at exit may still ask for it.
  static CurrentHolder* holder = new CurrentHolder;
  return *holder;
}

}  // namespace

// The constructor is private, which rules out std::make_shared here.
std::shared_ptr<ProfileStore> ProfileStore::Open(std::string path, Access access) {
  return std::shared_ptr<ProfileStore>(new ProfileStore(std::move(path), access == Access::ReadOnly));
}

ProfileStore::ProfileStore(std::string path, bool readOnly) : m_path(std::move(path)), m_readOnly(readOnly) {
  // An empty or relative path still gives a store, an empty one whose reads return their
  // fallbacks. OpenMachineProfile depends on this when the key is refused and the path is empty.
  if (m_path.empty() || m_path[0] != '/') {
    m_loadError = "no profile file";
    return;
  }
  ReadProfileFile(m_path, m_data, m_loadError);
}

// Last attempt to save. Its result reaches nobody, so a caller that must know the outcome calls
// Flush first.
ProfileStore::~ProfileStore() {
  std::lock_guard<std::mutex> guard(m_lock);
  SaveLocked();
}

// Returns a copy, because a pointer into m_data could dangle as soon as the lock is released and
// another thread writes.
std::optional<ProfileValue> ProfileStore::GetValue(std::wstring_view section, std::wstring_view entry) const {
  std::lock_guard<std::mutex> guard(m_lock);
  const ProfileValue* value = m_data.Find(section, entry);
  return value ? std::optional<ProfileValue>(*value) : std::nullopt;
}

int32_t ProfileStore::GetProfileInt(std::wstring_view section, std::wstring_view entry,
                                    int32_t fallback) const {
  std::lock_guard<std::mutex> guard(m_lock);
  const ProfileValue* value = m_data.Find(section, entry);
  // The cast undoes the one in WriteProfileInt: a stored 4294967295 reads as -1.
  return value && value->type == ProfileType::Number ? static_cast<int32_t>(value->number) : fallback;
}

std::wstring ProfileStore::GetProfileString(std::wstring_view section, std::wstring_view entry,
                                            std::wstring_view fallback) const {
  std::lock_guard<std::mutex> guard(m_lock);
  const ProfileValue* value = m_data.Find(section, entry);
  return value && value->type == ProfileType::Text ? value->text : std::wstring(fallback);
}

bool ProfileStore::GetProfileBinary(std::wstring_view section, std::wstring_view entry,
                                    std::string& bytes) const {
  std::lock_guard<std::mutex> guard(m_lock);
  const ProfileValue* value = m_data.Find(section, entry);
  const bool found = value && value->type == ProfileType::Binary;
  bytes = found ? value->bytes : std::string();
  return found;
}

std::vector<std::wstring> ProfileStore::GetSectionNames() const {
  std::lock_guard<std::mutex> guard(m_lock);
  std::vector<std::wstring> names;
  // The map key is the folded name; callers get the name as it was spelled.
  for (const auto& [folded, section] : m_data.Sections()) names.push_back(section.name);
  return names;
}

std::vector<std::wstring> ProfileStore::GetEntryNames(std::wstring_view section) const {
  std::lock_guard<std::mutex> guard(m_lock);
  std::vector<std::wstring> names;
  // An unknown section gives an empty list, just like a section without entries.
  if (const ProfileSection* s = m_data.FindSection(section)) {
    for (const auto& [folded, entry] : s->values) names.push_back(entry.first);
  }
  return names;
}

bool ProfileStore::WriteProfileInt(std::wstring_view section, std::wstring_view entry, int32_t value) {
  return WriteValue(section, entry, ProfileValue::FromNumber(static_cast<uint32_t>(value)));
}

bool ProfileStore::WriteProfileString(std::wstring_view section, std::wstring_view entry,
                                      std::wstring_view value) {
  return WriteValue(section, entry, ProfileValue::FromText(value));
}

bool ProfileStore::WriteProfileBinary(std::wstring_view section, std::wstring_view entry,
                                      std::string_view bytes) {
  return WriteValue(section, entry, ProfileValue::FromBinary(bytes));
}

bool ProfileStore::WriteValue(std::wstring_view section, std::wstring_view entry, const ProfileValue& value) {
  if (!ValueFits(value)) return false;
  ProfileValue stored = value;
  if (stored.type == ProfileType::Text) stored = ProfileValue::FromText(value.text);
  return Record(section, entry, std::move(stored));
}

bool ProfileStore::DeleteProfileValue(std::wstring_view section, std::wstring_view entry) {
  return Record(section, entry, std::nullopt);
}

bool ProfileStore::DeleteProfileSection(std::wstring_view section) {
  // Needs no lock: m_readOnly is const and the name belongs to the caller.
  if (m_readOnly || !IsValidProfileName(section)) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  // An empty entry name sorts before all others, so lower_bound finds the section's first change,
  // and the loop stops at the first key of another section.
  const std::wstring folded = FoldProfileName(section);
  // Changes recorded before inside the section are superseded.
  for (auto it = m_changes.lower_bound({folded, std::wstring()});
       it != m_changes.end() && it->first.first == folded;)
    it = m_changes.erase(it);
  // Noted even when m_data has no such section, because another program may have added it to the
  // file since it was read.
  m_deletedSections[folded] = section;
  m_data.RemoveSection(section);
  return m_batchDepth > 0 || SaveLocked();
}

bool ProfileStore::Record(std::wstring_view section, std::wstring_view entry,
                          std::optional<ProfileValue> value) {
  if (m_readOnly || !IsValidProfileName(section) || !IsValidProfileName(entry)) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  // A write that changes nothing this store holds saves nothing (a change
  // still waiting from before is saved as it would be by any write).
  const ProfileValue* held = m_data.Find(section, entry);
  // The held value decides, not the file: writing 5 over a held 5 records no change, so a 7 that
  // another program has put in the file meanwhile stays there.
  if (value ? held && *held == *value : held == nullptr) return m_batchDepth > 0 || SaveLocked();
  if (value) {
    m_data.Set(section, entry, *value);
  } else {
    m_data.Remove(section, entry);
  }
  // The key is the folded pair, so a later write of the same entry replaces the earlier one:
  // writing 1 and then 2 leaves a single change holding 2.
  m_changes[{FoldProfileName(section), FoldProfileName(entry)}] =
      Change{std::wstring(section), std::wstring(entry), std::move(value)};
  // Inside a batch, true means only that the change was accepted; a failed save shows later in
  // LastError().
  return m_batchDepth > 0 || SaveLocked();
}

void ProfileStore::ApplyChanges(ProfileData& data) const {
  // Sections go first, since the changes still listed were made after the deletion. Deleting a
  // section and then writing x in it must leave the section with x alone.
  for (const auto& [folded, name] : m_deletedSections) data.RemoveSection(name);
  for (const auto& [key, change] : m_changes) {
    if (change.value) {
      data.Set(change.section, change.entry, *change.value);
    } else {
      data.Remove(change.section, change.entry);
    }
  }
}

bool ProfileStore::SaveLocked() {
  // Also the way out for a read-only store, whose writes are refused before anything is recorded.
  if (m_changes.empty() && m_deletedSections.empty()) return true;
  const std::size_t slash = m_path.rfind('/');
  // A slash at position 0 would leave an empty folder name, so a file directly under the root is
  // refused as well.
  if (m_readOnly || slash == std::string::npos || slash == 0) {
    m_lastError = "no profile file to save to";
    return false;
  }
  const std::string folder = m_path.substr(0, slash);
  std::string error;
  if (!EnsurePrivateFolder(folder, error)) {
    m_lastError = error;
    return false;
  }
  // Held until the function returns, so that another writer using this lock cannot change the file
  // between the read and the replacement.
  const bvsys::FolderLock folderLock(folder);
  if (!folderLock.Locked()) {
    m_lastError = ErrnoText(folder, folderLock.Error());
    return false;
  }
  // The file as it is now, with this store's changes on top. A file that is
  // refused now is kept aside and replaced by what this store holds.
  ProfileData merged;
  switch (ReadProfileFile(m_path, merged, error)) {
    case FileState::Read: ApplyChanges(merged); break;
    case FileState::Refused:
      // If the move fails, the save stops here and the refused file is not overwritten.
      if (int code = 0; !bvsys::RenameFile(m_path, m_path + ".bad", &code)) {
        m_lastError = ErrnoText(m_path, code);
        return false;
      }
      merged = m_data;
      break;
    // m_data holds the values read earlier as well as the changes, so a file deleted meanwhile is
    // written again in full.
    case FileState::Missing: merged = m_data; break;
  }
  const std::string bytes = FormatProfileData(merged);
  // Checked before writing, because a file over the limit would be refused at the next read.
  if (bytes.size() > kMaxProfileFileBytes) {
    m_lastError = m_path + ": profile larger than " + std::to_string(kMaxProfileFileBytes) + " bytes";
    return false;
  }
  if (!bvsys::ReplaceFile(m_path, bytes, 0600, &error)) {
    m_lastError = error;
    return false;
  }
  // Memory takes over the merged result, so values from other writers become visible to readers
  // after a save. The lists are cleared only here; each failure above returns with them intact.
  m_data = std::move(merged);
  m_changes.clear();
  m_deletedSections.clear();
  m_lastError.clear();
  return true;
}

bool ProfileStore::Flush() {
  // Saves at once even while a batch is open.
  std::lock_guard<std::mutex> guard(m_lock);
  return SaveLocked();
}

std::string ProfileStore::LoadError() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_loadError;
}

std::string ProfileStore::LastError() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_lastError;
}

bool ProfileStore::HasUnsavedChanges() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return !m_changes.empty() || !m_deletedSections.empty();
}

ProfileBatch::ProfileBatch(std::shared_ptr<ProfileStore> store) : m_store(std::move(store)) {
  // A null store makes the batch do nothing, so callers may pass CurrentProfile() without a check.
  if (!m_store) return;
  std::lock_guard<std::mutex> guard(m_store->m_lock);
  ++m_store->m_batchDepth;
}

ProfileBatch::~ProfileBatch() {
  if (!m_store) return;
  std::lock_guard<std::mutex> guard(m_store->m_lock);
  // Nested batches only count: two open batches go from 2 to 1 without saving, and the step to 0
  // saves. The guard is released before m_store is, so a store destroyed with its last batch can
  // take its lock again.
  if (--m_store->m_batchDepth == 0) m_store->SaveLocked();
}

std::shared_ptr<ProfileStore> CurrentProfile() {
  CurrentHolder& holder = Current();
  std::lock_guard<std::mutex> guard(holder.lock);
  return holder.store;
}

void SelectProfile(std::shared_ptr<ProfileStore> store) {
  CurrentHolder& holder = Current();
  std::lock_guard<std::mutex> guard(holder.lock);
  // If this was the last reference to the replaced store, its destructor saves it here, while the
  // holder's lock is held.
  holder.store = std::move(store);
}

std::shared_ptr<ProfileStore> SelectApplicationProfile(std::wstring_view profileKey) {
  const std::string path = UserProfileFile(profileKey);
  // A key without a path selects null, which also drops the store selected before.
  std::shared_ptr<ProfileStore> store =
      path.empty() ? nullptr : ProfileStore::Open(path, ProfileStore::Access::ReadWrite);
  SelectProfile(store);
  return store;
}

std::shared_ptr<ProfileStore> OpenMachineProfile(std::wstring_view profileKey) {
  return ProfileStore::Open(MachineProfileFile(profileKey), ProfileStore::Access::ReadOnly);
}

}  // namespace bvprofile
