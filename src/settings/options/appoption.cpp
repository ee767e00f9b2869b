/*
 * Keeps one option's value in step with the user's profile. Init sets the effective default, the
 * first Get replaces it with the stored value, and later changes stay in memory until Save, or Set
 * with saveNow, writes them. Three flags under the record's lock steer this: loaded, locked and
 * from a package. Overloads chosen by the value's type reach the integer or text calls of the
 * profile, while text keys that count as secret go to the secret store. Functions ending in Locked
 * expect the caller to hold m_lock, which is not recursive.
 */
#include "settings/options/appoption.h"

#include <type_traits>

#include "base/text/convert.h"
#include "settings/options/machineoptions.h"
#include "settings/options/secretoptions.h"
#include "settings/profile/profilestore.h"

using bvsettings::kOptionsSection;

namespace {

int32_t ReadStored(const bvprofile::ProfileStore& store, const wchar_t* key, int32_t fallback) {
  return store.GetProfileInt(kOptionsSection, key, fallback);
}

std::wstring ReadStored(const bvprofile::ProfileStore& store, const wchar_t* key,
                        const std::wstring& fallback) {
  return store.GetProfileString(kOptionsSection, key, fallback);
}

// A secret option: from the secret store; a plain value left in the profile
// moves into the store when the store keeps it beyond the run.
std::wstring ReadSecret(bvprofile::ProfileStore* profile, const wchar_t* key, const std::wstring& fallback) {
  const std::string name = Utf16ToUtf8(key);
  std::string secret;
  // The secret store wins: once it has a value, a plain one in the profile is not even looked at.
  if (bvsettings::LookupSecretOption(name, secret)) return Utf8ToUtf16(secret);
  if (!profile || !profile->GetValue(kOptionsSection, key)) return fallback;
  const std::wstring plain = profile->GetProfileString(kOptionsSection, key, fallback);
  // Keeping comes before deleting, so a value the store does not keep stays readable in the
  // profile.
  if (bvsettings::KeepSecretOption(name, Utf16ToUtf8(plain))) profile->DeleteProfileValue(kOptionsSection, key);
  return plain;
}

// The profile never keeps a secret option: a new value replaces any plain
// one there.
void WriteSecret(bvprofile::ProfileStore* profile, const wchar_t* key, const std::wstring& value) {
  bvsettings::KeepSecretOption(Utf16ToUtf8(key), Utf16ToUtf8(value));
  if (profile && profile->GetValue(kOptionsSection, key)) profile->DeleteProfileValue(kOptionsSection, key);
}

void WriteStored(bvprofile::ProfileStore& store, const wchar_t* key, int32_t value) {
  store.WriteProfileInt(kOptionsSection, key, value);
}

void WriteStored(bvprofile::ProfileStore& store, const wchar_t* key, const std::wstring& value) {
  store.WriteProfileString(kOptionsSection, key, value);
}

int32_t MachineDefault(const bvprofile::ProfileStore* machine, const AppOptionSpec& spec, int32_t builtIn) {
  // The argument order differs from the text lookup below: here the fallback comes before the key.
  return GetMachineOptionInt(machine, builtIn, spec.key);
}

std::wstring MachineDefault(const bvprofile::ProfileStore* machine, const AppOptionSpec& spec,
                            const std::wstring& builtIn) {
  return GetMachineOptionString(machine, spec.key, builtIn);
}

}  // namespace

template <typename T>
T AppOption<T>::BuiltIn() const {
  // Only the branch for T is compiled; an integer default would not convert to a text.
  if constexpr (std::is_same_v<T, int32_t>) {
    return m_spec->intDefault;
  } else {
    return m_spec->textDefault;
  }
}

template <typename T>
AppOption<T>::~AppOption() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_saveOnDestroy && m_loaded && !m_locked && !m_fromPackage) WriteProfileLocked();
}

template <typename T>
void AppOption<T>::Init(const AppOptionSpec& spec, const bvprofile::ProfileStore* machine) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Must come first, since BuiltIn reads through m_spec. The record keeps only this pointer, so
  // the spec has to outlive it.
  m_spec = &spec;
  m_defaultValue = MachineDefault(machine, spec, BuiltIn());
  m_value = m_defaultValue;
  m_locked = m_loaded = m_saveOnDestroy = m_fromPackage = false;
  m_packageFlag = spec.packageFlag;
}

template <typename T>
T AppOption<T>::ReadProfileLocked() const {
  // Without a stored value the built-in default holds: a machine-wide
  // default shows only until the first read and after Reset.
  std::shared_ptr<bvprofile::ProfileStore> store = bvprofile::CurrentProfile();
  if constexpr (std::is_same_v<T, std::wstring>) {
    // Tested before the null check on the store, because a secret can be found even when there is
    // no current profile.
    if (bvsettings::IsSecretOption(m_spec->key)) return ReadSecret(store.get(), m_spec->key, BuiltIn());
  }
  // With a built-in default of 3, a machine-wide default of 5 and no user value, a new record
  // peeks as 5, its first Get gives 3, and Reset brings back 5.
  return store ? ReadStored(*store, m_spec->key, BuiltIn()) : BuiltIn();
}

template <typename T>
void AppOption<T>::WriteProfileLocked() const {
  // The result is not reported: a failed write keeps the record as it is and
  // the store saves its changes with its next save.
  std::shared_ptr<bvprofile::ProfileStore> store = bvprofile::CurrentProfile();
  if constexpr (std::is_same_v<T, std::wstring>) {
    // Returning here keeps the secret from also reaching the plain write below.
    if (bvsettings::IsSecretOption(m_spec->key)) return WriteSecret(store.get(), m_spec->key, m_value);
  }
  if (store) WriteStored(*store, m_spec->key, m_value);
}

template <typename T>
T AppOption<T>::GetDefault() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_defaultValue;
}

template <typename T>
T AppOption<T>::Get() const {
  std::lock_guard<std::mutex> guard(m_lock);
  // Check and read happen under one lock, so of two threads making the first Get, one reads the
  // profile and the other finds the value loaded.
  if (!m_loaded) {
    m_value = ReadProfileLocked();
    m_loaded = true;
    m_fromPackage = false;
  }
  return m_value;
}

template <typename T>
void AppOption<T>::Set(const T& value, bool saveNow) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_locked) return;
  m_value = value;
  m_loaded = true;
  // Clearing the mark makes this the user's own value: Save may write it and DropPackageValue
  // leaves it alone.
  m_fromPackage = false;
  if (saveNow) WriteProfileLocked();
}

template <typename T>
void AppOption<T>::Load() {
  std::lock_guard<std::mutex> guard(m_lock);
  // As m_loaded is untouched, a record not yet loaded still reads again on its next Get, and Save
  // skips it.
  m_value = ReadProfileLocked();
  m_fromPackage = false;
}

template <typename T>
void AppOption<T>::Save() {
  std::lock_guard<std::mutex> guard(m_lock);
  // An unloaded record may hold just its default, which would overwrite the user's stored value.
  if (m_loaded && !m_locked && !m_fromPackage) WriteProfileLocked();
}

template <typename T>
void AppOption<T>::Reset() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_value = m_defaultValue;
  // Counting as loaded stops the next Get from bringing the stored value back, and lets a later
  // Save write the default as the user's value.
  m_loaded = true;
  m_fromPackage = false;
}

template <typename T>
bool AppOption<T>::IsLoaded() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_loaded;
}

template <typename T>
bool AppOption<T>::IsLocked() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_locked;
}

template <typename T>
bool AppOption<T>::IsFromPackage() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_fromPackage;
}

template <typename T>
T AppOption<T>::Peek() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_value;
}

template <typename T>
void AppOption<T>::SetLocked(bool locked) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_locked = locked;
}

template <typename T>
typename AppOption<T>::State AppOption<T>::Snapshot() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return State{m_value, m_loaded, m_fromPackage};
}

template <typename T>
void AppOption<T>::Assign(const State& state) {
  std::lock_guard<std::mutex> guard(m_lock);
  // The state arrives as a copy, so no two records' locks are held together and sets copied in
  // opposite directions cannot deadlock.
  m_value = state.value;
  m_loaded = state.loaded;
  m_fromPackage = state.fromPackage;
}

template <typename T>
void AppOption<T>::ApplyPackageValue(const T* packageValue) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_value = m_defaultValue;
  m_loaded = true;
  // Marked even without a package value. With 7 in the profile, a default of 5 and a null pointer,
  // Get gives 5, Save writes nothing, and after DropPackageValue the next Get reads 7 again.
  m_fromPackage = true;
  if (packageValue && !m_locked) m_value = *packageValue;
}

template <typename T>
void AppOption<T>::DropPackageValue() {
  std::lock_guard<std::mutex> guard(m_lock);
  // Set, Load or Reset since then has cleared the mark, and that newer value stays.
  if (!m_fromPackage) return;
  m_value = m_defaultValue;
  m_loaded = false;
  m_fromPackage = false;
}

// The header declares these two instantiations extern, so other files link to the bodies generated
// here.
template class AppOption<int32_t>;
template class AppOption<std::wstring>;
