/*
 * Finds the resource library of a language code and keeps the current module, the dictionary and
 * the code recorded in the profile in step with it. LoadLanguageDll loads and records but changes
 * neither the current module nor code_; InstallLanguageLibrary does both at start-up, and
 * SwitchLanguage does both itself when the new code has a library. The character-set functions
 * stand apart and touch only their option.
 */
#include "ui/language/languages.h"

#include <algorithm>
#include <iterator>

#include "archive/dictionary/dictionary.h"
#include "archive/dictionary/languages.h"
#include "base/text/convert.h"
#include "settings/options/appoptions.h"
#include "settings/profile/profilestore.h"
#include "ui/language/library.h"
#include "uiseam/appmessagebox.h"

namespace bvui {

bool IsLanguageCode(const std::wstring& code) {
  return code.size() == 4 && std::all_of(code.begin(), code.end(), [](wchar_t c) {
           return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
         });
}

// With app_dir "/opt/app/" the code "ENGB" gives "/opt/app/languages/QuorENGB.res"; for "ENG" the
// result is empty and LoadCode stops before any file is opened.
std::string LanguageLibraryFile(const std::wstring& app_dir, const std::wstring& code) {
  if (!IsLanguageCode(code)) return {};
  return Utf16ToUtf8(app_dir + L"languages/Quor" + code + L".res");
}

namespace {

const ResourceModule* LoadCode(const std::wstring& app_dir, const std::wstring& code) {
  const std::string path = LanguageLibraryFile(app_dir, code);
  return path.empty() ? nullptr : LoadResourceModule(path);
}

}  // namespace

LanguageLibrary::LanguageLibrary(std::wstring app_dir) : app_dir_(std::move(app_dir)) {}

void LanguageLibrary::ReloadDictionary(const std::wstring& code) {
  CDictionaryLocations::Instance().LoadLanguage(code, CDictionary::Instance());
}

void LanguageLibrary::RecordCode(const std::wstring& code) {
  if (auto profile = bvprofile::CurrentProfile()) profile->WriteProfileString(kInfoSection, kCurrentLanguageEntry, code);
}

const ResourceModule* LanguageLibrary::LoadLanguageDll(std::wstring* loaded_code) {
  std::wstring code = kDefaultLanguage;
  const ResourceModule* module = nullptr;
  if (theAppOptions.OverrideLang.Get() != 0) {
    const std::wstring user = theAppOptions.UserLangCode.Get();
    module = LoadCode(app_dir_, user);
    // The code changes only once the user's library has loaded, so a failed try leaves the default
    // code for the dictionary and the record.
    if (module) code = user;
  }
  if (!module) module = LoadCode(app_dir_, kDefaultLanguage);
  ReloadDictionary(code);
  RecordCode(code);
  if (loaded_code) *loaded_code = code;
  return module;
}

void LanguageLibrary::SwitchLanguage(const std::wstring& code) {
  if (code.empty()) {
    LoadLanguageDll();
  } else {
    if (const ResourceModule* module = LoadCode(app_dir_, code)) {
      SetResourceModule(module);
      code_ = code;
    } else {
      AppMessageBox(L"No resources for <" + code + L"> could be found", MB_OK);
      LoadLanguageDll();
    }
    // After a failed switch the start-up loader may have loaded the dictionary of another code;
    // this brings back the one for code_.
    ReloadDictionary(code_);
  }
  // Must come last, since LoadLanguageDll records the code it loaded, which can differ from code_.
  RecordCode(code_);
}

void LanguageLibrary::BuildLanguageList() {
  ScanDictionaryFolders(app_dir_ + L"languages");
  BuildUiLanguageList();
}

bool InstallLanguageLibrary(LanguageLibrary& library) {
  std::wstring code;
  const ResourceModule* module = library.LoadLanguageDll(&code);
  if (!module) {
    // The text is a literal because LoadString returns empty texts until a module is installed.
    AppMessageBox(L"No resources could be found", MB_OK);
    return false;
  }
  SetResourceModule(module);
  library.SetCode(code);
  return true;
}

int ValidCharSet(int value) {
  static constexpr int kCharSets[] = {0, 1, 2, 77, 128, 129, 130, 134, 136, 161, 162, 163, 177, 178, 186, 204, 222, 238, 255};
  return std::find(std::begin(kCharSets), std::end(kCharSets), value) != std::end(kCharSets) ? value : 0;
}

int ValidateCharSet() {
  const int value = ValidCharSet(theAppOptions.CharSet.Get());
  // A locked option of 5 stays 5, while the caller still gets 0.
  if (!theAppOptions.CharSet.IsLocked()) theAppOptions.CharSet.Set(value, true);
  return value;
}

}  // namespace bvui
