// A temporary profile folder for one test: BELVOR_REGISTRY_DIR points at it
// while the test runs, and the application's profile is a store on its
// per-user file. The user's own profile is never touched.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "settings/profile/profiledata.h"
#include "settings/profile/profilepaths.h"
#include "settings/profile/profilestore.h"

class TempProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "belvor-profile-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    ASSERT_EQ(setenv(bvprofile::kRegistryDirVariable, m_root.c_str(), 1), 0);
    m_user = bvprofile::SelectApplicationProfile(bvprofile::ApplicationProfileKey());
    ASSERT_TRUE(m_user);
  }

  void TearDown() override {
    bvprofile::SelectProfile(nullptr);
    m_user.reset();
    unsetenv(bvprofile::kRegistryDirVariable);
    std::error_code ignored;
    std::filesystem::permissions(m_root, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_root, ignored);
  }

  std::string UserFile() const { return bvprofile::UserProfileFile(bvprofile::ApplicationProfileKey()); }
  std::string MachineFile() const {
    return bvprofile::MachineProfileFile(bvprofile::ApplicationProfileKey());
  }

  // Stores a value in the machine-wide file (as an administrator would).
  void WriteMachine(const std::wstring& section, const std::wstring& name,
                    const bvprofile::ProfileValue& value) {
    auto store = bvprofile::ProfileStore::Open(MachineFile(), bvprofile::ProfileStore::Access::ReadWrite);
    ASSERT_TRUE(store->WriteValue(section, name, value)) << store->LastError();
  }
  std::shared_ptr<bvprofile::ProfileStore> OpenMachine() const {
    return bvprofile::OpenMachineProfile(bvprofile::ApplicationProfileKey());
  }

  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // The per-user file as it is on disk (empty when missing).
  bvprofile::ProfileData UserFileData() const {
    bvprofile::ProfileData data;
    std::string error;
    const std::string bytes = ReadBytes(UserFile());
    if (!bytes.empty()) {
      EXPECT_TRUE(bvprofile::ParseProfileData(bytes, data, error)) << error;
    }
    return data;
  }
  // The number of values section "Options" of the per-user file holds.
  std::size_t StoredOptionCount() const {
    const bvprofile::ProfileData data = UserFileData();
    const bvprofile::ProfileSection* section = data.FindSection(L"Options");
    return section ? section->values.size() : 0;
  }

  std::string m_root;
  std::shared_ptr<bvprofile::ProfileStore> m_user;
};
