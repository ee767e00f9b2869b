#include "project/package/packageloader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/archive.h"
#include "archive/checksum.h"
#include "archive/container.h"
#include "base/text/convert.h"
#include "platform/sys/ascii.h"
#include "project/package/packageformat.h"
#include "project/package/packagekey.h"
#include "project/package/scadapackage.h"
#include "uiseam/texts.h"

using bvpkg::LoadBE32;

namespace {

std::string Hex(uint32_t v) {
  std::string s = "0x00000000";
  for (int i = 0; i < 8; ++i) s[9 - i] = bvsys::AsciiDigit((v >> (4 * i)) & 0xF, true);
  return s;
}

// Watches the payload while it is inflated, so that a package whose payload
// cannot be one (a deflate bomb, mostly) is refused as soon as that shows
// instead of once the inflate limit is reached. It keeps the payload's head
// up to the end of the directory and bounds the payload by what the
// directory declares where it can: a package without entries ends with its
// option list, which is bounded. It refuses only what the steps after the
// container's would refuse, with their words and in their step; everything
// else is left to them.
class PayloadWatch final : public BvOutputWatch {
 public:
  bool Take(const uint8_t* bytes, size_t size, bool more) override {
    m_seen += size;
    if (!m_settled) {
      const size_t keep = std::min<size_t>(size, m_want - m_head.size());
      m_head.append(reinterpret_cast<const char*>(bytes), keep);
      if (!Look(more)) return false;
    }
    return m_seen <= m_bound || Refuse(m_boundStep, BoundText());
  }
  uint64_t Bound() const override { return m_bound; }
  void Overrun() override { Refuse(m_boundStep, BoundText()); }
  bool Settled() const override { return m_settled || !m_why.empty(); }
  std::string Why() const override { return m_why; }
  // The step whose check refused the payload; 0 while none has.
  int Step() const { return m_step; }

 private:
  static constexpr uint64_t kLargestDirectory =
      bvpkg::kEntryTableAt + uint64_t(bvpkg::kMaxSections) * bvpkg::kEntrySize + bvpkg::kEntrySize - 1;

  bool Refuse(int step, std::string why) {
    if (m_why.empty()) {
      m_step = step;
      m_why = std::move(why);
    }
    return false;
  }
  std::string BoundText() const {
    return "The option list of the package is more than " + std::to_string(bvpkg::kMaxOptionListBytes) +
           " bytes long; a package holds at most " + std::to_string(bvpkg::kMaxOptionListBytes);
  }

  // Settles what the head shows once it holds enough of it. A payload that
  // cannot be a package is refused while more of it is to come; once whole,
  // the steps say what is wrong with it in their order.
  bool Look(bool more) {
    if (m_head.size() < bvpkg::kEntryTableAt) return true;
    const auto* p = reinterpret_cast<const uint8_t*>(m_head.data());
    const uint32_t end = LoadBE32(p + bvpkg::kDirectoryEndAt);
    if (end < bvpkg::kEntryTableAt) {
      m_settled = true;
      if (!more) return true;
      return Refuse(1, "The project package is damaged: its directory ends at " + std::to_string(end) +
                           ", before its own entries");
    }
    if (end > kLargestDirectory) {
      // More sections than a package holds: the directory's step says so
      // once the payload is whole.
      m_settled = true;
      return true;
    }
    m_want = end;
    if (m_head.size() < end) return true;
    m_settled = true;
    // Only a directory that is whole tells where the payload ends.
    if (LoadBE32(p + bvpkg::kDirectoryCrcAt) !=
        BvCrc32(0, p + bvpkg::kDirectoryEndAt, end - bvpkg::kDirectoryEndAt))
      return true;
    if (end < bvpkg::kEntryTableAt + bvpkg::kEntrySize) {
      // No entries: the option list comes last.
      m_bound = uint64_t(LoadBE32(p + bvpkg::kOptionListAt + 4)) + bvpkg::kSectionCrcSize +
                bvpkg::kMaxOptionListBytes;
      m_boundStep = 5;
    }
    return true;
  }

  std::string m_head;  // the payload's first bytes, up to the directory's end
  size_t m_want = bvpkg::kEntryTableAt;
  uint64_t m_seen = 0;
  bool m_settled = false;
  uint64_t m_bound = UINT64_MAX;
  int m_boundStep = 1;
  int m_step = 0;
  std::string m_why;
};

}  // namespace

ScadaPackageLoader::ScadaPackageLoader(std::wstring path)
    : m_package(ScadaPackage::Current()), m_path(std::move(path)) {}

bool ScadaPackageLoader::Fail(int step, std::string message) {
  m_failedStep = step;
  m_error = std::move(message);
  return false;
}

bool ScadaPackageLoader::Run() {
  m_error.clear();
  m_failedStep = 0;
  // One step; out of memory or a failing memory file fails that step.
  auto step = [this](int number, bool (ScadaPackageLoader::*read)()) {
    try {
      return (this->*read)();
    } catch (const std::bad_alloc&) {
      // In the user's words, with the step memory ran out in.
      static constexpr uint32_t kSteps[] = {txt::kStepUnpackingPackage,  txt::kStepPackageContents,
                                            txt::kStepPackageProject,    txt::kStepPackageDevice,
                                            txt::kStepPackageOptions,    txt::kStepPackageComponents,
                                            txt::kStepPackageLibraries,  txt::kStepPackageResources};
      return Fail(number, Utf16ToUtf8(OpenOutOfMemoryText(kSteps[number - 1])));
    } catch (const CFileException& e) {
      return Fail(number, std::string("The package cannot be read: ") + e.what());
    }
  };
  const bool ok =
      (m_package || Fail(1, "No package is open to receive the file's contents")) &&
      step(1, &ScadaPackageLoader::ReadContainer) && step(2, &ScadaPackageLoader::ReadDirectory) &&
      step(3, &ScadaPackageLoader::ReadProjectData) && step(4, &ScadaPackageLoader::ReadDeviceDescription) &&
      step(5, &ScadaPackageLoader::ReadOptions) && step(6, &ScadaPackageLoader::ReadComponents) &&
      step(7, &ScadaPackageLoader::ReadLibraries) && step(8, &ScadaPackageLoader::ReadResources);
  m_payload.reset();
  m_payloadSize = 0;
  m_dataCrcs = {};
  return ok;
}

// ---- step 1 ---------------------------------------------------------------------------------

bool ScadaPackageLoader::ReadContainer() {
  uint8_t key[bvpkg::kPackageKeySize];
  if (!bvpkg::BuildPackageKey(key)) return Fail(1, "The package key cannot be built");
  CBvArchive archive;
  archive.SetCipherKey(key);
  bvpkg::WipeKey(key, sizeof key);
  archive.EnableFileAccess();
  archive.SetInflateLimit(bvpkg::kMaxPayloadBytes);
  PayloadWatch watch;
  archive.SetOutputWatch(&watch);
  // The payload is read whole below, section by section: its checksum is
  // worked out there, in the same pass that checks the sections.
  archive.LeaveRawChecksumToCaller();
  const std::string path = Utf16ToUtf8(m_path);
  if (!archive.Open(path, CBvArchive::kLoad | CBvArchive::kCompressed | CBvArchive::kRaw, std::wstring())) {
    if (watch.Step() != 0) return Fail(watch.Step(), watch.Why());
    const std::string why = archive.GetLoadError();
    return Fail(1, "\"" + path + "\" is not a readable project package" + (why.empty() ? "" : ": " + why));
  }
  void* data = nullptr;
  size_t size = 0;
  uint32_t payloadCrc = 0;
  const bool kept = archive.GetRawData(&data, &size, &payloadCrc);
  archive.Close();
  if (!kept) return Fail(1, "The project package \"" + path + "\" is empty");
  m_payload.reset(static_cast<uint8_t*>(data), [](uint8_t* bytes) { std::free(bytes); });
  if (size > UINT32_MAX) return Fail(1, "The project package \"" + path + "\" is too large");
  m_payloadSize = static_cast<uint32_t>(size);
  if (m_payloadSize < bvpkg::kEntryTableAt)
    return Fail(1, "The project package \"" + path + "\" is too short to hold a directory");
  const uint8_t* p = m_payload.get();
  const uint32_t whole = PayloadCrc();
  if (whole != payloadCrc)
    return Fail(1, "The project package \"" + path + "\" is damaged (its contents do not match its container)");
  // The checksum of [4, end) follows from the whole payload's and its first
  // four bytes'.
  const uint32_t stored = LoadBE32(p + bvpkg::kWholeCrcAt);
  const uint32_t actual = BvCrc32After(whole, BvCrc32(0, p, 4), m_payloadSize - 4);
  if (stored != actual)
    return Fail(1, "The project package \"" + path + "\" is damaged (checksum " + Hex(actual) +
                       ", expected " + Hex(stored) + ")");
  return true;
}

uint32_t ScadaPackageLoader::PayloadCrc() {
  const uint8_t* p = m_payload.get();
  const uint32_t size = m_payloadSize;
  m_dataCrcs.clear();
  // The sections where the directory places them, if it places them in
  // order inside the payload; the directory's step checks the rest.
  std::vector<uint32_t> offsets;
  const uint32_t end = LoadBE32(p + bvpkg::kDirectoryEndAt);
  if (end >= bvpkg::kEntryTableAt && end <= size &&
      (end - bvpkg::kEntryTableAt) / bvpkg::kEntrySize <= bvpkg::kMaxSections) {
    const uint32_t count = (end - bvpkg::kEntryTableAt) / bvpkg::kEntrySize;
    offsets.reserve(size_t(count) + 3);
    for (uint32_t at : {bvpkg::kProjectDataAt, bvpkg::kDeviceDescriptionAt, bvpkg::kOptionListAt})
      offsets.push_back(LoadBE32(p + at + 4));
    for (uint32_t i = 0; i < count; ++i)
      offsets.push_back(LoadBE32(p + bvpkg::kEntryTableAt + size_t(i) * bvpkg::kEntrySize + 4));
    uint64_t next = end;
    for (uint32_t offset : offsets) {
      if (offset < next || uint64_t(offset) + bvpkg::kSectionCrcSize > size) {
        offsets.clear();
        break;
      }
      next = uint64_t(offset) + bvpkg::kSectionCrcSize;
    }
  }
  if (offsets.empty()) return BvCrc32(0, p, size);
  // One pass: each section's data on their own (kept for the section
  // steps), everything else run on, combined.
  m_dataCrcs.reserve(offsets.size());
  uint32_t crc = BvCrc32(0, p, offsets[0]);
  for (size_t i = 0; i < offsets.size(); ++i) {
    const uint32_t begin = offsets[i] + bvpkg::kSectionCrcSize;
    const uint32_t last = i + 1 < offsets.size() ? offsets[i + 1] : size;
    crc = BvCrc32(crc, p + offsets[i], bvpkg::kSectionCrcSize);
    const uint32_t data = BvCrc32(0, p + begin, last - begin);
    m_dataCrcs.push_back({offsets[i], last, data});
    crc = BvCrc32Combine(crc, data, last - begin);
  }
  return crc;
}

// ---- step 2 ---------------------------------------------------------------------------------

bool ScadaPackageLoader::ReadDirectory() {
  const uint8_t* p = m_payload.get();
  const uint32_t end = LoadBE32(p + bvpkg::kDirectoryEndAt);
  if (end < bvpkg::kEntryTableAt || end > m_payloadSize)
    return Fail(2, "The package directory ends at " + std::to_string(end) + ", outside the " +
                       std::to_string(m_payloadSize) + " bytes of the package");
  if (LoadBE32(p + bvpkg::kDirectoryCrcAt) !=
      BvCrc32(0, p + bvpkg::kDirectoryEndAt, end - bvpkg::kDirectoryEndAt))
    return Fail(2, "The package directory is damaged (checksum mismatch)");

  m_projectCrc = LoadBE32(p + bvpkg::kProjectDataAt);
  m_projectOffset = LoadBE32(p + bvpkg::kProjectDataAt + 4);
  m_deviceCrc = LoadBE32(p + bvpkg::kDeviceDescriptionAt);
  m_deviceOffset = LoadBE32(p + bvpkg::kDeviceDescriptionAt + 4);
  m_optionsCrc = LoadBE32(p + bvpkg::kOptionListAt);
  m_optionsOffset = LoadBE32(p + bvpkg::kOptionListAt + 4);
  const uint32_t count = (end - bvpkg::kEntryTableAt) / bvpkg::kEntrySize;
  if (count > bvpkg::kMaxSections)
    return Fail(2, "The package directory lists " + std::to_string(count) +
                       " sections; a package holds at most " + std::to_string(bvpkg::kMaxSections));
  m_entries.clear();
  m_entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = p + bvpkg::kEntryTableAt + size_t(i) * bvpkg::kEntrySize;
    m_entries.push_back(Entry{LoadBE32(e), LoadBE32(e + 4)});
  }

  // Every section lies after the directory, in order, with room for its
  // checksum before the next one begins.
  uint64_t next = end;
  auto check = [&](uint32_t offset, const std::string& what) {
    if (offset < next || uint64_t(offset) + bvpkg::kSectionCrcSize > m_payloadSize) {
      Fail(2, "The package directory places the " + what + " at " + std::to_string(offset) +
                  ", outside the package or out of order");
      return false;
    }
    next = uint64_t(offset) + bvpkg::kSectionCrcSize;
    return true;
  };
  if (!check(m_projectOffset, "project data") || !check(m_deviceOffset, "device description") ||
      !check(m_optionsOffset, "option list"))
    return false;
  for (uint32_t i = 0; i < count; ++i)
    if (!check(m_entries[i].offset, "section of entry " + std::to_string(i + 1))) return false;
  return true;
}

// ---- sections -------------------------------------------------------------------------------

uint32_t ScadaPackageLoader::SectionEnd(size_t entryIndex) const {
  return entryIndex < m_entries.size() ? m_entries[entryIndex].offset : m_payloadSize;
}

ScadaPackageLoader::SectionFault ScadaPackageLoader::InspectSection(uint32_t expected, uint32_t offset,
                                                                    uint32_t end, uint32_t& stored,
                                                                    uint32_t& actual,
                                                                    std::string_view& data) const {
  // ReadDirectory has placed every section inside the payload, in order.
  if (uint64_t(offset) + bvpkg::kSectionCrcSize > end || end > m_payloadSize) return SectionFault::kOutside;
  const uint8_t* p = m_payload.get() + offset;
  stored = LoadBE32(p);
  if (stored != expected) return SectionFault::kMismatch;
  data = std::string_view(reinterpret_cast<const char*>(p + bvpkg::kSectionCrcSize),
                          end - offset - bvpkg::kSectionCrcSize);
  // Worked out with the payload's checksum where the section lies as the
  // directory placed it then.
  const auto known = std::lower_bound(m_dataCrcs.begin(), m_dataCrcs.end(), offset,
                                      [](const DataCrc& d, uint32_t at) { return d.offset < at; });
  actual = known != m_dataCrcs.end() && known->offset == offset && known->end == end
               ? known->crc
               : BvCrc32(0, data.data(), data.size());
  return actual == stored ? SectionFault::kNone : SectionFault::kDamaged;
}

bool ScadaPackageLoader::CheckSection(int step, const char* what, uint32_t expected, uint32_t offset,
                                      uint32_t end, std::string_view& data) {
  uint32_t stored = 0, actual = 0;
  switch (InspectSection(expected, offset, end, stored, actual, data)) {
    case SectionFault::kNone: return true;
    case SectionFault::kOutside: return Fail(step, std::string("The ") + what + " lies outside the package");
    case SectionFault::kMismatch:
      return Fail(step, std::string("The ") + what + " does not match the package directory (checksum " +
                            Hex(stored) + ", expected " + Hex(expected) + ")");
    case SectionFault::kDamaged: break;
  }
  return Fail(step, std::string("The ") + what + " is damaged (checksum " + Hex(actual) + ", expected " +
                        Hex(stored) + ")");
}

bool ScadaPackageLoader::EntriesWillLoad(uint32_t components, uint32_t libraries) const {
  // As steps 6 to 8 read the entries.
  if (m_entries.empty()) return true;
  if (uint64_t(components) + libraries > m_entries.size()) return false;
  for (size_t i = 0; i < m_entries.size(); ++i) {
    uint32_t stored = 0, actual = 0;
    std::string_view data;
    if (InspectSection(m_entries[i].crc, m_entries[i].offset, SectionEnd(i + 1), stored, actual, data) !=
        SectionFault::kNone)
      return false;
  }
  return true;
}

std::unique_ptr<SCADAMemFile> ScadaPackageLoader::SectionFile(int step, const char* what, uint32_t expected,
                                                               uint32_t offset, uint32_t end) {
  std::string_view data;
  if (!CheckSection(step, what, expected, offset, end, data)) return nullptr;
  return std::make_unique<SCADAMemFile>(data, m_payload);
}

bool ScadaPackageLoader::ReadProjectData() {
  auto file = SectionFile(3, "project data", m_projectCrc, m_projectOffset, m_deviceOffset);
  if (!file) return false;
  m_package->SetProjectData(std::move(file));
  return true;
}

bool ScadaPackageLoader::ReadDeviceDescription() {
  auto file = SectionFile(4, "device description", m_deviceCrc, m_deviceOffset, m_optionsOffset);
  if (!file) return false;
  m_package->SetDeviceDescription(std::move(file));
  return true;
}

bool ScadaPackageLoader::ReadOptions() {
  std::string_view text;
  if (!CheckSection(5, "option list", m_optionsCrc, m_optionsOffset, SectionEnd(0), text)) return false;
  // Bounded before anything is built from it.
  if (text.size() > bvpkg::kMaxOptionListBytes)
    return Fail(5, "The option list of the package is " + std::to_string(text.size()) +
                       " bytes long; a package holds at most " + std::to_string(bvpkg::kMaxOptionListBytes));
  const ScadaPackage::OptionTextSize size = ScadaPackage::MeasureOptionText(text);
  if (size.pairs > bvpkg::kMaxOptionPairs)
    return Fail(5, "The option list of the package holds more than " +
                       std::to_string(bvpkg::kMaxOptionPairs) + " pairs, as many as a package may hold");
  if (size.sectionNames > bvpkg::kMaxSectionNames)
    return Fail(5, "The option list of the package gives its sections more than " +
                       std::to_string(bvpkg::kMaxSectionNames) + " names, as many as a package may hold");
  // Text in the code page it was written in: UTF-8, or Windows-1252 where
  // it is not UTF-8.
  const std::wstring wide = Utf8OrWindows1252ToUtf16(text);
  // A package for another version of the program is refused before its
  // list is built, where the list alone decides it (the package holds no
  // options yet).
  std::wstring_view version;
  if (m_package->Options().empty()) {
    if (!ScadaPackage::FindOptionInText(wide, L"version", version))
      return Fail(5, "The package names no version of the program");
    if (bvsettings::ParsePackageInt(version) > ScadaPackage::AppVersionNumber())
      return Fail(5, "The package needs version " + Utf16ToUtf8(version) + " of the program; this one is " +
                         std::to_string(ScadaPackage::AppVersionNumber()));
    // Neither is the list built for a package whose entries the next steps
    // refuse whatever it says (too few of them for the components and
    // libraries it names, or one damaged): those steps fail as they would
    // with it.
    uint32_t components = 0, libraries = 0;
    ScadaPackage::CountSectionsInText(wide, components, libraries);
    if (!EntriesWillLoad(components, libraries)) {
      m_componentCount = components;
      m_libraryCount = libraries;
      return true;
    }
  }
  m_package->ParseOptions(wide);
  if (!m_package->CheckVersion()) {
    bool named = false;
    for (const ScadaPackage::Option& o : m_package->Options()) named = named || o.key == L"version";
    if (!named) return Fail(5, "The package names no version of the program");
    return Fail(5, "The package needs version " + Utf16ToUtf8(m_package->GetOption(L"version")) +
                       " of the program; this one is " + std::to_string(ScadaPackage::AppVersionNumber()));
  }
  m_componentCount = m_package->CountComponents();
  m_libraryCount = m_package->CountLibraries();
  // Room for the sections that steps 6 to 8 will add.
  const uint32_t entries = static_cast<uint32_t>(m_entries.size());
  const uint32_t components = std::min(m_componentCount, entries);
  const uint32_t libraries = std::min(m_libraryCount, entries - components);
  const uint32_t resources = entries - components - libraries;
  m_package->ReserveSections(components, libraries, resources);
  return true;
}

template <class Add>
bool ScadaPackageLoader::ReadEntries(int step, const char* what, uint64_t first, uint64_t last, Add add) {
  for (uint64_t i = first; i < last; ++i) {
    const std::string name =
        std::string(what) + " " + std::to_string(i - first + 1) + " (entry " + std::to_string(i + 1) + ")";
    auto file = SectionFile(step, name.c_str(), m_entries[i].crc, m_entries[i].offset, SectionEnd(i + 1));
    if (!file) return false;
    add(std::move(file), static_cast<uint32_t>(i - first));
  }
  return true;
}

bool ScadaPackageLoader::ReadComponents() {
  if (m_entries.empty() || m_componentCount == 0) return true;
  if (m_componentCount > m_entries.size())
    return Fail(6, "The option list names " + std::to_string(m_componentCount) +
                       " components but the package "
                       "holds " +
                       std::to_string(m_entries.size()) + " sections");
  return ReadEntries(6, "component definition", 0, m_componentCount,
                     [this](auto file, uint32_t i) { m_package->AddComponent(std::move(file), i); });
}

bool ScadaPackageLoader::ReadLibraries() {
  if (m_entries.empty()) return true;
  const uint64_t last = uint64_t(m_componentCount) + m_libraryCount;
  if (last > m_entries.size())
    return Fail(7, "The option list names " + std::to_string(m_componentCount) + " components and " +
                       std::to_string(m_libraryCount) + " libraries but the package holds " +
                       std::to_string(m_entries.size()) + " sections");
  return ReadEntries(7, "component library", m_componentCount, last,
                     [this](auto file, uint32_t i) { m_package->AddLibrary(std::move(file), i); });
}

bool ScadaPackageLoader::ReadResources() {
  if (m_entries.empty()) return true;
  return ReadEntries(8, "resource", uint64_t(m_componentCount) + m_libraryCount, m_entries.size(),
                     [this](auto file, uint32_t i) { m_package->AddResource(std::move(file), i); });
}
