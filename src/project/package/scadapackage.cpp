#include "project/package/scadapackage.h"

#include <atomic>
#include <stdexcept>

#include "base/text/convert.h"
#include "belvor_version.h"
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

namespace bvpkg {

std::vector<std::wstring> SplitSectionNames(std::wstring_view value) {
  std::wstring text(value);
  for (wchar_t& c : text)
    if (c == L'?') c = L':';
  std::vector<std::wstring> names;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t bar = text.find(L'|', pos);
    const size_t end = bar == std::wstring::npos ? text.size() : bar;
    if (end > pos) names.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  if (names.empty()) names.push_back(text);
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

void ScadaPackage::ParseOptions(std::wstring_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t semi = text.find(L';', pos);
    const size_t end = semi == std::wstring_view::npos ? text.size() : semi;
    if (end > pos) {
      // The key is the first run of characters other than ":", the value the next one.
      const std::wstring_view piece = text.substr(pos, end - pos);
      std::wstring_view runs[2];
      size_t at = 0;
      for (std::wstring_view& run : runs) {
        while (at < piece.size() && piece[at] == L':') ++at;
        const size_t stop = std::min(piece.find(L':', at), piece.size());
        run = piece.substr(at, stop - at);
        at = stop;
      }
      m_options.push_back(Option{std::wstring(runs[0]), std::wstring(runs[1])});
    }
    pos = end + 1;
  }
}

const ScadaPackage::Option* ScadaPackage::FindOption(std::wstring_view key) const {
  for (const Option& o : m_options)
    if (o.key == key) return &o;
  return nullptr;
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

uint32_t ScadaPackage::CountKeys(std::wstring_view prefix) const {
  uint32_t largest = 0;
  for (const Option& o : m_options) {
    if (o.key.compare(0, prefix.size(), prefix) != 0) continue;
    const uint32_t n =
        static_cast<uint32_t>(bvsettings::ParsePackageInt(std::wstring_view(o.key).substr(prefix.size())));
    if (n > largest) largest = n;
  }
  return largest;
}

uint32_t ScadaPackage::CountComponents() const { return CountKeys(L"comp"); }
uint32_t ScadaPackage::CountLibraries() const { return CountKeys(L"compdll"); }

// ---- sections -------------------------------------------------------------------------------

void ScadaPackage::AddSection(std::vector<Section>& list, const wchar_t* prefix,
                              std::unique_ptr<SCADAMemFile> file, uint32_t index) {
  Section section;
  section.file = std::move(file);
  if (const Option* o = FindOption(prefix + std::to_wstring(uint64_t(index) + 1)))
    section.names = bvpkg::SplitSectionNames(o->value);
  list.push_back(std::move(section));
}

void ScadaPackage::AddComponent(std::unique_ptr<SCADAMemFile> file, uint32_t index) {
  AddSection(m_components, L"comp", std::move(file), index);
}

void ScadaPackage::AddLibrary(std::unique_ptr<SCADAMemFile> file, uint32_t index) {
  AddSection(m_libraries, L"compdll", std::move(file), index);
}

void ScadaPackage::AddResource(std::unique_ptr<SCADAMemFile> file, uint32_t index) {
  AddSection(m_resources, L"res", std::move(file), index);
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
