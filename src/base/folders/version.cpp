/*
 * Supplies version details from compiled-in constants through an interface shaped like a version
 * resource. ProgramVersionResource builds the record once, ReadFromResource copies its fixed part
 * and the strings of the best matching translation into an object, and the getters read from that
 * copy. ReadFromModule and ReadFromFile both end in that same path, and BuildVersionText uses it
 * to compose the displayed text.
 */
#include "base/folders/version.h"

#include <unicode/uloc.h>

#include <cstring>

#include "base/folders/directoryman.h"
#include "base/text/convert.h"
#include "belvor_version.h"
#include "platform/sys/folders.h"

// The order must match StringId, so that an id indexes both the key and its string.
const char* const CFileVersionInfo::kStringKeys[kStringCount] = {
    "CompanyName", "FileDescription", "FileVersion", "InternalName",    "LegalCopyright", "OriginalFileName",
    "ProductName", "ProductVersion",  "Comments",    "LegalTrademarks", "PrivateBuild",   "SpecialBuild"};

int ChooseVersionTranslation(const std::vector<uint32_t>& translations, uint16_t user_lang) {
  if (translations.empty()) return -1;
  auto find = [&](auto pred) -> int {
    for (std::size_t i = 0; i < translations.size(); ++i)
      if (pred(static_cast<uint16_t>(translations[i] & 0xFFFF))) return static_cast<int>(i);
    return -1;
  };
  // Each pass scans the whole list before a looser one starts, so a better match wins wherever it
  // stands. For user 0x0807 and languages 0x0409, 0x0407 the exact pass fails, then primary
  // language 0x07 picks index 1.
  int i = find([&](uint16_t l) { return l == user_lang; });
  if (i < 0) i = find([&](uint16_t l) { return (l & 0xFF) == (user_lang & 0xFF); });
  if (i < 0) i = find([](uint16_t l) { return l == 0; });
  if (i < 0) i = find([](uint16_t l) { return (l & 0xFF) == 0; });
  if (i < 0) i = find([](uint16_t l) { return l == 9; });
  if (i < 0) i = find([](uint16_t l) { return (l & 0xFF) == 9; });
  return i < 0 ? 0 : i;
}

uint16_t GetUserDefaultLangID() {
  uint32_t lcid = uloc_getLCID(uloc_getDefault());
  // ICU gives 0 for a locale without a known id; otherwise the low 16 bits hold the language id.
  return lcid ? static_cast<uint16_t>(lcid & 0xFFFF) : 0x0409;
}

void CFileVersionInfo::Reset() {
  std::memset(&fixed_, 0, sizeof(fixed_));
  for (auto& s : strings_) s.clear();
}

bool CFileVersionInfo::ReadFromResource(const Resource& resource, uint16_t user_lang) {
  Reset();
  fixed_ = resource.fixed;
  int chosen = ChooseVersionTranslation(resource.translations, user_lang);
  // The string tables may be fewer than the translations, and a table shorter than kStringCount;
  // whatever is not supplied stays empty from Reset. The fixed part is kept even when no
  // translation is found.
  if (chosen >= 0 && static_cast<std::size_t>(chosen) < resource.strings.size()) {
    const auto& table = resource.strings[static_cast<std::size_t>(chosen)];
    for (int i = 0; i < kStringCount && static_cast<std::size_t>(i) < table.size(); ++i)
      strings_[i] = table[i];
  }
  return true;
}

bool CFileVersionInfo::ReadFromModule() {
  return ReadFromResource(ProgramVersionResource(), GetUserDefaultLangID());
}

bool CFileVersionInfo::ReadFromFile(const std::wstring& path) {
  Reset();
  // Compares the files themselves through bvsys, after Reset, so a mismatch leaves no data from an
  // earlier read.
  if (!bvsys::SameFile(Utf16ToUtf8(path), Utf16ToUtf8(GetModuleFileName()))) return false;
  return ReadFromModule();
}

std::time_t CFileVersionInfo::GetFileDate() const {
  uint64_t filetime = (uint64_t{fixed_.file_date_ms} << 32) | fixed_.file_date_ls;
  if (filetime == 0) return 0;
  // 100-ns intervals since 1601-01-01 to seconds since 1970-01-01.
  constexpr uint64_t kEpochDelta = 11644473600ull;
  uint64_t seconds = filetime / 10000000ull;
  // Dates before 1970 give 0 instead of wrapping around in unsigned arithmetic. A count of
  // 116444736010000000 intervals is 11644473601 seconds, which gives 1.
  return seconds < kEpochDelta ? 0 : static_cast<std::time_t>(seconds - kEpochDelta);
}

namespace {

// Unpacks two 16-bit numbers per word: ms 0x00020005 gives 2 for part 3 and 5 for part 2.
int VersionPart(uint32_t ms, uint32_t ls, int part) {
  switch (part) {
    case 3: return static_cast<int>(ms >> 16);
    case 2: return static_cast<int>(ms & 0xFFFF);
    case 1: return static_cast<int>(ls >> 16);
    case 0: return static_cast<int>(ls & 0xFFFF);
    default: return 0;
  }
}

}  // namespace

int CFileVersionInfo::GetFileVersion(int part) const {
  return VersionPart(fixed_.file_version_ms, fixed_.file_version_ls, part);
}

int CFileVersionInfo::GetProductVersion(int part) const {
  return VersionPart(fixed_.product_version_ms, fixed_.product_version_ls, part);
}

const CFileVersionInfo::Resource& ProgramVersionResource() {
  static const CFileVersionInfo::Resource resource = [] {
    CFileVersionInfo::Resource r{};
    // The mask keeps a large minor number from spilling into the major half.
    const uint32_t ms = (uint32_t{BELVOR_VERSION_MAJOR} << 16) | (BELVOR_VERSION_MINOR & 0xFFFF);
    const uint32_t ls = (uint32_t{BELVOR_VERSION_PATCH} << 16) | (BELVOR_VERSION_BUILD & 0xFFFF);
    // The version pair appears twice, for file and product; the last two zeros are the date, so
    // GetFileDate returns 0 for this record.
    r.fixed = FixedFileInfo{0xFEEF04BD, 0x00010000, ms, ls, ms, ls, 0x3F, 0, 0x40004, 1, 0, 0, 0};
    r.translations = {0x04B00409};  // US English, Unicode
    const std::wstring version = Utf8ToUtf16(BELVOR_VERSION_TEXT);
    // Sized to kStringCount so that ids can index it directly; strings not assigned below stay
    // empty.
    std::vector<std::wstring> strings(CFileVersionInfo::kStringCount);
    strings[CFileVersionInfo::kCompanyName] = ::kCompanyName;
    strings[CFileVersionInfo::kFileDescription] = Utf8ToUtf16(BELVOR_PRODUCT_NAME);
    strings[CFileVersionInfo::kFileVersion] = version;
    strings[CFileVersionInfo::kInternalName] = Utf8ToUtf16(BELVOR_PRODUCT_NAME);
    strings[CFileVersionInfo::kOriginalFileName] = L"belvor-scada";
    strings[CFileVersionInfo::kProductName] = Utf8ToUtf16(BELVOR_PRODUCT_NAME);
    strings[CFileVersionInfo::kProductVersion] = version;
    r.strings.push_back(std::move(strings));
    return r;
  }();
  return resource;
}

std::wstring BuildVersionText() {
  CFileVersionInfo info;
  info.ReadFromModule();
  std::wstring text = info.GetInternalName() + L" v";
  for (int part = 3; part >= 0; --part) {
    text += std::to_wstring(info.GetFileVersion(part));
    if (part) text += L'.';
  }
  return text;
}
