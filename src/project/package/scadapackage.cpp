#include "project/package/scadapackage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <stdexcept>

#include "base/text/convert.h"
#include "belvor_version.h"
#include "platform/sys/folders.h"
#include "project/package/packageformat.h"
#include "services/dll/dllmanager.h"

namespace {

std::atomic<ScadaPackage*> g_current{nullptr};
std::atomic<ScadaPackage*> g_registered{nullptr};
std::atomic<int32_t> g_app_version{(BELVOR_VERSION_MAJOR * 256 + BELVOR_VERSION_MINOR) * 256 +
                                   BELVOR_VERSION_PATCH};

bool Lists(const ScadaPackage::Section& section, const std::wstring& name) {
  for (const std::wstring& n : section.names)
    if (n == name) return true;
  return false;
}

CMemFile* Rewound(SCADAMemFile* file) {
  if (file) file->SeekToBegin();
  return file;
}

}  // namespace

namespace {

// Calls `f` with each name a names value lists (before "?" becomes ":"),
// while it answers true: the runs between "|"; a value without any run is
// the one name itself.
template <class Char, class F>
void ForEachSectionName(std::basic_string_view<Char> value, F f) {
  bool any = false;
  size_t pos = 0;
  while (pos < value.size()) {
    const size_t end = std::min(value.find(Char('|'), pos), value.size());
    if (end > pos) {
      any = true;
      if (!f(value.substr(pos, end - pos))) return;
    }
    pos = end + 1;
  }
  if (!any) f(value);
}

}  // namespace

namespace bvpkg {

std::vector<std::wstring> SplitSectionNames(std::wstring_view value) {
  std::vector<std::wstring> names;
  ForEachSectionName(value, [&](std::wstring_view name) {
    std::wstring& n = names.emplace_back(name);
    std::replace(n.begin(), n.end(), L'?', L':');
    return true;
  });
  return names;
}

}  // namespace bvpkg

// ---- SCADAMemFile ---------------------------------------------------------------------------

void SCADAMemFile::Write(const void*, size_t) { throw CFileException("a package section cannot be written"); }
void SCADAMemFile::SetLength(uint64_t) { throw CFileException("a package section cannot be resized"); }

// ---- program-wide ---------------------------------------------------------------------------

ScadaPackage::~ScadaPackage() {
  // A package that goes away must not stay reachable.
  ScadaPackage* self = this;
  if (g_current.compare_exchange_strong(self, nullptr)) {
    if (DllManager::Package() == this) DllManager::SetPackage(nullptr);
    bvdev::DeviceDescriptionSource* source = bvdev::SetDeviceDescriptionSource(nullptr);
    if (source != this) bvdev::SetDeviceDescriptionSource(source);  // not ours: put it back
  }
  self = this;
  g_registered.compare_exchange_strong(self, nullptr);
}

ScadaPackage* ScadaPackage::Current() { return g_current.load(); }

void ScadaPackage::SetCurrent(ScadaPackage* package) {
  g_current.store(package);
  DllManager::SetPackage(package);
  bvdev::SetDeviceDescriptionSource(package);
}

ScadaPackage* ScadaPackage::Registered() { return g_registered.load(); }
void ScadaPackage::SetRegistered(ScadaPackage* package) { g_registered.store(package); }

int32_t ScadaPackage::AppVersionNumber() { return g_app_version.load(); }
void ScadaPackage::SetAppVersionNumber(int32_t number) { g_app_version.store(number); }

bool ScadaPackage::IsTestDebugEnabled() {
  const ScadaPackage* package = Current();
  return package && package->GetOption(L"testdebug") == L"yes";
}

// ---- options --------------------------------------------------------------------------------

namespace {

// Calls `f(key, value)` for each pair of an option-list text, while it
// answers true: the pairs are the runs between ";"; a zero character ends
// its pair; the key is the pair's first run of characters other than ":",
// the value the next one.
template <class Char, class F>
void ForEachOption(std::basic_string_view<Char> text, F f) {
  // One pass over the characters: a run ends at ':', at the pair's end
  // (";") or at a zero character, after which the pair's text is ignored.
  const Char* p = text.data();
  const Char* const end = p + text.size();
  while (p < end) {
    if (*p == Char(';')) {
      ++p;
      continue;
    }
    const Char* q = p;
    std::basic_string_view<Char> runs[2];
    for (auto& run : runs) {
      while (q < end && *q == Char(':')) ++q;
      const Char* const begin = q;
      while (q < end && *q != Char(':') && *q != Char(';') && *q != Char('\0')) ++q;
      run = std::basic_string_view<Char>(begin, size_t(q - begin));
    }
    if (!f(runs[0], runs[1])) return;
    while (q < end && *q != Char(';')) ++q;
    p = q;
  }
}

}  // namespace

void ScadaPackage::ParseOptions(std::wstring_view text) {
  size_t pairs = 0;
  ForEachOption(text, [&](std::wstring_view, std::wstring_view) { return ++pairs != 0; });
  m_options.reserve(m_options.size() + pairs);  // no list twice the size while it grows
  ForEachOption(text, [this](std::wstring_view key, std::wstring_view value) {
    m_options.push_back(Option{std::wstring(key), std::wstring(value)});
    return true;
  });
  IndexOptions();
}

ScadaPackage::OptionTextSize ScadaPackage::MeasureOptionText(std::string_view text) {
  // One pass over the bytes, reading pairs as ForEachOption does and names
  // as ForEachSectionName does, without building or searching runs: a
  // hostile list of millions of tiny pairs is refused in a few cycles per
  // byte.
  OptionTextSize size;
  auto within = [&] {
    return size.pairs <= bvpkg::kMaxOptionPairs && size.sectionNames <= bvpkg::kMaxSectionNames;
  };
  const char* p = text.data();
  const char* const end = p + text.size();
  // The end of a run inside a pair: ':', ';', a zero byte (which ends the
  // pair's text) or the end of the list.
  static constexpr auto kEndsRun = [] {
    std::array<bool, 256> ends{};
    ends[uint8_t(':')] = ends[uint8_t(';')] = ends[0] = true;
    return ends;
  }();
  auto runEnd = [end](const char* q) {
    while (q < end && !kEndsRun[uint8_t(*q)]) ++q;
    return q;
  };
  auto skipColons = [end](const char* q) {
    while (q < end && *q == ':') ++q;
    return q;
  };
  while (p < end) {
    if (*p == ';') {
      ++p;
      continue;
    }
    ++size.pairs;
    const char* key = skipColons(p);
    const char* q = runEnd(key);
    const std::string_view k(key, size_t(q - key));
    // "compdll" begins with "comp" too.
    if (k.size() >= 3 && (k[0] == 'c' || k[0] == 'r') && (k.starts_with("comp") || k.starts_with("res"))) {
      if (q < end && *q == ':') q = skipColons(q);
      // The value's names: its runs between "|", or the value itself when
      // it has none.
      bool any = false, inName = false;
      for (; q < end && !kEndsRun[uint8_t(*q)]; ++q) {
        if (*q == '|') {
          inName = false;
        } else if (!inName) {
          inName = any = true;
          ++size.sectionNames;
          if (!within()) return size;
        }
      }
      if (!any) ++size.sectionNames;
    }
    if (!within()) return size;
    // On to the pair's end.
    if (q < end && *q != ';') {
      const void* semicolon = std::memchr(q, ';', size_t(end - q));
      q = semicolon ? static_cast<const char*>(semicolon) : end;
    }
    p = q;
  }
  return size;
}

bool ScadaPackage::FindOptionInText(std::wstring_view text, std::wstring_view key, std::wstring_view& value) {
  bool found = false;
  ForEachOption(text, [&](std::wstring_view k, std::wstring_view v) {
    if (k == key) {
      found = true;
      value = v;
    }
    return !found;
  });
  return found;
}

void ScadaPackage::IndexOptions() {
  // Stable: among options of one key, the first stays first.
  m_index.resize(m_options.size());
  for (size_t i = 0; i < m_index.size(); ++i) m_index[i] = i;
  std::stable_sort(m_index.begin(), m_index.end(),
                   [this](size_t a, size_t b) { return m_options[a].key < m_options[b].key; });
}

const ScadaPackage::Option* ScadaPackage::FindOption(std::wstring_view key) const {
  const auto it = std::lower_bound(m_index.begin(), m_index.end(), key,
                                   [this](size_t i, std::wstring_view k) { return m_options[i].key < k; });
  return it != m_index.end() && m_options[*it].key == key ? &m_options[*it] : nullptr;
}

std::wstring ScadaPackage::GetOption(std::wstring_view key) const {
  const Option* o = FindOption(key);
  return o ? o->value : std::wstring();
}

bool ScadaPackage::FindOptionEntry(std::wstring_view key, std::wstring& value) const {
  const Option* o = FindOption(key);
  value = o ? o->value : std::wstring();
  return o != nullptr;
}

void ScadaPackage::GetStringOption(std::wstring_view name, bool& found, std::wstring& value) const {
  found = bvsettings::GetPackageStringOption(*this, name, value);
}

void ScadaPackage::GetIntOption(std::wstring_view name, bool& found, int32_t& value) const {
  found = bvsettings::GetPackageIntOption(*this, name, value);
}

bool ScadaPackage::CheckVersion() const {
  const Option* o = FindOption(L"version");
  return o && bvsettings::ParsePackageInt(o->value) <= AppVersionNumber();
}

namespace {

// The number after `prefix` in a key that begins with it, as a count; 0
// for other keys.
uint32_t KeyNumber(std::wstring_view key, std::wstring_view prefix) {
  if (!key.starts_with(prefix)) return 0;
  return static_cast<uint32_t>(bvsettings::ParsePackageInt(key.substr(prefix.size())));
}

}  // namespace

uint32_t ScadaPackage::CountKeys(std::wstring_view prefix) const {
  uint32_t largest = 0;
  for (const Option& o : m_options) largest = std::max(largest, KeyNumber(o.key, prefix));
  return largest;
}

uint32_t ScadaPackage::CountComponents() const { return CountKeys(kComponentPrefix); }
uint32_t ScadaPackage::CountLibraries() const { return CountKeys(kLibraryPrefix); }
void ScadaPackage::CountSectionsInText(std::wstring_view text, uint32_t& components, uint32_t& libraries) {
  components = libraries = 0;
  ForEachOption(text, [&](std::wstring_view key, std::wstring_view) {
    if (key.starts_with(L'c')) {  // both prefixes begin so
      components = std::max(components, KeyNumber(key, kComponentPrefix));
      libraries = std::max(libraries, KeyNumber(key, kLibraryPrefix));
    }
    return true;
  });
}

// ---- sections -------------------------------------------------------------------------------

const ScadaPackage::Option* ScadaPackage::SectionOption(const wchar_t* prefix, uint32_t index) const {
  return FindOption(prefix + std::to_wstring(uint64_t(index) + 1));
}

void ScadaPackage::AddSection(std::vector<Section>& list, const wchar_t* prefix,
                              std::unique_ptr<SCADAMemFile> file, uint32_t index) {
  Section section;
  section.file = std::move(file);
  if (const Option* o = SectionOption(prefix, index)) section.names = bvpkg::SplitSectionNames(o->value);
  list.push_back(std::move(section));
}

void ScadaPackage::ReserveSections(uint32_t components, uint32_t libraries, uint32_t resources) {
  m_components.reserve(m_components.size() + components);
  m_libraries.reserve(m_libraries.size() + libraries);
  m_resources.reserve(m_resources.size() + resources);
}

void ScadaPackage::AddComponent(std::unique_ptr<SCADAMemFile> file, uint32_t index) {
  AddSection(m_components, kComponentPrefix, std::move(file), index);
}

void ScadaPackage::AddLibrary(std::unique_ptr<SCADAMemFile> file, uint32_t index) {
  AddSection(m_libraries, kLibraryPrefix, std::move(file), index);
}

void ScadaPackage::AddResource(std::unique_ptr<SCADAMemFile> file, uint32_t index) {
  AddSection(m_resources, kResourcePrefix, std::move(file), index);
}

void ScadaPackage::SetProjectData(std::unique_ptr<SCADAMemFile> file) {
  m_projectData = std::move(file);
  Rewound(m_projectData.get());
}

void ScadaPackage::SetDeviceDescription(std::unique_ptr<SCADAMemFile> file) {
  m_deviceDescription = std::move(file);
  Rewound(m_deviceDescription.get());
}

bool ScadaPackage::GetProjectData(CMemFile*& file) {
  file = Rewound(m_projectData.get());
  return file != nullptr;
}

bool ScadaPackage::GetDeviceDescription(CMemFile*& file) {
  file = Rewound(m_deviceDescription.get());
  return file != nullptr;
}

CMemFile* ScadaPackage::GetComponent(size_t index) { return Rewound(m_components.at(index).file.get()); }
CMemFile* ScadaPackage::GetLibrary(size_t index) { return Rewound(m_libraries.at(index).file.get()); }

CMemFile* ScadaPackage::FindResource(const std::wstring& name) {
  for (Section& s : m_resources)
    if (Lists(s, name)) return s.file.get();
  return nullptr;
}

void ScadaPackage::Clear() {
  ReleaseProjectData();
  ReleaseDeviceDescription();
  m_components.clear();
  m_libraries.clear();
  m_resources.clear();
  m_options.clear();
  m_index.clear();
  m_writer.Forget();
}

void ScadaPackage::DeleteExtractedFiles() {
  for (const std::string& path : m_writer.Written()) bvsys::RemoveFile(path);
}

// ---- libraries ------------------------------------------------------------------------------

bool ScadaPackage::ExtractDll(const std::wstring& name, bvsys::ModuleHandle* module) {
  m_error.clear();
  if (module) *module = nullptr;
  for (Section& s : m_libraries) {
    if (!Lists(s, name)) continue;
    bvsys::ModuleHandle handle = nullptr;
    if (!s.file) {
      // Loaded before under this or another of its names: load that file again.
      std::string error;
      if (!s.extracted.empty()) handle = bvsys::LoadLibrary(s.extracted, &error);
      if (!handle) {
        m_error =
            "The library \"" + Utf16ToUtf8(name) + "\" was taken from the package before and " +
            (s.extracted.empty() ? std::string("is no longer there") : "cannot be loaded again: " + error);
        return false;
      }
    } else {
      const std::string_view bytes = s.file->Data();
      handle = m_writer.WriteAndLoad(bytes.data(), bytes.size(), name, &m_error);
      if (!handle) return false;
      s.extracted = m_writer.Written().back();
      s.file.reset();  // the library is loaded: its bytes are no longer needed
    }
    if (module)
      *module = handle;
    else
      bvsys::FreeLibrary(handle);
    return true;
  }
  m_error = "The package carries no library \"" + Utf16ToUtf8(name) + "\"";
  return false;
}
