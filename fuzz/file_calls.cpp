// Fuzz target: sequences of File, File.Buffer and File.NVM calls with names
// from the input, inside a temporary project folder beside a folder outside
// it. A byte picks the call, text ended by a zero byte is the name, four
// bytes each give the numbers. Whatever the calls do, nothing outside the
// project's folder changes: the outside folder's one file keeps its bytes
// and nothing is added beside it.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/filespace.h"
#include "api/tree.h"
#include "components/handles/handles.h"
#include "expression/machine/core.h"
#include "expression/values/cell.h"
#include "expression/values/exception.h"
#include "expression/values/types.h"
#include "expression/values/var.h"
#include "platform/sys/folders.h"

namespace {

// Decodes the input into a series of API calls and runs them against a throwaway project folder,
// checking the surroundings after each call. FuzzSpace is what the calls ask for that folder, and
// Folders owns both it and the directories on disk. Handles returned by one call are kept, so
// later calls of the same input can use them. The folders last for the whole process, while
// handles and project contents are cleared at the end of each input.
class FuzzSpace final : public bvapi::FileSpace {
 public:
  std::string ProjectFolder() const override { return project; }
  std::string DataFolder() const override { return {}; }
  uint64_t GrowthLimit() const override { return 1 << 20; }
  std::string project;
};

// The project sits two levels below root, so "../../x" lands in root, where CheckOutside looks.
// The link "out" inside the project leads to the outside folder, so a name such as "out/keep"
// would reach the kept file if the link were followed.
struct Folders {
  Folders() {
    // mkdtemp overwrites the X characters in place, so root is taken from the pattern only
    // afterwards.
    std::string pattern = bvsys::TempFolder() + "/belvor-fuzz-files-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    root = pattern;
    space.project = root + "/a/project";
    outside = root + "/outside";
    std::filesystem::create_directories(space.project);
    std::filesystem::create_directories(outside);
    std::ofstream(outside + "/keep") << "outside";
    if (::symlink(outside.c_str(), (space.project + "/out").c_str()) != 0) std::abort();
  }
  ~Folders() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::string root, outside;
  FuzzSpace space;
};

Folders& Setup() {
  static Folders folders;
  return folders;
}

void CheckOutside(const Folders& f) {
  std::ifstream in(f.outside + "/keep", std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (kept != "outside") std::abort();
  size_t entries = 0;
  // "keep" counts 1 and anything else 100, so the sum is 1 only when "keep" is alone: a stray file
  // beside it gives 101, an empty folder 0.
  for (const auto& e : std::filesystem::directory_iterator(f.outside)) entries += e.path().filename() == "keep" ? 1 : 100;
  if (entries != 1) std::abort();
  size_t above = 0;
  for (const auto& e : std::filesystem::directory_iterator(f.root)) {
    const std::string name = e.path().filename();
    above += name == "a" || name == "outside" ? 0 : 1;
  }
  if (above != 0) std::abort();
}

const wchar_t* const kCalls[] = {
    L"File.AbsPath",       L"File.RelPath",         L"File.CreateDir",          L"File.GetType",
    L"File.GetSize",       L"File.Delete",          L"File.Create",             L"File.Open",
    L"File.ReadArray",     L"File.WriteArray",      L"File.SetPos",             L"File.GetPos",
    L"File.Flush",         L"File.Buffer.Open",     L"File.Buffer.Create",      L"File.Buffer.ReadByte",
    L"File.Buffer.WriteByte", L"File.Buffer.ReadArray", L"File.Buffer.WriteArray", L"File.NVM.Open",
    L"File.NVM.Create",    L"File.NVM.ReadByte",    L"File.NVM.WriteByte",      L"File.NVM.ReadArray",
    L"File.NVM.WriteArray",
};

}  // namespace

#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
extern "C"
#endif
    int
    BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  Folders& folders = Setup();
  bvapi::FileSpace* const before = bvapi::GetFileSpaceServices().space;
  bvapi::GetFileSpaceServices().space = &folders.space;
  bvcmp::KeepNewHandles keep;
  BVE_Core runtime;
  // Starting with 0 keeps the modulo below from dividing by zero and lets calls receive a zero
  // handle.
  std::vector<uint32_t> handles{0};
  std::vector<BvHandleObject*> made;
  size_t at = 0;
  // Past the end of the input this yields zeros, so a truncated step still gets complete
  // arguments.
  auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  // Low byte first: 01 02 00 00 gives 0x0201, which is 513.
  auto word = [&]() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(byte()) << (8 * i);
    return v;
  };
  for (int steps = 0; at < size && steps < 64; ++steps) {
    const wchar_t* path = kCalls[byte() % std::size(kCalls)];
    std::string name;
    while (at < size && data[at] != 0 && name.size() < 300) name += char(data[at++]);
    // Steps over the ending zero byte. At the end of the input this leaves the position one past
    // the size, which the "at < size" tests still handle.
    ++at;
    const uint32_t h = handles[byte() % handles.size()];
    BvQuorvantApi* node = BvQuorvantApi::FindByPath(&BvQuorvantApiRoot::Get(), path);
    if (!node) std::abort();
    const std::wstring p(path);
    // These calls take a handle as their first argument; the others take the name.
    const bool byHandle = p.find(L"Array") != std::wstring::npos || p.find(L"Byte") != std::wstring::npos ||
                          p.find(L"Pos") != std::wstring::npos || p == L"File.Flush";
    std::vector<BVE_Var> args;
    if (byHandle) {
      args.emplace_back(bve::kTypeHandle, BVE_Value(h));
    } else {
      BVE_Var text;
      text.InitString(0, name);
      args.push_back(text);
    }
    const bool nvm = p.find(L"NVM.") != std::wstring::npos && byHandle;
    if (nvm) args.emplace_back(bve::kTypeU32, BVE_Value(word()));
    if (p.find(L"Array") != std::wstring::npos) {
      BVE_Var array(bve::kTypeU8 | bve::kFlagArray, 0u);
      // The length runs from 1 to 256, so the array is never empty.
      array.AddDimension(1 + byte());
      args.push_back(array);
    }
    while (args.size() < 4) args.emplace_back(bve::kTypeU32, BVE_Value(word() % 0x20000u));
    // The cells are built from the addresses of the arguments, so args must be complete by now:
    // growing it could move them.
    std::vector<BVE_Cell> cells;
    for (BVE_Var& v : args) cells.emplace_back(&v);
    BVE_Var result;
    try {
      node->Perform(result, runtime, int32_t(cells.size()), cells.data());
    } catch (const BVE_Exception&) {
      // A refused name.
    }
    // Only a handle that resolves to an object joins the pool for later steps and the list to
    // delete.
    if (result.Type() == bve::kTypeHandle) {
      const uint32_t got = uint32_t(result.GetUnsigned(0, false));
      if (BvHandleObject* object = BvHandleObject::FromHandle(got)) {
        handles.push_back(got);
        made.push_back(object);
      }
    }
    CheckOutside(folders);
  }
  // The objects go while the fuzz space is still installed and before their files are removed.
  for (BvHandleObject* object : made) delete object;
  std::error_code ignored;
  // Empties the project for the next input but leaves the link, which is made only once.
  for (const auto& e : std::filesystem::directory_iterator(folders.space.project, ignored))
    if (e.path().filename() != "out") std::filesystem::remove_all(e.path(), ignored);
  bvapi::GetFileSpaceServices().space = before;
  return 0;
}
