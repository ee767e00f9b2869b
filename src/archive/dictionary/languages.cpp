/*
 * Keeps the dictionary files found per language code, turns them into the list of interface
 * languages on offer, and translates between language tags, Windows locale ids and display names.
 * Files enter the location map through AddFile; BuildUiLanguageList flattens that map into two
 * module-wide vectors, which the index-based getters read. That list is a snapshot, so it must be
 * built again after the map changes. The tag functions stand apart: they search one constant table
 * from the top, and a display name is reached from tag to locale id to ICU locale.
 */
#include "archive/dictionary/languages.h"

#include <unicode/uloc.h>

#include <algorithm>

#include "archive/dictionary/dictionary.h"
#include "base/text/convert.h"
#include "platform/sys/ascii.h"

const wchar_t* const kDictionaryFileNames[5] = {L"QuorENGB.bvd", L"QuorFRFR.bvd", L"QuorESES.bvd",
                                                L"QuorDEDE.bvd", L"QuorITIT.bvd"};

namespace {

// The interface-language list, built by BuildUiLanguageList.
std::vector<std::wstring> g_ui_codes;
// Runs parallel to g_ui_codes: entry i of both belongs to the same file, so the two are cleared
// and filled together.
std::vector<uint32_t> g_ui_charsets;

struct LcidRow {
  const wchar_t* tag;
  uint32_t lcid;
};

// Order matters, since both lookups stop at the first matching row. The tag azaz stands twice and
// gives 0x042C, while 0x082C still maps back to azaz; 0x0C01 gives ar, not areg, because ar comes
// first.
const LcidRow kLcidTable[] = {
    {L"af", 0x0436},   {L"sq", 0x041C},   {L"arae", 0x3801}, {L"arbh", 0x3C01}, {L"ardz", 0x1401},
    {L"ar", 0x0C01},   {L"areg", 0x0C01}, {L"ariq", 0x0801}, {L"arjo", 0x2C01}, {L"arkw", 0x3401},
    {L"arlb", 0x3001}, {L"arly", 0x1001}, {L"arma", 0x1801}, {L"arom", 0x2001}, {L"arqa", 0x4001},
    {L"arsa", 0x0401}, {L"arsy", 0x2801}, {L"artn", 0x1C01}, {L"arye", 0x2401}, {L"hy", 0x042B},
    {L"azaz", 0x042C}, {L"azaz", 0x082C}, {L"eu", 0x042D},   {L"be", 0x0423},   {L"bg", 0x0402},
    {L"ca", 0x0403},   {L"zhcn", 0x0804}, {L"zhhk", 0x0C04}, {L"zhmo", 0x1404}, {L"zhsg", 0x1004},
    {L"zhtw", 0x0404}, {L"hr", 0x041A},   {L"cs", 0x0405},   {L"da", 0x0406},   {L"nlnl", 0x0413},
    {L"nlbe", 0x0813}, {L"enau", 0x0C09}, {L"enbz", 0x2809}, {L"enca", 0x1009}, {L"encb", 0x2409},
    {L"enie", 0x1809}, {L"enjm", 0x2009}, {L"ennz", 0x1409}, {L"enph", 0x3409}, {L"enza", 0x1C09},
    {L"entt", 0x2C09}, {L"engb", 0x0809}, {L"enus", 0x0409}, {L"et", 0x0425},   {L"fa", 0x0429},
    {L"fi", 0x040B},   {L"fo", 0x0438},   {L"frfr", 0x040C}, {L"frbe", 0x080C}, {L"frca", 0x0C0C},
    {L"frlu", 0x140C}, {L"frch", 0x100C}, {L"gdie", 0x083C}, {L"gd", 0x043C},   {L"dede", 0x0407},
    {L"deat", 0x0C07}, {L"deli", 0x1407}, {L"delu", 0x1007}, {L"dech", 0x0807}, {L"el", 0x0408},
    {L"he", 0x040D},   {L"hi", 0x0439},   {L"hu", 0x040E},   {L"is", 0x040F},   {L"id", 0x0421},
    {L"itit", 0x0410}, {L"itch", 0x0810}, {L"ja", 0x0411},   {L"ko", 0x0412},   {L"lv", 0x0426},
    {L"lt", 0x0427},   {L"mk", 0x042F},   {L"msmy", 0x043E}, {L"msbn", 0x083E}, {L"mt", 0x043A},
    {L"mr", 0x044E},   {L"nono", 0x0414}, {L"nono", 0x0814}, {L"pl", 0x0415},   {L"ptpt", 0x0816},
    {L"ptbr", 0x0416}, {L"rm", 0x0417},   {L"ro", 0x0418},   {L"romo", 0x0818}, {L"ru", 0x0419},
    {L"rumo", 0x0819}, {L"sa", 0x044F},   {L"srsp", 0x0C1A}, {L"srsp", 0x081A}, {L"tn", 0x0432},
    {L"sl", 0x0424},   {L"sk", 0x041B},   {L"sb", 0x042E},   {L"eses", 0x0C0A}, {L"esar", 0x2C0A},
    {L"esbo", 0x400A}, {L"escl", 0x340A}, {L"esco", 0x240A}, {L"escr", 0x140A}, {L"esdo", 0x1C0A},
    {L"esec", 0x300A}, {L"esgt", 0x100A}, {L"eshn", 0x480A}, {L"esmx", 0x080A}, {L"esni", 0x4C0A},
    {L"espa", 0x180A}, {L"espe", 0x280A}, {L"espr", 0x500A}, {L"espy", 0x3C0A}, {L"essv", 0x440A},
    {L"esuy", 0x380A}, {L"esve", 0x200A}, {L"sx", 0x0430},   {L"sw", 0x0441},   {L"svse", 0x041D},
    {L"svfi", 0x081D}, {L"ta", 0x0449},   {L"tt", 0x0444},   {L"th", 0x041E},   {L"thai", 0x041E},
    {L"tr", 0x041F},   {L"ts", 0x0431},   {L"uk", 0x0422},   {L"ur", 0x0420},   {L"uzuz", 0x0843},
    {L"uzuz", 0x0443}, {L"vi", 0x042A},   {L"xh", 0x0434},   {L"yi", 0x043D},   {L"zu", 0x0435},
};
// Adding or removing a row means changing this number too, or the build stops.
static_assert(std::size(kLcidTable) == 135);

// One of ICU's display-name calls; false when ICU has no name (it then
// answers with the code itself and a default warning).
template <typename Fn>
bool IcuName(Fn fn, std::wstring& out) {
  UChar buffer[260];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = fn(buffer, 260, &status);
  // The default answer is a warning, which U_FAILURE lets pass, so it is tested by itself. A name
  // too long for the buffer is a failure and counts as no name.
  if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || n <= 0) return false;
  // A name of exactly 260 units fills the buffer without a terminator and gives just a warning; it
  // is cut to 259.
  n = std::min<int32_t>(n, 259);
  out = FromUtf16Units(
      std::u16string_view(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(n)));
  return true;
}

}  // namespace

// CDictionaryLocations --------------------------------------------------------

CDictionaryLocations& CDictionaryLocations::Instance() {
  static CDictionaryLocations instance;
  return instance;
}

void CDictionaryLocations::AddFile(const File& file) {
  // operator[] makes an empty list for a new code. Files are appended without a check for
  // duplicates, and unreadable ones gather under the empty code.
  List& list = map_[file.code];
  list.code = file.code;
  list.files.push_back(file);
}

void CDictionaryLocations::CollectFiles(std::vector<File>& files) const {
  for (const auto& [code, list] : map_) files.insert(files.end(), list.files.begin(), list.files.end());
}

// The pointer leads into the map: it survives later AddFile calls, since map nodes stay put, but
// not RemoveAll.
const CDictionaryLocations::List* CDictionaryLocations::Find(const std::string& code) const {
  auto it = map_.find(code);
  return it == map_.end() ? nullptr : &it->second;
}

// Folder scan --------------------------------------------------------------------

uint32_t ParseCharsetText(const std::string& text) {
  // "0x10" gives 16, "12ab" gives 12 and an empty text gives 0. Too large a number wraps modulo
  // 2^32 without notice.
  uint32_t value = 0;
  std::size_t i = 0;
  uint32_t base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  for (; i < text.size(); ++i) {
    const int d = bvsys::AsciiDigitValue(text[i]);
    if (d < 0 || uint32_t(d) >= base) break;
    value = value * base + uint32_t(d);
  }
  return value;
}

// Interface-language list ---------------------------------------------------------

int BuildUiLanguageList() { return BuildUiLanguageList(CDictionaryLocations::Instance()); }

// Two files with the same code give two entries, of which FindUiLanguageIndex finds the first.
int BuildUiLanguageList(const CDictionaryLocations& locations) {
  g_ui_codes.clear();
  g_ui_charsets.clear();
  std::vector<CDictionaryLocations::File> files;
  locations.CollectFiles(files);
  for (const auto& file : files) {
    // A file without a resource bundle is not offered, nor one whose
    // language could not be read: it could never be selected and loaded.
    if (file.library.empty() || file.code.empty()) continue;
    g_ui_codes.push_back(Utf8ToUtf16(file.code));
    g_ui_charsets.push_back(file.charset);
  }
  return static_cast<int>(g_ui_codes.size());
}

int GetUiLanguageCount() { return static_cast<int>(g_ui_codes.size()); }

std::wstring GetUiLanguageCode(int index) {
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (index < 0 || static_cast<std::size_t>(index) >= g_ui_codes.size()) return {};
  return g_ui_codes[static_cast<std::size_t>(index)];
}

uint32_t GetUiLanguageCharset(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= g_ui_charsets.size()) return 0;
  return g_ui_charsets[static_cast<std::size_t>(index)];
}

int FindUiLanguageIndex(const std::wstring& code) {
  for (std::size_t i = 0; i < g_ui_codes.size(); ++i)
    if (bvsys::AsciiEqualNoCase(g_ui_codes[i], code)) return static_cast<int>(i);
  // A result of 0 does not tell a match from a miss. It comes back for an empty list too, where
  // GetUiLanguageCode(0) gives an empty text.
  return 0;
}

bool IsValidLanguageCode(const std::wstring& code) {
  if (code.empty() || code.size() > 8) return false;
  return std::all_of(code.begin(), code.end(), [](wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9');
  });
}

std::wstring LanguageLibraryPath(const std::wstring& app_dir, const std::wstring& code) {
  if (!IsValidLanguageCode(code)) return {};
  std::wstring dir = app_dir;
  // The folder "app" and the code "ENGB" give "app/languages/QuorENGB.res"; an empty folder gives
  // a relative path.
  if (!dir.empty() && dir.back() != L'/') dir += L'/';
  return dir + L"languages/Quor" + code + L".res";
}

// Tags and locale ids --------------------------------------------------------------

uint32_t LcidFromLanguageTag(const std::wstring& tag) {
  for (const auto& row : kLcidTable)
    if (bvsys::AsciiEqualNoCase(row.tag, tag)) return row.lcid;
  return 0;
}

// Not an exact inverse of LcidFromLanguageTag: 0x0814 gives nono, which leads back to 0x0414.
std::wstring LanguageTagFromLcid(uint32_t lcid) {
  for (const auto& row : kLcidTable)
    if (row.lcid == lcid) return row.tag;
  return {};
}

bool GetLanguageDisplayName(const std::wstring& tag, std::wstring& name) {
  name.clear();
  const uint32_t lcid = LcidFromLanguageTag(tag);
  if (lcid == 0) return false;
  char locale[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  if (uloc_getLocaleForLCID(lcid, locale, sizeof(locale), &status) <= 0 || U_FAILURE(status)) return false;

  std::wstring english, native, user;
  // The English name is fetched even when a native one exists, because the bracketed part at the
  // end may need it.
  const bool has_english = IcuName(
      [&](UChar* b, int32_t n, UErrorCode* s) { return uloc_getDisplayLanguage(locale, "en", b, n, s); },
      english);
  bool found = IcuName(
      [&](UChar* b, int32_t n, UErrorCode* s) { return uloc_getDisplayLanguage(locale, locale, b, n, s); },
      native);
  if (found) {
    name = native;
  } else if (has_english) {
    name = english;
    found = true;
  } else if (IcuName(
                 [&](UChar* b, int32_t n, UErrorCode* s) {
                   return uloc_getDisplayLanguage(locale, uloc_getDefault(), b, n, s);
                 },
                 user)) {
    name = user;
    found = true;
  }

  // For dede the native name is Deutsch and the country Germany, giving "Deutsch (Germany)".
  // Without a country, the comparison with the English name keeps a language from being followed
  // by its own name.
  std::wstring country;
  if (IcuName(
          [&](UChar* b, int32_t n, UErrorCode* s) { return uloc_getDisplayCountry(locale, "en", b, n, s); },
          country)) {
    name += L" (" + country + L")";
  } else if (found && has_english && name != english) {
    name += L" (" + english + L")";
  }
  return found;
}
