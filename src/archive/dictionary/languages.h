// Dictionary locations and interface languages.
//
// The interface languages are those for which a dictionary file
// "Quor<code>.bvd" and a language resource bundle "Quor<code>.res" lie side
// by side in the application's "languages" folder. CDictionaryLocations maps
// each language code to the dictionary files found for it; loading a
// language clears the translation dictionary and merges that language's
// files. The interface-language list offers the languages that have a
// resource bundle.
//
// Everything here runs on the interface thread; no lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CDictionary;

class CDictionaryLocations {
 public:
  struct File {
    std::wstring path;     // full path of the dictionary file
    std::string code;      // its "dest" attribute, upper case ("" when unreadable)
    uint32_t charset = 0;  // its "charset" attribute
    std::wstring library;  // the resource bundle beside it, "" when none
  };
  struct List {
    std::string code;
    std::vector<File> files;  // in the order found
  };

  static CDictionaryLocations& Instance();

  void RemoveAll() { map_.clear(); }
  // Files the entry under its code, creating the list when needed.
  void AddFile(const File& file);
  // Every file of every list, in map order (ascending codes) and list order.
  void CollectFiles(std::vector<File>& files) const;
  const List* Find(const std::string& code) const;

  // Clears the dictionary and merges the files of the language `code`
  // (compared exactly) in the order found. A file that cannot be read ends
  // its own merge only. Returns the number of files merged without error.
  // (Defined with the archive layer, which reads the files.)
  int LoadLanguage(const std::wstring& code, CDictionary& dictionary) const;

 private:
  std::map<std::string, List> map_;
};

// The dictionary file names accepted by a folder scan, in the order tested.
extern const wchar_t* const kDictionaryFileNames[5];

// The functions below read files through the archive layer and are defined
// there (src/archive/dictionaryfiles.cpp); link belvor_archive to use them.

// Rebuilds the location map of CDictionaryLocations::Instance() from one
// folder (the application folder followed by "languages"): the accepted
// dictionary files, in name order, each with its language code and
// character set and the resource bundle beside it. A file that cannot be
// opened is listed under an empty code; a file that is opened but broken
// is left out.
void ScanDictionaryFolders(const std::wstring& folder);
// The same on a given map.
void ScanDictionaryFolder(const std::wstring& folder, CDictionaryLocations& locations);

enum class DictionaryFileState { kRead, kNotOpened, kBroken };
// Reads "dest" (upper-cased) and "charset" from the "language" block of a
// dictionary file (the description chunk of a compressed one).
DictionaryFileState ReadDictionaryLanguage(const std::wstring& path, std::string& code, uint32_t& charset);
// Merges one phrase file into the dictionary. False (with the phrases read
// before the error kept) when the file cannot be opened or read.
bool MergePhraseFileAt(const std::wstring& path, CDictionary& dictionary);

// A "charset" value: hexadecimal after "0x", else decimal, up to the first
// character that is not a digit of that base.
uint32_t ParseCharsetText(const std::string& text);

// Interface-language list --------------------------------------------------

// Rebuilds the list from the files of CDictionaryLocations::Instance() that
// have a resource bundle; returns its length.
int BuildUiLanguageList();
int BuildUiLanguageList(const CDictionaryLocations& locations);
int GetUiLanguageCount();
std::wstring GetUiLanguageCode(int index);  // "" out of range
uint32_t GetUiLanguageCharset(int index);   // 0 out of range
// First entry equal ignoring case; 0 when none (the first is the default).
int FindUiLanguageIndex(const std::wstring& code);

// A language code that may name a file: 1 to 8 ASCII letters and digits.
bool IsValidLanguageCode(const std::wstring& code);
// The resource bundle of a language: app_dir + "languages/Quor" + code +
// ".res"; empty for a code that is not valid, so that no code can lead the
// path out of the languages folder.
std::wstring LanguageLibraryPath(const std::wstring& app_dir, const std::wstring& code);

// Language tags and locale ids ---------------------------------------------

// The locale id of the first tag that equals `tag` ignoring case; 0 when
// none ("ENGB" gives 0x0809).
uint32_t LcidFromLanguageTag(const std::wstring& tag);
// The tag of the first row with that id; "" when none.
std::wstring LanguageTagFromLcid(uint32_t lcid);
// The name shown for a language: its native name (else English, else in the
// user's language), followed by the English country name in brackets, or by
// the English language name when that differs and there is no country.
// False when no language name was found.
bool GetLanguageDisplayName(const std::wstring& tag, std::wstring& name);
