// The interface language: which language resource library the program
// uses, switching it, the list of languages on offer and the character-set
// option.
//
// The library of a language code lies at <program folder>/languages/
// Quor<code>.res. A code names a file only when it is exactly four ASCII
// letters; any other code (one that could lead the path elsewhere, such as
// "../../x") is treated as a code without a library.
#pragma once

#include <string>

namespace bvui {

class ResourceModule;

// The default language.
inline constexpr const wchar_t* kDefaultLanguage = L"ENGB";
// The profile section and value that record the language in use.
inline constexpr const wchar_t* kInfoSection = L"Info";
inline constexpr const wchar_t* kCurrentLanguageEntry = L"CurrentLanguage";

// Four ASCII letters.
bool IsLanguageCode(const std::wstring& code);
// The library path of a code; empty for a code that is not one.
std::string LanguageLibraryFile(const std::wstring& app_dir, const std::wstring& code);

class LanguageLibrary {
 public:
  // `app_dir`: the program's folder, ending with "/".
  explicit LanguageLibrary(std::wstring app_dir);

  // The start-up loader: the user's library when the option OverrideLang
  // is set and UserLangCode has one, else the default library; reloads the
  // translation dictionary for that code and records the code as
  // "Info"/"CurrentLanguage". Null when the default library cannot be
  // loaded either. `loaded_code`, when given, receives the code loaded.
  const ResourceModule* LoadLanguageDll(std::wstring* loaded_code = nullptr);
  // After the options dialog: installs the library of `code` as the
  // resource module and reloads the dictionary; a code without a library
  // shows "No resources for <code> could be found" and runs the start-up
  // loader (the module in use stays). An empty code runs the start-up
  // loader only. Records the application's code in the profile.
  void SwitchLanguage(const std::wstring& code);
  // Scans <program folder>/languages for dictionary files and rebuilds the
  // list of interface languages.
  void BuildLanguageList();

  // The code of the interface language in use (initially "ENGB").
  const std::wstring& Code() const { return code_; }
  const std::wstring& AppDir() const { return app_dir_; }
  void SetCode(const std::wstring& code) { code_ = code; }

 private:
  void ReloadDictionary(const std::wstring& code);
  void RecordCode(const std::wstring& code);

  std::wstring app_dir_;
  std::wstring code_ = kDefaultLanguage;
};

// Start-up's step: loads the library (LoadLanguageDll) and installs it as
// the resource module. Without one the message "No resources could be
// found" is shown and false returned (start-up then ends). The library's
// code becomes the application's language code.
bool InstallLanguageLibrary(LanguageLibrary& library);

// Normalises the option CharSet: a value outside the character-set numbers
// 0, 1, 2, 77, 128, 129, 130, 134, 136, 161, 162, 163, 177, 178, 186, 204,
// 222, 238, 255 (negative ones included) becomes 0; unless the option is
// locked the result is stored and written to the profile. Returns it.
int ValidateCharSet();
// The rule alone.
int ValidCharSet(int value);

}  // namespace bvui
