// A file space over temporary folders for the File calls' tests: a root
// holding the project's folder, its data folder and a folder outside both
// (which no call may reach), removed when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "api/filespace.h"
#include "platform/sys/folders.h"
#include "support/scoped_install.h"

namespace apitest {

// Answers every question from public members, so a test can change the limit, the resources or the
// right to read outside while the space is installed, and the next call sees it.
class TempFileSpace final : public bvapi::FileSpace {
 public:
  TempFileSpace() {
    std::string pattern = bvsys::TempFolder() + "/belvor-files-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
    // buffer.
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
    root = pattern;
    project = root + "/project";
    data = root + "/data";
    outside = root + "/outside";
    for (const std::string* f : {&project, &data, &outside}) ::mkdir(f->c_str(), 0755);
  }
  ~TempFileSpace() override {
    std::error_code ignored;
    // The overload with an error code does not throw for a file system error, which a destructor
    // must not let out.
    std::filesystem::remove_all(root, ignored);
  }

  std::string ProjectFolder() const override { return project; }
  std::string DataFolder() const override { return data; }
  // Replaces the variable only at the start of the name: "$(datadir)log.txt" becomes the data
  // folder, "/" and "log.txt". Other names come back unchanged.
  std::wstring Expand(const std::wstring& name) const override {
    std::wstring out = name;
    const std::wstring var = L"$(datadir)";
    if (out.compare(0, var.size(), var) == 0)
      out.replace(0, var.size(), std::wstring(data.begin(), data.end()) + L"/");
    return out;
  }
  // On a miss the caller's bytes are left as they were.
  bool FindResource(const std::wstring& name, std::string& bytes) const override {
    auto it = resources.find(name);
    if (it == resources.end()) return false;
    bytes = it->second;
    return true;
  }
  bool ReadOutside() const override { return readOutside; }
  uint64_t GrowthLimit() const override { return limit; }

  // ---- files of the test ----------------------------------------------------------------
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // A missing file reads as an empty string, so use Exists to tell the two apart.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a link whose target is missing still exists here. Length
    // follows links and gives 0 for a missing file.
    return ::lstat(path.c_str(), &st) == 0;
  }
  static uint64_t Length(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
  }

  std::string root, project, data, outside;
  std::map<std::wstring, std::string> resources;
  bool readOutside = false;
  uint64_t limit = kDefaultGrowthLimit;
};

// Installs a temporary space for the scope.
struct ScopedFileSpace {
  TempFileSpace space;
  // Must stay below space: members go in reverse order, so the install is undone while the space
  // it points to still lives.
  testsupport::ScopedInstall install{bvapi::GetFileSpaceServices().space, static_cast<bvapi::FileSpace*>(&space)};
};

}  // namespace apitest
