// One application option: a member of the option set (appoptions.h) with a
// fixed key, kind and built-in default.
//
// A record keeps its effective default (the machine-wide default when the
// machine has one for its key, else the built-in default) and its current
// value. It reads the value from the user's profile (section "Options" of
// bvprofile::CurrentProfile()) the first time it is asked for it, with the
// built-in default for a key the user has no value for (the effective
// default is what Reset gives), and writes
// it back only when asked to (Save, Set with saveNow); destroying a record
// writes nothing.
//
// A record can be read and changed from any thread: its state is guarded by
// its own lock, so a first Get on a worker thread and a copy of the whole set
// on the interface thread do not race.
//
// Values that a project package set (AppOptions::ApplyPackageOptions) are
// marked as such: they are never written to the user's profile, and
// AppOptions::RemovePackageOptions takes them back.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace bvprofile {
class ProfileStore;
}
class AppOptions;

namespace bvsettings {
// The profile section that holds the options, per user and machine-wide.
inline constexpr const wchar_t* kOptionsSection = L"Options";
}  // namespace bvsettings

enum class AppOptionKind : uint8_t { Integer, Text };

// One row of the option catalogue.
struct AppOptionSpec {
  int position;  // 1 to 158, the place in catalogue order
  const wchar_t* key;
  AppOptionKind kind;
  int32_t intDefault;          // built-in default of an integer option
  const wchar_t* textDefault;  // built-in default of a text option
  bool packageFlag;            // a project package may override it
};

template <typename T>
class AppOption {
 public:
  using ValueType = T;

  ~AppOption();
  AppOption(const AppOption&) = delete;
  AppOption& operator=(const AppOption&) = delete;

  // The effective default.
  T GetDefault() const;
  // The value; the first call (and the first after a copy from an unloaded
  // record) reads the user's profile, falling back to the built-in default.
  T Get() const;
  // Nothing when the record is locked. Otherwise the value becomes the new
  // one, the record counts as loaded, and with saveNow it is written to the
  // profile at once.
  void Set(const T& value, bool saveNow = false);
  // Reads the profile into the value; the loaded state stays as it is.
  void Load();
  // Writes the value to the profile when the record is loaded, not locked and
  // does not hold a package's value.
  void Save();
  // The value becomes the effective default and the record counts as loaded,
  // locked or not. Writes nothing.
  void Reset();

  const wchar_t* Key() const { return m_spec ? m_spec->key : L""; }
  const AppOptionSpec& Spec() const { return *m_spec; }
  bool PackageFlag() const { return m_packageFlag; }
  bool IsLoaded() const;
  bool IsLocked() const;
  // True while the value is one a project package set.
  bool IsFromPackage() const;
  // The value as it stands, without reading the profile.
  T Peek() const;
  // Locks the record against Set and Save (an administrator's lock-down;
  // nothing in the program sets it).
  void SetLocked(bool locked);

 private:
  friend class ::AppOptions;

  // Members are built by their set only.
  AppOption() = default;

  struct State {
    T value;
    bool loaded;
    bool fromPackage;
  };

  // Construction of a member: the effective default from the machine-wide
  // store (null: the built-in default).
  void Init(const AppOptionSpec& spec, const bvprofile::ProfileStore* machine);
  T BuiltIn() const;
  T ReadProfileLocked() const;
  void WriteProfileLocked() const;
  State Snapshot() const;
  void Assign(const State& state);
  // A package's value (null: none): the value returns to the default, the
  // record counts as loaded and as holding a package value, and takes the
  // package's value unless it is locked.
  void ApplyPackageValue(const T* packageValue);
  // The value a package set is taken back: the record reads the profile again
  // on its next Get.
  void DropPackageValue();

  const AppOptionSpec* m_spec = nullptr;
  T m_defaultValue{};
  mutable std::mutex m_lock;
  mutable T m_value{};
  bool m_locked = false;
  mutable bool m_loaded = false;
  bool m_saveOnDestroy = false;
  bool m_packageFlag = false;
  mutable bool m_fromPackage = false;
};

using AppOptionInt = AppOption<int32_t>;
using AppOptionText = AppOption<std::wstring>;

extern template class AppOption<int32_t>;
extern template class AppOption<std::wstring>;
