// ScadaPackage: the open project package. The package loader fills it with
// the sections of the package file, each a memory file of its own over the
// file's inflated payload, and with
// the package's option list; afterwards the document reads the project data,
// the device loader the device description, the options their package
// values, the component manager the component definitions, the DLL-call
// manager the component libraries (by name) and components their resources
// (by name).
//
// One package is open at a time, reached through Current(); it is then also
// the DLL-call manager's source of libraries and the device loader's source
// of the device description, and the option set reads its package values
// through it (bvsettings::PackageOptionSource). The package has
// no lock: it is filled before any other thread reads it; afterwards only the
// release operations and ExtractDll change it, on their callers' threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/file.h"
#include "platform/sys/library.h"
#include "device/picdevice.h"
#include "services/dll/dllfiles.h"
#include "settings/options/packageoptions.h"

// One section of a package: a read-only memory file, with its own copy of
// the section's bytes or reading them where they are in the package's
// payload, which it then keeps alive (`payload`; the loader's sections all
// share it, so the payload goes with the last of them). Writing to it
// throws CFileException.
class SCADAMemFile : public CMemFile {
 public:
  explicit SCADAMemFile(std::string_view bytes) : CMemFile(bytes) {}
  SCADAMemFile(std::string_view bytes, std::shared_ptr<const void> payload) { Borrow(bytes, std::move(payload)); }
  void Write(const void* buffer, size_t count) override;
  void SetLength(uint64_t length) override;
  uint8_t* WriteBuffer(size_t /*count*/) override { return nullptr; }
};

class ScadaPackage : public DllPackage,
                     public bvsettings::PackageOptionSource,
                     public bvdev::DeviceDescriptionSource {
 public:
  struct Section {
    std::unique_ptr<SCADAMemFile> file;  // null once released
    std::vector<std::wstring> names;     // the names the section answers to
    std::string extracted;               // libraries: the file written for it
  };
  struct Option {
    std::wstring key;
    std::wstring value;
  };

  ScadaPackage() = default;
  ~ScadaPackage() override;
  ScadaPackage(const ScadaPackage&) = delete;
  ScadaPackage& operator=(const ScadaPackage&) = delete;

  // --- program-wide ---
  // The open package (null: none). Setting it also makes it the DLL-call
  // manager's source of libraries and the device loader's source of the
  // device description.
  static ScadaPackage* Current();
  static void SetCurrent(ScadaPackage* package);
  // The package the document registered once its project loaded (the file
  // calls of the simulation's interface look names up in it); null: none.
  static ScadaPackage* Registered();
  static void SetRegistered(ScadaPackage* package);
  // The program's version number, (major * 256 + minor) * 256 + third field
  // of its version; packages with a higher "version" do not load.
  static int32_t AppVersionNumber();
  static void SetAppVersionNumber(int32_t number);
  // True when a package is open and its option "testdebug" is exactly "yes".
  static bool IsTestDebugEnabled();

  // --- filling (the package loader) ---
  // Appends the pairs of an option-list text: "key:value" pairs separated by
  // ";"; every pair is kept, lookups answer with the first of a key. A zero
  // character ends its pair.
  void ParseOptions(std::wstring_view text);
  // What an option-list text holds, measured on its bytes (UTF-8 or
  // Windows-1252) before it is converted: the pairs ParseOptions appends
  // for it, and the names in the values of keys that begin like those of
  // sections ("comp", "res"), at least as many as its sections answer to.
  // The count stops once either passes what a package may hold
  // (packageformat.h).
  struct OptionTextSize {
    size_t pairs = 0;
    uint64_t sectionNames = 0;
  };
  static OptionTextSize MeasureOptionText(std::string_view text);
  // The value of the first pair of `key` in an option-list text, as
  // ParseOptions would read it, without building the list; false when no
  // pair has that key.
  static bool FindOptionInText(std::wstring_view text, std::wstring_view key, std::wstring_view& value);
  // CountComponents() and CountLibraries() of a package whose options are
  // those of an option-list text alone, without building the list.
  static void CountSectionsInText(std::wstring_view text, uint32_t& components, uint32_t& libraries);
  // The option "version" is present and not above AppVersionNumber().
  bool CheckVersion() const;
  // The largest n among the keys "comp<n>" (respectively "compdll<n>").
  uint32_t CountComponents() const;
  uint32_t CountLibraries() const;
  // Makes room for this many sections of each kind.
  void ReserveSections(uint32_t components, uint32_t libraries, uint32_t resources);
  // Append a section (index within its kind, from 0), named by the option
  // "comp<index + 1>", "compdll<index + 1>" or "res<index + 1>".
  void AddComponent(std::unique_ptr<SCADAMemFile> file, uint32_t index);
  void AddLibrary(std::unique_ptr<SCADAMemFile> file, uint32_t index);
  void AddResource(std::unique_ptr<SCADAMemFile> file, uint32_t index);
  void SetProjectData(std::unique_ptr<SCADAMemFile> file);
  void SetDeviceDescription(std::unique_ptr<SCADAMemFile> file);

  // --- reading ---
  // The file, rewound; false (and null) when absent or released. The
  // package keeps the file.
  bool GetProjectData(CMemFile*& file);
  bool GetDeviceDescription(CMemFile*& file);
  // The device loader's view: the device description, or null.
  CFile* GetDeviceDescription() override { return m_deviceDescription.get(); }
  // Component and library sections by index; an index outside the list
  // throws std::out_of_range. Null once released, else rewound.
  size_t GetComponentCount() const { return m_components.size(); }
  CMemFile* GetComponent(size_t index);
  size_t GetLibraryCount() const { return m_libraries.size(); }
  CMemFile* GetLibrary(size_t index);
  size_t GetResourceCount() const { return m_resources.size(); }
  const std::vector<Section>& Components() const { return m_components; }
  const std::vector<Section>& Libraries() const { return m_libraries; }
  const std::vector<Section>& Resources() const { return m_resources; }
  // The first resource section that lists `name` exactly (names use "\"),
  // at its current position; null when none does.
  CMemFile* FindResource(const std::wstring& name);

  // The value of the first option with this exact key; empty when none.
  std::wstring GetOption(std::wstring_view key) const;
  // The package's value of an application option (key "option" + name).
  void GetStringOption(std::wstring_view name, bool& found, std::wstring& value) const;
  void GetIntOption(std::wstring_view name, bool& found,
                    int32_t& value) const;  // bvsettings::ParsePackageInt
  const std::vector<Option>& Options() const { return m_options; }
  // The option set's view: the first option with this exact key.
  bool FindOptionEntry(std::wstring_view key, std::wstring& value) const override;

  // Writes the first library section that lists `name` to a new file in the
  // private library folder and loads it; the section then gives up its
  // bytes. Asked again for a name of that section, it loads the file written
  // the first time once more (each module given out is freed once). Only
  // shared objects of this machine load; a Windows DLL is refused. False
  // when no section lists the name or writing or loading failed: LastError
  // says why.
  bool ExtractDll(const std::wstring& name, bvsys::ModuleHandle* module) override;
  void DeleteDllFiles() override { DeleteExtractedFiles(); }
  std::string LastError() const override { return m_error; }
  // Deletes the library files written so far; files that cannot be deleted
  // are passed over. The list of written files stays as it is.
  void DeleteExtractedFiles();
  const std::vector<std::string>& WrittenFiles() const { return m_writer.Written(); }

  // --- releasing ---
  void ReleaseProjectData() { m_projectData.reset(); }
  void ReleaseDeviceDescription() { m_deviceDescription.reset(); }
  void ReleaseComponent(size_t index) { m_components.at(index).file.reset(); }
  void ReleaseLibrary(size_t index) { m_libraries.at(index).file.reset(); }
  // Releases every section and empties the list of written files, the
  // option list and the section lists. Files on disk stay.
  void Clear();

 private:
  // The keys that name sections: prefix + (index + 1).
  static constexpr const wchar_t* kComponentPrefix = L"comp";
  static constexpr const wchar_t* kLibraryPrefix = L"compdll";
  static constexpr const wchar_t* kResourcePrefix = L"res";

  void AddSection(std::vector<Section>& list, const wchar_t* prefix, std::unique_ptr<SCADAMemFile> file,
                  uint32_t index);
  const Option* SectionOption(const wchar_t* prefix, uint32_t index) const;
  uint32_t CountKeys(std::wstring_view prefix) const;
  // Options are looked up through an index of their keys, rebuilt whenever
  // options are added, so that a package of many sections loads in time
  // proportional to their number.
  void IndexOptions();
  const Option* FindOption(std::wstring_view key) const;

  std::unique_ptr<SCADAMemFile> m_projectData;
  std::unique_ptr<SCADAMemFile> m_deviceDescription;
  std::vector<Section> m_components;
  std::vector<Section> m_libraries;
  std::vector<Section> m_resources;
  std::vector<Option> m_options;
  std::vector<size_t> m_index;  // option positions by key, the first of a key first
  DllFileWriter m_writer;
  std::string m_error;
};

namespace bvpkg {

// The names a "comp", "compdll" or "res" value lists: "?" stands for ":",
// names are separated by runs of "|"; a value without any name is the one
// name itself.
std::vector<std::wstring> SplitSectionNames(std::wstring_view value);

}  // namespace bvpkg
