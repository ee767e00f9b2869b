// Reading translation dictionaries and phrase files through the archive:
// the phrase-file serialiser of CDictionary, and the file side of the
// dictionary locations (folder scan and language loading).
#include <algorithm>

#include "archive/archive.h"
#include "archive/dictionary/dictionary.h"
#include "archive/dictionary/languages.h"
#include "base/text/convert.h"
#include "platform/sys/ascii.h"
#include "platform/sys/folders.h"
#include "uiseam/appmessagebox.h"

namespace {

// Id of the description chunk of a compressed dictionary ("desc").
constexpr uint32_t kDescriptionChunk = 0x64657363;
// What a dictionary may inflate to: its description chunk holds one element,
// a phrase file the texts of a whole interface.
constexpr uint64_t kMaxDescriptionBytes = 1u << 20;
// The shift is done in 32 bits before widening: 64u << 20 is 67108864 and fits, but 4096u << 20
// would wrap to 0.
constexpr uint64_t kMaxPhraseFileBytes = 64u << 20;

std::string ReadUtf8(CBvArchive& archive, const wchar_t* name, const char* default_value = nullptr) {
  return Utf16ToUtf8(archive.ReadAttributeText(name, default_value));
}

}  // namespace

void CDictionary::MergePhraseFile(CBvArchive& archive) {
  if (!archive.IsLoading()) {
    AppMessageBox(L"Critical error", MB_OK);
    // Returns when the archive is not strict, hence the explicit return after it.
    archive.ThrowIfStrict("Dictionaries are not stored");
    return;
  }
  if (!archive.BeginBlock("language")) return;
  const std::string dest = ReadUtf8(archive, L"dest");
  // An empty language_ means nothing was merged since Clear, so the first file sets the language
  // unchecked. A non-strict archive carries on after a mismatch, and language_ then takes the new
  // file's value.
  if (!language_.empty() && language_ != dest)
    archive.ThrowIfStrict("Cannot merge language " + dest + " with " + language_);
  language_ = dest;
  archive.EndBlock("language");

  if (!archive.BeginBlock("phrases")) return;
  while (archive.HasBlock("phrase")) {
    archive.BeginBlock("phrase");
    const std::string text = ReadUtf8(archive, L"text");
    const std::string hint = ReadUtf8(archive, L"hint", "");
    const std::string translation = ReadUtf8(archive, L"dest");
    // With a non-strict archive a refused phrase is skipped and the loop goes on to the next one.
    if (!AddPhrase(text, hint, translation)) archive.ThrowIfStrict("Could not add to dictionary: " + text);
    archive.EndBlock("phrase");
  }
  archive.EndBlock("phrases");
}

// Turns a failed open and any standard exception into false. Nothing is rolled back: phrases filed
// before the exception stay in the dictionary, as does the language.
bool MergePhraseFileAt(const std::wstring& path, CDictionary& dictionary) {
  CBvArchive archive;
  archive.EnableFileAccess();
  archive.SetInflateLimit(kMaxPhraseFileBytes);
  try {
    if (!archive.Open(Utf16ToUtf8(path), CBvArchive::kLoad)) return false;
    dictionary.MergePhraseFile(archive);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Reads only the language element, under the small description limit, so a scan need not load the
// phrases. Both outputs are reset first and hold values only when kRead is returned.
DictionaryFileState ReadDictionaryLanguage(const std::wstring& path, std::string& code, uint32_t& charset) {
  code.clear();
  charset = 0;
  CBvArchive archive;
  archive.EnableFileAccess();
  // The full mask makes all 32 bits of the chunk id count.
  archive.SetChunkFilter(kDescriptionChunk, 0xFFFFFFFF);
  archive.SetInflateLimit(kMaxDescriptionBytes);
  try {
    if (!archive.Open(Utf16ToUtf8(path), CBvArchive::kLoad | CBvArchive::kChunkFilter))
      return DictionaryFileState::kNotOpened;
    archive.BeginBlock("language");
    // The code is upper-cased here, while MergePhraseFile keeps the attribute as read; the two may
    // differ in case.
    code = bvsys::AsciiUpperText(ReadUtf8(archive, L"dest"));
    charset = ParseCharsetText(ReadUtf8(archive, L"charset", "0"));
    archive.EndBlock("language");
  } catch (const std::exception&) {
    // The exception may come after code was already set, for instance while the charset is read,
    // so a half-read result is wiped.
    code.clear();
    charset = 0;
    return DictionaryFileState::kBroken;
  }
  return DictionaryFileState::kRead;
}

int CDictionaryLocations::LoadLanguage(const std::wstring& code, CDictionary& dictionary) const {
  // Comes before the search, so an unknown language leaves the dictionary empty. It also empties
  // language_, without which the first file would be checked against the previous language.
  dictionary.Clear();
  const List* list = Find(Utf16ToUtf8(code));
  if (!list) return 0;
  int merged = 0;
  // The order of the files matters, since lookups choose between phrases by the order they were
  // added. A file that breaks off midway is not counted, though its phrases remain.
  for (const File& file : list->files)
    if (MergePhraseFileAt(file.path, dictionary)) ++merged;
  return merged;
}

void ScanDictionaryFolders(const std::wstring& folder) {
  ScanDictionaryFolder(folder, CDictionaryLocations::Instance());
}

// Replaces the whole content of locations with the dictionaries found in folder; subfolders are
// not searched.
void ScanDictionaryFolder(const std::wstring& folder, CDictionaryLocations& locations) {
  locations.RemoveAll();
  std::wstring base = folder;
  while (!base.empty() && (base.back() == L'/' || base.back() == L'\\')) base.pop_back();
  // Exactly one separator ends the base: "data//" becomes "data/", and "/" stays "/".
  base += L'/';

  // Directory order is arbitrary: take the names sorted, so that the files
  // of one language are always merged in the same order.
  std::vector<std::wstring> names;
  const std::string narrowBase = Utf16ToUtf8(base);
  for (const std::string& entry : bvsys::ListFolder(narrowBase)) {
    const std::wstring name = Utf8ToUtf16(entry);
    if (name.empty() || name[0] == L'.') continue;
    // The length test keeps size() - 4 from wrapping below zero. The extension is compared
    // case-sensitively.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, L".bvd") != 0) continue;
    if (bvsys::GetPathKind(narrowBase + entry) != bvsys::PathKind::kFile) continue;
    // rfind with position 0 can match only at the start, so this accepts names that begin with one
    // of the listed names.
    const bool accepted = std::any_of(std::begin(kDictionaryFileNames), std::end(kDictionaryFileNames),
                                      [&](const wchar_t* n) { return name.rfind(n, 0) == 0; });
    if (accepted) names.push_back(name);
  }
  std::sort(names.begin(), names.end());

  for (const std::wstring& name : names) {
    CDictionaryLocations::File file;
    file.path = base + name;
    // Only a broken file is dropped; one that could not be opened is still added, with an empty
    // code and charset 0.
    if (ReadDictionaryLanguage(file.path, file.code, file.charset) == DictionaryFileState::kBroken) continue;
    // The name ends in ".bvd", so the last dot is the extension's: "data/x.bvd" looks for
    // "data/x.res". The library is set only when that file exists.
    const std::wstring library = file.path.substr(0, file.path.rfind(L'.')) + L".res";
    if (bvsys::GetPathKind(Utf16ToUtf8(library)) == bvsys::PathKind::kFile) file.library = library;
    locations.AddFile(file);
  }
}
