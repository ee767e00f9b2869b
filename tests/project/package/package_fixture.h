// Packages made in memory for the loader and package tests: a temporary
// folder, a fresh open package, and the payload helpers of the writer.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "archive/checksum.h"
#include "packwriter/packwriter.h"
#include "project/package/packageformat.h"
#include "project/package/packageloader.h"
#include "project/package/scadapackage.h"
#include "services/dll/dllfiles.h"

class PackageTest : public ::testing::Test {
 protected:
  static constexpr const char* kVersionNow = "version:65536";

  // The library folder, version number and open package set here are static, so they hold for the
  // whole process.
  void SetUp() override {
    namespace fs = std::filesystem;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id, suite and test name keep parallel runs apart.
    m_dir = fs::temp_directory_path() /
            ("bvpkg-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir + "/libs");
    PrivateLibraryFolder::SetPath(m_dir + "/libs");
    ScadaPackage::SetAppVersionNumber(65536);
    m_package = std::make_unique<ScadaPackage>();
    ScadaPackage::SetCurrent(m_package.get());
  }

  // The package is withdrawn before it is destroyed, so the static pointer does not dangle, and
  // the folder goes last.
  void TearDown() override {
    ScadaPackage::SetCurrent(nullptr);
    m_package.reset();
    PrivateLibraryFolder::SetPath("");
    std::filesystem::remove_all(m_dir);
  }

  // Writes the package file and loads it into the open package.
  bool LoadFile(const std::string& bytes, ScadaPackageLoader** keep = nullptr) {
    const std::string path = m_dir + "/test.bscada";
    // The unnamed stream closes at the end of this statement, so the bytes are on file before the
    // loader opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
    m_loader = std::make_unique<ScadaPackageLoader>(std::wstring(path.begin(), path.end()));
    const bool ok = m_loader->Run();
    // The fixture keeps ownership; the pointer handed out dies with the next load.
    if (keep) *keep = m_loader.get();
    return ok;
  }
  bool LoadPayload(const std::string& payload) { return LoadFile(bvpack::WrapPayload(payload)); }

  // Makes the directory and whole checksums right again after a change.
  static void Reseal(std::string& payload) {
    auto* p = reinterpret_cast<uint8_t*>(payload.data());
    // The directory checksum comes first because the whole checksum, taken from byte 4 on, covers
    // it.
    const uint32_t end = bvpkg::LoadBE32(p + bvpkg::kDirectoryEndAt);
    // A crafted end is left alone: with 0, end - 8 would wrap to 4294967288 and read far outside
    // the payload.
    if (end >= 8 && end <= payload.size())
      bvpkg::StoreBE32(p + bvpkg::kDirectoryCrcAt, BvCrc32(0, p + 8, end - 8));
    bvpkg::StoreBE32(p, BvCrc32(0, p + 4, payload.size() - 4));
  }
  static void Put(std::string& payload, size_t at, uint32_t v) {
    bvpkg::StoreBE32(reinterpret_cast<uint8_t*>(payload.data() + at), v);
  }
  static uint32_t Get(const std::string& payload, size_t at) {
    return bvpkg::LoadBE32(reinterpret_cast<const uint8_t*>(payload.data() + at));
  }
  // A null file becomes a text of its own, so a lacking section shows as a mismatch instead of a
  // crash.
  static std::string Text(CMemFile* file) { return file ? std::string(file->Data()) : std::string("<none>"); }

  std::string m_dir;
  std::unique_ptr<ScadaPackage> m_package;
  std::unique_ptr<ScadaPackageLoader> m_loader;
};
