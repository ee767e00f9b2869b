// The package writer tool: a project folder in, a package the loader reads out.
#include "packwriter/packwriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "package_fixture.h"

namespace {

namespace fs = std::filesystem;

class PackWriter : public PackageTest {
 protected:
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
  Write("options.txt", "# comment\r\nversion:65536\r\n\r\noptionSpeed:5; testdebug:yes\n");
  Write("components/valve.xml", "<valve/>");
  Write("components/pump.xml", "<pump/>");
  Write("libraries/libmotor.so", "ELF?");
  Write("resources/sounds/beep.wav", "RIFF");
  Write("resources/top.png", "PNG");
  Write("names.txt", "libraries/libmotor.so = motor.dll | Motor\nresources/top.png = C:top.png\n");
  std::string error;
  ASSERT_TRUE(Pack(&error)) << error;
  ASSERT_TRUE(LoadOutput()) << m_loader->Error();

  EXPECT_EQ(m_package->GetOption(L"testdebug"), L"yes");
  bool found = false;
  int32_t speed = 0;
  m_package->GetIntOption(L"Speed", found, speed);
  EXPECT_EQ(speed, 5);
  ASSERT_EQ(m_package->GetComponentCount(), 2u);  // in the order of their paths
  EXPECT_EQ(Text(m_package->GetComponent(0)), "<pump/>");
  EXPECT_EQ(m_package->Components()[1].names, std::vector<std::wstring>{L"valve.xml"});
  ASSERT_EQ(m_package->GetLibraryCount(), 1u);
  EXPECT_EQ(m_package->Libraries()[0].names, (std::vector<std::wstring>{L"motor.dll", L"Motor"}));
  EXPECT_EQ(Text(m_package->FindResource(L"sounds\\beep.wav")), "RIFF");
  EXPECT_EQ(Text(m_package->FindResource(L"C:top.png")), "PNG");
  CMemFile* file = nullptr;
  ASSERT_TRUE(m_package->GetProjectData(file));
  EXPECT_EQ(Text(file), "<root><document schema='100'/></root>");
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
    Write("resources/r.txt", "r");
    Write(c.file, c.bytes);
    std::string error;
    EXPECT_FALSE(Pack(&error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  fs::remove_all(m_dir + "/in");
  Write("device.xml", "<d/>");
  std::string error;
  EXPECT_FALSE(Pack(&error));
  EXPECT_NE(error.find("project.xml"), std::string::npos) << error;
}

}  // namespace
