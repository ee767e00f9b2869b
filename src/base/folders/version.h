// Version information of the program.
//
// The numbers and names are compiled in from the project version (the
// generated header belvor_version.h); the program file carries no separate
// version resource. CFileVersionInfo presents them in the form of a version
// resource: a fixed record, a translation list and twelve named strings.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The fixed part of a version resource (52 bytes).
struct FixedFileInfo {
  uint32_t signature;        // 0xFEEF04BD
  uint32_t struc_version;    // 0x00010000
  uint32_t file_version_ms;  // high word: first number, low word: second
  uint32_t file_version_ls;  // high word: third number, low word: fourth
  uint32_t product_version_ms;
  uint32_t product_version_ls;
  uint32_t flags_mask;
  uint32_t flags;
  uint32_t os;
  uint32_t file_type;
  uint32_t file_subtype;
  uint32_t file_date_ms;
  uint32_t file_date_ls;
};
static_assert(sizeof(FixedFileInfo) == 52);

// Picks the entry of a translation list (low 16 bits language id, high 16
// bits code page) for a user whose default language id is `user_lang`:
// exact language, then same primary language (low 8 bits), then neutral
// (0, or primary 0), then English (9, or primary 9), then the first entry.
// -1 for an empty list.
int ChooseVersionTranslation(const std::vector<uint32_t>& translations, uint16_t user_lang);

// The user's default language id, from the locale the environment selects
// (0x0409 when it names none that is known).
uint16_t GetUserDefaultLangID();

class CFileVersionInfo {
 public:
  // The twelve strings, in resource-key order.
  enum StringId {
    kCompanyName,
    kFileDescription,
    kFileVersion,
    kInternalName,
    kLegalCopyright,
    kOriginalFileName,
    kProductName,
    kProductVersion,
    kComments,
    kLegalTrademarks,
    kPrivateBuild,
    kSpecialBuild,
    kStringCount
  };
  static const char* const kStringKeys[kStringCount];

  CFileVersionInfo() { Reset(); }
  virtual ~CFileVersionInfo() = default;

  // Version information of the running program.
  bool ReadFromModule();
  // Version information of a file. Only the program's own file carries any;
  // every other file gives false with the object reset.
  bool ReadFromFile(const std::wstring& path);
  virtual void Reset();

  std::wstring GetString(StringId id) const { return strings_[id]; }
  std::wstring GetCompanyName() const { return strings_[kCompanyName]; }
  std::wstring GetFileDescription() const { return strings_[kFileDescription]; }
  std::wstring GetFileVersionText() const { return strings_[kFileVersion]; }
  std::wstring GetInternalName() const { return strings_[kInternalName]; }
  std::wstring GetLegalCopyright() const { return strings_[kLegalCopyright]; }
  std::wstring GetOriginalFileName() const { return strings_[kOriginalFileName]; }
  std::wstring GetProductName() const { return strings_[kProductName]; }
  std::wstring GetProductVersionText() const { return strings_[kProductVersion]; }
  std::wstring GetComments() const { return strings_[kComments]; }
  std::wstring GetLegalTrademarks() const { return strings_[kLegalTrademarks]; }
  std::wstring GetPrivateBuild() const { return strings_[kPrivateBuild]; }
  std::wstring GetSpecialBuild() const { return strings_[kSpecialBuild]; }

  uint32_t GetFileFlagsMask() const { return fixed_.flags_mask; }
  uint32_t GetFileFlags() const { return fixed_.flags; }
  uint32_t GetFileOs() const { return fixed_.os; }
  uint32_t GetFileType() const { return fixed_.file_type; }
  uint32_t GetFileSubtype() const { return fixed_.file_subtype; }
  // The file date as a time value; 0 when the record has none.
  std::time_t GetFileDate() const;
  // part 3: first (most significant) number, 2 second, 1 third, 0 fourth;
  // any other part 0.
  int GetFileVersion(int part) const;
  int GetProductVersion(int part) const;
  const FixedFileInfo& GetFixedInfo() const { return fixed_; }

  // Fills the object from a version record held in memory: the fixed part,
  // the translation list and the strings of each translation (indexed like
  // the list). Used for the compiled-in record and by tests.
  struct Resource {
    FixedFileInfo fixed;
    std::vector<uint32_t> translations;
    std::vector<std::vector<std::wstring>> strings;  // [translation][StringId]
  };
  bool ReadFromResource(const Resource& resource, uint16_t user_lang);

 private:
  FixedFileInfo fixed_;
  std::wstring strings_[kStringCount];
};

// The program's version resource, built from the compiled-in version.
const CFileVersionInfo::Resource& ProgramVersionResource();

// The application's version text "<internal name> v<a>.<b>.<c>.<d>", shown by
// --version and in the interface.
std::wstring BuildVersionText();
