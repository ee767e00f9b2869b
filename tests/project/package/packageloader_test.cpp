#include "project/package/packageloader.h"

#include <gtest/gtest.h>

#include "archive/container.h"
#include "archive/schema.h"
#include "base/text/convert.h"
#include "device/picdevice.h"
#include "package_fixture.h"
#include "support/costlypackages.h"
#include "support/peakmemory.h"

namespace {

using bvpack::BuildPayload;

class Loader : public PackageTest {
 protected:
  // Where the section whose data begin at `at` ends: the next offset.
  static size_t SectionEnd(const std::string& payload, size_t at) {
    size_t end = payload.size();
    for (size_t slot = 16; slot < Get(payload, bvpkg::kDirectoryEndAt); slot += 8) {
      const size_t offset = Get(payload, slot);
      if (offset > at && offset < end) end = offset;
    }
    return end;
  }
};

TEST_F(Loader, VersionDecidesWhetherThePackageLoads) {
  const std::string later = "; this one is " + std::to_string(ScadaPackage::AppVersionNumber());
  const struct {
    std::string options;
    bool loads;
    std::string error;
  } cases[] = {
      {"version:65536", true, ""},  // the program's own number
      {"version:65535", true, ""},  // older
      {"version:65537", false, "The package needs version 65537 of the program" + later},  // one higher
      {"testdebug:yes", false, "The package names no version of the program"},
      {"Version:1", false, "The package names no version of the program"},  // keys compare exactly
      {"version:x;version:1", true, ""},  // duplicates: the first counts, as a number 0
      {"version:70000;version:1", false, "The package needs version 70000 of the program" + later},
      {"::version::70001:x;a", false, "The package needs version 70001 of the program" + later},
      {std::string("k:1;version:70000\0x;version:1", 29), false,
       "The package needs version 70000 of the program" + later},  // a zero byte ends its pair
      {"version:\xC3\xA4", true, ""},                              // not a number: 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    m_package->Clear();
    EXPECT_EQ(LoadPayload(BuildPayload("<document/>", "<device/>", c.options, {})), c.loads);
    EXPECT_EQ(m_loader->Error(), c.error);
    EXPECT_EQ(m_loader->FailedStep(), c.loads ? 0 : 5);
  }
}

TEST_F(Loader, EmptyEntryTableLoadsAndTheOptionListRunsToTheEnd) {
  const std::string payload = BuildPayload("<document/>", "<dev/>", "version:65536;testdebug:yes", {});
  ASSERT_EQ(Get(payload, bvpkg::kDirectoryEndAt), 36u);
  ASSERT_TRUE(LoadPayload(payload)) << m_loader->Error();
  EXPECT_EQ(m_package->GetOption(L"testdebug"), L"yes");
  EXPECT_TRUE(ScadaPackage::IsTestDebugEnabled());
  CMemFile* file = nullptr;
  ASSERT_TRUE(m_package->GetProjectData(file));
  EXPECT_EQ(Text(file), "<document/>");
  ASSERT_TRUE(m_package->GetDeviceDescription(file));
  EXPECT_EQ(Text(file), "<dev/>");
  EXPECT_EQ(m_package->GetComponentCount() + m_package->GetLibraryCount() + m_package->GetResourceCount(),
            0u);
}

TEST_F(Loader, EntriesAreComponentsThenLibrariesThenResources) {
  const struct {
    const char* options;
    size_t components, libraries, resources;
  } cases[] = {
      {"version:1;comp1:a;comp2:b;compdll1:lib;res1:r1;res2:r2", 2, 1, 2},
      {"version:1;compdll2:l2", 0, 2, 3},
      {"version:1", 0, 0, 5},
  };
  const std::vector<std::string> entries = {"E1", "E2", "E3", "E4", "E5"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    m_package->Clear();
    ASSERT_TRUE(LoadPayload(BuildPayload("<d/>", "<v/>", c.options, entries))) << m_loader->Error();
    ASSERT_EQ(m_package->GetComponentCount(), c.components);
    ASSERT_EQ(m_package->GetLibraryCount(), c.libraries);
    ASSERT_EQ(m_package->GetResourceCount(), c.resources);
    size_t e = 0;
    for (size_t i = 0; i < c.components; ++i) EXPECT_EQ(Text(m_package->GetComponent(i)), entries[e++]);
    for (size_t i = 0; i < c.libraries; ++i) EXPECT_EQ(Text(m_package->GetLibrary(i)), entries[e++]);
    for (size_t i = 0; i < c.resources; ++i)
      EXPECT_EQ(Text(m_package->Resources()[i].file.get()), entries[e++]);
  }
  // The last case's resources are named by their own keys.
  m_package->Clear();
  ASSERT_TRUE(LoadPayload(
      BuildPayload("<d/>", "<v/>", "version:1;comp1:a;comp2:b;compdll1:lib;res1:r1;res2:r2", entries)));
  EXPECT_EQ(Text(m_package->FindResource(L"r2")), "E5");
  EXPECT_EQ(m_package->Components()[1].names, std::vector<std::wstring>{L"b"});
}

// Sections read in the payload itself; it lives as long as the last of
// them, whatever goes first (under the address sanitizer a read after the
// payload went would fault).
TEST_F(Loader, SectionsReadInThePayloadWhichTheLastOfThemKeeps) {
  const std::vector<std::string> entries = {"component", "library", "resource"};
  ASSERT_TRUE(LoadPayload(BuildPayload("<d/>", "<v/>", "version:1;comp1:c;compdll1:l;res1:r", entries)))
      << m_loader->Error();
  m_loader.reset();
  CMemFile* project = nullptr;
  ASSERT_TRUE(m_package->GetProjectData(project));
  CMemFile* resource = m_package->FindResource(L"r");
  ASSERT_NE(resource, nullptr);
  EXPECT_TRUE(project->Borrowed());
  EXPECT_TRUE(resource->Borrowed());
  // One payload: the sections lie in order in the same block.
  EXPECT_LT(project->Data().data(), resource->Data().data());

  m_package->ReleaseProjectData();
  m_package->ReleaseComponent(0);
  m_package->ReleaseLibrary(0);
  EXPECT_EQ(Text(m_package->FindResource(L"r")), "resource");
  // Sections stay read-only.
  EXPECT_THROW(resource->Write("x", 1), CFileException);
  EXPECT_EQ(resource->WriteBuffer(1), nullptr);
  // A copy taken out of a section is its own.
  const std::string taken = resource->Detach();
  m_package->Clear();
  EXPECT_EQ(taken, "resource");
}

TEST_F(Loader, AnyChangedByteAfterTheWholeChecksumFailsTheContainerStep) {
  const std::string payload = BuildPayload("<document/>", "<dev/>", "version:1;res1:x", {"resource"});
  for (size_t at : {size_t(4), size_t(9), size_t(20), size_t(37), payload.size() / 2, payload.size() - 1}) {
    SCOPED_TRACE(at);
    std::string bad = payload;
    bad[at] ^= 0x20;
    m_package->Clear();
    EXPECT_FALSE(LoadPayload(bad));
    EXPECT_EQ(m_loader->FailedStep(), 1);
    CMemFile* file = nullptr;
    EXPECT_FALSE(m_package->GetProjectData(file));
  }
}

TEST_F(Loader, DamagedDirectoryFailsBeforeAnySectionIsCopied) {
  std::string payload = BuildPayload("<document/>", "<dev/>", "version:1", {"a"});
  payload[40] ^= 1;  // the entry's offset
  Put(payload, 0, BvCrc32(0, payload.data() + 4, payload.size() - 4));
  EXPECT_FALSE(LoadPayload(payload));
  EXPECT_EQ(m_loader->FailedStep(), 2);
  CMemFile* file = nullptr;
  EXPECT_FALSE(m_package->GetProjectData(file));
}

TEST_F(Loader, DamagedSectionFailsItsStepAndEarlierSectionsStay) {
  const std::string good = BuildPayload("<document/>", "<dev/>", "version:1;comp1:c;compdll1:l;res1:r",
                                        {"component", "library", "resource"});
  const struct {
    const char* text;  // a byte of this text is changed
    int step;
  } cases[] = {{"<document/>", 3}, {"<dev/>", 4},  {"version:1", 5},
               {"component", 6},   {"library", 7}, {"resource", 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (bool storedToo : {false, true}) {
      // The data alone changed, or the data and the section's stored checksum
      // (which then differs from the directory's).
      std::string payload = good;
      const size_t at = payload.find(c.text);
      ASSERT_NE(at, std::string::npos);
      payload[at + 1] ^= 0x40;
      if (storedToo) Put(payload, at - 4, BvCrc32(0, payload.data() + at, SectionEnd(payload, at) - at));
      Reseal(payload);
      m_package->Clear();
      EXPECT_FALSE(LoadPayload(payload));
      EXPECT_EQ(m_loader->FailedStep(), c.step) << m_loader->Error();
      CMemFile* file = nullptr;
      EXPECT_EQ(m_package->GetProjectData(file), c.step > 3);
      EXPECT_EQ(m_package->GetDeviceDescription(file), c.step > 4);
      EXPECT_EQ(m_package->GetComponentCount(), c.step > 6 ? 1u : 0u);
    }
  }
}

TEST_F(Loader, CraftedDirectoriesAreRefusedWithAReason) {
  const std::string good = BuildPayload("<document/>", "<dev/>", "version:1;comp1:c;res1:r", {"ccc", "rrr"});
  const uint32_t size = static_cast<uint32_t>(good.size());
  const uint32_t device = Get(good, 24);
  const struct {
    const char* what;
    size_t at;
    uint32_t value;
    int step;
  } cases[] = {
      {"directory end below the table", 8, 35, 2},
      {"directory end zero", 8, 0, 2},
      {"directory end beyond the payload", 8, size + 8, 2},
      {"directory end huge", 8, 0xFFFFFFF8u, 2},
      {"project data beyond the payload", 16, size, 2},
      {"project data inside the directory", 16, 20, 2},
      {"project data offset wraps", 16, 0xFFFFFFFEu, 2},
      {"device before the project data", 24, Get(good, 16), 2},
      {"option list before the device", 32, device + 2, 2},
      {"entry beyond the payload", 40, size - 3, 2},
      {"entries out of order", 48, Get(good, 40), 2},
      {"last entry too short for its checksum", 48, size - 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string payload = good;
    Put(payload, c.at, c.value);
    Reseal(payload);
    m_package->Clear();
    EXPECT_FALSE(LoadPayload(payload));
    EXPECT_EQ(m_loader->FailedStep(), c.step) << m_loader->Error();
    EXPECT_FALSE(m_loader->Error().empty());
  }
}

// Counts beyond the entry table and damaged entries are refused in the step
// that reads them, with the same words whether the package held options
// before (the list is then built first) or not (it need not be).
TEST_F(Loader, CountsBeyondTheEntryTableAreRefused) {
  const struct {
    const char* options;
    size_t entries;
    int damaged;  // the entry whose data are damaged; -1: none
    int step;     // 0: loads
  } cases[] = {
      {"version:1;comp3:x", 2, -1, 6},
      {"version:1;comp1:x;compdll2:y", 2, -1, 7},
      {"version:1;comp-1:x", 1, -1, 6},  // -1 taken unsigned
      {"version:1;compdll4294967295:y", 1, -1, 7},
      {"version:1;comp2:x;compdll2:y", 4, -1, 0},  // exactly the table
      {"version:1;comp5:x", 0, -1, 0},             // no table: nothing to read
      {"version:1;comp1:x;compdll1:y;res1:z", 3, 0, 6},
      {"version:1;comp1:x;compdll1:y;res1:z", 3, 1, 7},
      {"version:1;comp1:x;compdll1:y;res1:z", 3, 2, 8},
      {"version:1;comp9:x", 3, 2, 6},  // the count first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " damaged " + std::to_string(c.damaged));
    const std::vector<std::string> entries(c.entries, "entry");
    std::string payload = BuildPayload("<d/>", "<v/>", c.options, entries);
    if (c.damaged >= 0) {
      payload[Get(payload, bvpkg::kEntryTableAt + 8 * size_t(c.damaged) + 4) + 4] ^= 1;
      Reseal(payload);
    }
    std::string error;
    for (const bool held : {false, true}) {
      m_package->Clear();
      if (held) m_package->ParseOptions(L"held:1");
      const bool ok = LoadPayload(payload);
      EXPECT_EQ(ok, c.step == 0) << m_loader->Error();
      EXPECT_EQ(m_loader->FailedStep(), c.step);
      if (ok) {
        EXPECT_EQ(m_package->GetOption(L"version"), L"1");
      }
      if (held) {
        EXPECT_EQ(m_loader->Error(), error);
      }
      error = m_loader->Error();
    }
    EXPECT_EQ(error.empty(), c.step == 0);
  }
}

// The option list is text in the code page its package was written in:
// UTF-8 reads as UTF-8, any other byte as Windows-1252, and a zero byte ends
// its pair. Nothing is refused for its encoding.
TEST_F(Loader, OptionListReadsUtf8AndWindows1252) {
  const struct {
    const char* what;
    std::string options;
    const wchar_t* key;
    std::wstring value;
  } cases[] = {
      {"UTF-8", "version:1;title:Kessel \xC3\xA4\xE2\x82\xAC", L"title", L"Kessel \u00E4\u20AC"},
      {"Windows-1252", "version:1;title:Kessel \xE4\x80", L"title", L"Kessel \u00E4\u20AC"},
      {"a key in Windows-1252",
       "version:1;Gr\xF6\xDF"
       "e:1",
       L"Gr\u00F6\u00DFe", L"1"},
      {"not UTF-8 however close", "version:1;k:\xED\xA0\x80;n:\xC3", L"k", L"\u00ED\u00A0\u20AC"},
      {"a cut sequence at the end", "version:1;k:\xC3", L"k", L"\u00C3"},
      {"a zero byte ends its pair", std::string("version:1;k:a\0b:c;n:next", 24), L"k", L"a"},
      {"the pairs after it still count", std::string("version:1;k:a\0b:c;n:next", 24), L"n", L"next"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_package->Clear();
    ASSERT_TRUE(LoadPayload(BuildPayload("<d/>", "<v/>", c.options, {}))) << m_loader->Error();
    EXPECT_EQ(m_package->GetOption(c.key), c.value);
  }
  // A resource named in Windows-1252 is found by its name.
  m_package->Clear();
  ASSERT_TRUE(
      LoadPayload(BuildPayload("<d/>", "<v/>", "version:1;res1:Bild \xE4.png|Bild \xC3\xA4-2.png", {"png"})));
  EXPECT_NE(m_package->FindResource(L"Bild \u00e4.png"), nullptr);
  EXPECT_NE(m_package->FindResource(L"Bild \u00e4-2.png"), nullptr);
}

// Packages of a few kilobytes that describe millions of things are refused
// at their step for what they are, at no more than ten times their size in
// memory beyond what the payload and the package limits take; what a package
// may hold is bounded before anything is built in proportion to it.
TEST_F(Loader, CostlyPackagesAreRefusedCheaply) {
  constexpr uint64_t kConstant = 32u << 20;
  const std::string path = m_dir + "/costly.bscada";
  for (const costly::Package& c : costly::Packages()) {
    SCOPED_TRACE(c.what);
    m_package->Clear();
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(c.file.data(), std::streamsize(c.file.size()));
    ScadaPackageLoader loader(std::wstring(path.begin(), path.end()));
    const PeakMemory peak;
    EXPECT_FALSE(loader.Run());
    const uint64_t growth = peak.Growth();
    EXPECT_EQ(loader.FailedStep(), c.step) << loader.Error();
    EXPECT_FALSE(loader.Error().empty());
    if (PeakMemory::Available()) {
      EXPECT_LE(growth, 10 * c.file.size() + kConstant);
    }
  }
}

// A one-chunk container whose stored checksums (the file's, the chunk's
// header's and trailer's) agree with each other but not with its contents.
std::string WithContainerChecksums(std::string file, uint32_t crc) {
  for (size_t at : {size_t(8), size_t(24), file.size() - 4})
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(crc >> (8 * i));
  return file;
}

TEST_F(Loader, FilesThatAreNoPackageFailTheFirstStep) {
  const std::string payload = BuildPayload("<d/>", "<v/>", "version:1", {});
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"plain XML", "<?xml version='1.0'?><document schema='100'/>"},
      {"empty file", ""},
      {"container under another key",
       WriteBvContainer(payload, reinterpret_cast<const uint8_t*>("0123456789abcdef"))},
      {"payload too short", bvpack::WrapPayload(payload.substr(0, 30))},
      {"cut short", bvpack::WrapPayload(payload).substr(0, 40)},
      {"container checksums that miss its contents",
       WithContainerChecksums(bvpack::WrapPayload(payload), 0x12345678)},
      {"container checksums that miss a payload with entries",
       WithContainerChecksums(
           bvpack::WrapPayload(BuildPayload("<d/>", "<v/>", "version:1;res1:a;res2:b", {"aa", "bb"})),
           0x9ABCDEF0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(LoadFile(c.bytes));
    EXPECT_EQ(m_loader->FailedStep(), 1);
    EXPECT_FALSE(m_loader->Error().empty());
  }
  // The container deciphers only chunks marked as enciphered: one written
  // without the key reads as well.
  m_package->Clear();
  EXPECT_TRUE(LoadFile(WriteBvContainer(payload))) << m_loader->Error();
  ScadaPackageLoader missing(L"/nonexistent/folder/x.bscada");
  EXPECT_FALSE(missing.Run());
  EXPECT_EQ(missing.FailedStep(), 1);
}

TEST_F(Loader, WithoutAnOpenPackageNothingIsRead) {
  ScadaPackage::SetCurrent(nullptr);
  ASSERT_FALSE(LoadPayload(BuildPayload("<d/>", "<v/>", "version:1", {})));
  EXPECT_EQ(m_loader->FailedStep(), 1);
}

TEST_F(Loader, ExamplePackageFromTheBuildLoads) {
  ScadaPackageLoader loader(L"" BELVOR_EXAMPLE_PACKAGE);
  ASSERT_TRUE(loader.Run()) << loader.Error();
  EXPECT_TRUE(m_package->CheckVersion());
  EXPECT_TRUE(ScadaPackage::IsTestDebugEnabled());

  // The project archive: a "document" of a schema that is read.
  CMemFile* file = nullptr;
  ASSERT_TRUE(m_package->GetProjectData(file));
  CBvArchive project(file);
  ASSERT_NE(project.GetXMLTree(), nullptr) << project.GetLoadError();
  CBvArchiveBlock document(project, "document");
  ASSERT_TRUE(document.IsOpen());
  int32_t schema = 0;
  ReadArchiveInt(project.Attribute("schema"), schema);
  EXPECT_GE(schema, kOldestArchiveSchema);
  EXPECT_EQ(project.ReadAttributeText(L"target"), L"SCADA.SCADA.Panel");

  // The device description names that target and has its clock.
  ASSERT_TRUE(m_package->GetDeviceDescription(file));
  CBvArchive device(file);
  ASSERT_NE(device.GetXMLTree(), nullptr) << device.GetLoadError();
  const XMLTokenNode* dev = device.GetXMLTree()->FindPath(L"device");
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(GetXmlAttr(dev, L"product", L""), L"SCADA");
  EXPECT_EQ(GetXmlAttr(dev, L"name", L""), L"Panel");
  EXPECT_NE(device.GetXMLTree()->FindPath(L"device.clock"), nullptr);

  EXPECT_NE(m_package->FindResource(L"images\\tank.svg"), nullptr);

  // The device loader reads the open package's device description.
  PMPICDevice chip;
  std::wstring error;
  EXPECT_EQ(chip.Load(L"SCADA", L"Panel", error), 0) << Utf16ToUtf8(error);
}

}  // namespace
