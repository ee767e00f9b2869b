// The package writer tool: a project folder in, a package the loader reads out.
#include "packwriter/packwriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "archive/container.h"
#include "base/text/convert.h"
#include "project/package/packagekey.h"

#include "package_fixture.h"

namespace {

namespace fs = std::filesystem;

// Packs the folder "in" below the test's folder into out.bscada beside it, then loads that file
// into the fixture's open package.
class PackWriter : public PackageTest {
 protected:
  // Writing the same path again replaces the file, which the tables below use to put a case's file
  // over a default one.
  void Write(const std::string& relative, const std::string& bytes) {
    const fs::path path = fs::path(m_dir) / "in" / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  bool Pack(std::string* error) { return bvpack::WritePackage(m_dir + "/in", m_dir + "/out.bscada", error); }
  bool LoadOutput() {
    const std::string path = m_dir + "/out.bscada";
    m_loader = std::make_unique<ScadaPackageLoader>(std::wstring(path.begin(), path.end()));
    return m_loader->Run();
  }
};

TEST_F(PackWriter, FolderBecomesAPackageTheLoaderReads) {
  Write("project.xml", "<root><document schema='100'/></root>");
  Write("device.xml", "<description><device product='SCADA'/></description>");
  // A comment line, CRLF line ends, an empty line, two pairs on one line and a blank after ";" are
  // all to be accepted; the blank must not become part of the key "testdebug".
  Write("options.txt", "# comment\r\nversion:65536\r\n\r\noptionSpeed:5; testdebug:yes\n");
  Write("components/valve.xml",
        "<file schema='3'>\n <definition guid='v&amp;1'><icon/></definition>\n <component a=\"&lt;\">t</component>"
        "<icon/></file>");
  Write("components/pump.bin", "PUMP");
  Write("libraries/libmotor.so", "ELF?");
  Write("resources/sounds/beep.wav", "RIFF");
  Write("resources/top.png", "PNG");
  // A colon separates key and value in the option list, so "C:top.png" checks that a name with a
  // colon survives the way through it.
  Write("names.txt", "libraries/libmotor.so = motor.dll | Motor\nresources/top.png = C:top.png\n");
  std::string error;
  ASSERT_TRUE(Pack(&error)) << error;
  ASSERT_TRUE(LoadOutput()) << m_loader->Error();

  EXPECT_EQ(m_package->GetOption(L"testdebug"), L"yes");
  bool found = false;
  int32_t speed = 0;
  // The key in the list is "optionSpeed"; the lookup adds the prefix itself.
  m_package->GetIntOption(L"Speed", found, speed);
  EXPECT_EQ(speed, 5);
  // pump.bin sorts before valve.xml, so it is component 0 although it was written second.
  ASSERT_EQ(m_package->GetComponentCount(), 2u);  // in the order of their paths
  EXPECT_EQ(Text(m_package->GetComponent(0)), "PUMP");  // not XML: packed as it is
  EXPECT_EQ(m_package->Components()[1].names, std::vector<std::wstring>{L"valve.xml"});
  // An XML definition becomes a container whose header chunks a reader of
  // headers alone selects by the key word.
  const std::string archive = Text(m_package->GetComponent(1));
  // Read whole, the XML has double quotes around its attributes and no blanks between elements,
  // while the escapes in "v&amp;1" and "&lt;" are kept.
  std::string whole, header;
  ASSERT_EQ(ReadBvContainer(archive, whole), CBvArchiveZlib::kOk);
  // The "file" root stays around the elements with its schema.
  EXPECT_EQ(whole,
            "<file schema=\"3\"><definition guid=\"v&amp;1\"><icon/></definition><component a=\"&lt;\">t</component>"
            "<icon/></file>");
  // With the key word given, the same archive yields the definition and the icon in their order,
  // without the component and without the "file" root.
  ASSERT_EQ(ReadBvContainer(archive, header, nullptr, bvpkg::kDefinitionChunkKey, bvpkg::kDefinitionChunkKey),
            CBvArchiveZlib::kOk);
  EXPECT_EQ(header, "<definition guid=\"v&amp;1\"><icon/></definition><icon/>");
  ASSERT_EQ(m_package->GetLibraryCount(), 1u);
  // Names from names.txt replace the file's own: libmotor.so is not among them. A file not listed
  // there, such as valve.xml above, answers to its file name.
  EXPECT_EQ(m_package->Libraries()[0].names, (std::vector<std::wstring>{L"motor.dll", L"Motor"}));
  // A resource is named by its path below "resources", with backslashes between the folders.
  EXPECT_EQ(Text(m_package->FindResource(L"sounds\\beep.wav")), "RIFF");
  EXPECT_EQ(Text(m_package->FindResource(L"C:top.png")), "PNG");
  CMemFile* file = nullptr;
  ASSERT_TRUE(m_package->GetProjectData(file));
  // The project file is packed byte for byte, so its single quotes stay, unlike those of an XML
  // component.
  EXPECT_EQ(Text(file), "<root><document schema='100'/></root>");
}

// Odd folders: each packs into a package whose every file the loader finds
// under its own name with its own bytes, or is refused when packed, with a
// reason.
TEST_F(PackWriter, OddFoldersReadBackOrAreRefused) {
  struct File {
    std::string path;
    std::string bytes;
  };
  struct Section {
    char kind;  // 'c'omponent, 'l'ibrary, 'r'esource
    // Counts within its own kind, from 0, not through the whole entry table.
    size_t index;
    std::wstring name;
    std::string bytes;
  };
  const struct {
    const char* what;
    std::vector<File> files;
    // A piece of the expected error text, enough to tell that the folder was refused for the right
    // reason.
    const char* refusal;  // null: it packs
    std::vector<Section> sections = {};
    std::wstring key = {}, value = {};  // an option the package gives
  } cases[] = {
      {"a name list that is empty",
       {{"components/a.xml", "A"},
        {"components/b.xml", "B"},
        {"resources/r.bin", "R"},
        {"names.txt", "components/b.xml =\n"}},
       "no name"},
      {"a section key with a blank after its prefix",
       {{"options.txt", "version:1\ncomp 1:x\n"}, {"libraries/lib.so", "L"}},
       "names a section"},
      {"a section key with a sign", {{"options.txt", "version:1\nres+1:x\n"}}, "names a section"},
      {"no version", {{"options.txt", "testdebug:yes\n"}}, "version"},
      {"a definition that is not XML", {{"components/broken.xml", "<file><definition>"}}, "components/broken.xml"},
      {"names for a file the folder lacks", {{"names.txt", "resources/gone.png = g\n"}}, "does not hold"},
      {"paths in the byte order of their text",
       {{"resources/img/x.png", "X"}, {"resources/img-2.png", "2"}, {"resources/img.png", "I"}},
       nullptr,
       {{'r', 0, L"img-2.png", "2"}, {'r', 1, L"img.png", "I"}, {'r', 2, L"img\\x.png", "X"}}},
      {"options in Windows-1252",
       {{"options.txt", "version:1\ntitle:Kessel \xE4\x80\n"}, {"resources/r.bin", "R"}},
       nullptr,
       {{'r', 0, L"r.bin", "R"}},
       L"title",
       L"Kessel \u00E4\u20AC"},
      {"a file name and names in Windows-1252",
       {{"resources/Gr\xFC\xDF.png", "G"},
        {"resources/t.png", "T"},
        {"names.txt", "resources/t.png = T\xE4|t\n"}},
       nullptr,
       {{'r', 0, L"Gr\u00FC\u00DF.png", "G"}, {'r', 1, L"T\u00E4", "T"}, {'r', 1, L"t", "T"}}},
      {"a library without components and an empty resource",
       {{"libraries/libm.so", "ELF"},
        {"resources/empty.bin", ""},
        {"names.txt", "resources/empty.bin = C:\\e | e\n"}},
       nullptr,
       {{'l', 0, L"libm.so", "ELF"}, {'r', 0, L"C:\\e", ""}, {'r', 0, L"e", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder, or files of the case before would be packed too.
    fs::remove_all(m_dir + "/in");
    m_package->Clear();
    Write("project.xml", "<root/>");
    Write("device.xml", "<d/>");
    // A default that makes the folder packable; a case with its own options.txt overwrites it in
    // the loop below.
    Write("options.txt", "version:1\n");
    for (const File& f : c.files) Write(f.path, f.bytes);
    std::string error;
    const bool packed = Pack(&error);
    if (c.refusal) {
      EXPECT_FALSE(packed);
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
      // Nothing may be loaded here: out.bscada can still be the package of an earlier case.
      continue;
    }
    ASSERT_TRUE(packed) << error;
    ASSERT_TRUE(LoadOutput()) << m_loader->Error();
    // Sections come in the byte order of their paths. For the "img" files the first differing
    // characters are "-" (0x2D), "." (0x2E) and "/" (0x2F), which gives img-2.png, img.png,
    // img/x.png; comparing folder by folder could order them differently.
    for (const Section& s : c.sections) {
      const auto& list = s.kind == 'c'   ? m_package->Components()
                         : s.kind == 'l' ? m_package->Libraries()
                                         : m_package->Resources();
      ASSERT_LT(s.index, list.size());
      const auto& names = list[s.index].names;
      // One section may answer to several names, so a case lists it once for each name, with the
      // same index.
      EXPECT_NE(std::find(names.begin(), names.end(), s.name), names.end()) << Utf16ToUtf8(s.name);
      EXPECT_EQ(Text(list[s.index].file.get()), s.bytes);
      // Resources are also looked up by name, which must lead to the same bytes as the index does.
      if (s.kind == 'r') {
        EXPECT_EQ(Text(m_package->FindResource(s.name)), s.bytes);
      }
    }
    // An empty key means that the case has no option to check.
    if (!c.key.empty()) {
      EXPECT_EQ(m_package->GetOption(c.key), c.value);
    }
  }
}

TEST_F(PackWriter, RefusesWhatTheOptionListCannotCarry) {
  const struct {
    const char* what;
    const char* file;
    const char* bytes;
    const char* message;
  } cases[] = {
      {"a section key in the options", "options.txt", "version:1\ncomp1:x\n", "sets those keys itself"},
      {"a pair with two colons", "options.txt", "version:1:2\n", "key:value"},
      {"a pair without a key", "options.txt", ":1\n", "key:value"},
      {"a name with a bar", "names.txt", "resources/r.txt = a\\|b|?x\n", "section name"},
      {"a names line without =", "names.txt", "resources/r.txt a\n", "names.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(m_dir + "/in");
    Write("project.xml", "<root/>");
    Write("device.xml", "<d/>");
    Write("options.txt", "version:1\n");
    // The file that the names.txt cases speak of exists, so those cases fail for their names and
    // not for a file the folder lacks.
    Write("resources/r.txt", "r");
    // Either replaces the default options or adds a names.txt, depending on the case.
    Write(c.file, c.bytes);
    std::string error;
    EXPECT_FALSE(Pack(&error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // This folder lacks options.txt as well as project.xml, and the error has to name project.xml.
  fs::remove_all(m_dir + "/in");
  Write("device.xml", "<d/>");
  std::string error;
  EXPECT_FALSE(Pack(&error));
  EXPECT_NE(error.find("project.xml"), std::string::npos) << error;
}

}  // namespace
