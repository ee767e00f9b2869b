// ScadaPackageLoader: opens a project package file and fills the open
// package (ScadaPackage::Current()) with its sections, checking each against
// its CRC-32. Eight steps run in order and the load stops at the first one
// that fails:
//   1 ReadContainer          the deciphered, inflated container; its whole checksum
//   2 ReadDirectory          the directory checksum and the bounds of every section
//   3 ReadProjectData        4 ReadDeviceDescription      5 ReadOptions (and the version)
//   6 ReadComponents         7 ReadLibraries              8 ReadResources
// The file is untrusted: every offset and count is checked against the
// payload before it is used, what the package holds is bounded (the limits
// in packageformat.h) before anything is built in proportion to it, and a
// failure says why (Error()). Sections that loaded before a failing step
// stay in the package; the caller clears it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ScadaPackage;
class SCADAMemFile;

class ScadaPackageLoader {
 public:
  struct Entry {
    uint32_t crc;
    uint32_t offset;
  };

  // Takes the open package (ScadaPackage::Current()); the caller sets it first.
  explicit ScadaPackageLoader(std::wstring path);
  ~ScadaPackageLoader() = default;
  ScadaPackageLoader(const ScadaPackageLoader&) = delete;
  ScadaPackageLoader& operator=(const ScadaPackageLoader&) = delete;

  // Runs the eight steps; true when all succeeded. The loader lets the
  // payload go whatever the outcome; the sections it added keep it.
  bool Run();

  // The steps, in the order Run takes them.
  bool ReadContainer();
  bool ReadDirectory();
  bool ReadProjectData();
  bool ReadDeviceDescription();
  bool ReadOptions();
  bool ReadComponents();
  bool ReadLibraries();
  bool ReadResources();

  // Why the load failed, and in which step (1 to 8); empty and 0 after a
  // success.
  const std::string& Error() const { return m_error; }
  int FailedStep() const { return m_failedStep; }
  const std::vector<Entry>& Entries() const { return m_entries; }
  uint32_t ComponentCount() const { return m_componentCount; }
  uint32_t LibraryCount() const { return m_libraryCount; }

 private:
  bool Fail(int step, std::string message);
  // The payload's CRC-32, worked out section by section where the
  // directory places its sections in order (m_dataCrcs then holds theirs).
  uint32_t PayloadCrc();
  // The section at `offset` ends where the next one begins.
  uint32_t SectionEnd(size_t entryIndex) const;
  enum class SectionFault { kNone, kOutside, kMismatch, kDamaged };
  // What is wrong with one section, if anything: its stored checksum, the
  // one its data have, and its data in the payload.
  SectionFault InspectSection(uint32_t expected, uint32_t offset, uint32_t end, uint32_t& stored,
                              uint32_t& actual, std::string_view& data) const;
  // Checks one section against the expected checksum; `data` then holds
  // its data, in the payload.
  bool CheckSection(int step, const char* what, uint32_t expected, uint32_t offset, uint32_t end,
                    std::string_view& data);
  // Checks one section and gives its data as a memory file that reads them
  // in the payload and keeps the payload alive.
  std::unique_ptr<SCADAMemFile> SectionFile(int step, const char* what, uint32_t expected, uint32_t offset,
                                            uint32_t end);
  // Whether steps 6 to 8 will take every entry, for a package that names
  // this many components and libraries.
  bool EntriesWillLoad(uint32_t components, uint32_t libraries) const;
  // Steps 6 to 8: entries [first, last) go to the package through `add`.
  template <class Add>
  bool ReadEntries(int step, const char* what, uint64_t first, uint64_t last, Add add);

  ScadaPackage* m_package;
  std::wstring m_path;
  // The inflated payload; the sections read in it and share it.
  std::shared_ptr<uint8_t> m_payload;
  uint32_t m_payloadSize = 0;
  uint32_t m_projectCrc = 0, m_projectOffset = 0;
  uint32_t m_deviceCrc = 0, m_deviceOffset = 0;
  uint32_t m_optionsCrc = 0, m_optionsOffset = 0;
  std::vector<Entry> m_entries;
  // The CRC-32 of each section's data [offset + 4, end), by offset.
  struct DataCrc {
    uint32_t offset, end, crc;
  };
  std::vector<DataCrc> m_dataCrcs;
  uint32_t m_componentCount = 0;
  uint32_t m_libraryCount = 0;
  std::string m_error;
  int m_failedStep = 0;
};
