// Fuzz target: the package loader. The first byte picks how the rest is
// used: even, the rest is the package file as it stands; odd, the rest is a
// payload that is wrapped in a container under the package key first, so
// that the directory and section checks see hostile data beyond the
// container's own. The loaded package is then asked for what its readers ask.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "archive/container.h"
#include "project/package/packagekey.h"
#include "project/package/packageloader.h"
#include "project/package/scadapackage.h"

namespace {

const std::string& TempPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/bv-fuzz-package-" + std::to_string(::getpid()) +
           ".bscada";
  }();
  return path;
}

bool WriteFile(const std::string& bytes) {
  FILE* f = std::fopen(TempPath().c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    uint8_t key[bvpkg::kPackageKeySize];
    if (!bvpkg::BuildPackageKey(key)) return 0;
    bytes = WriteBvContainer(bytes, key);
  }
  if (!WriteFile(bytes)) return 0;

  ScadaPackage package;
  ScadaPackage::SetCurrent(&package);
  ScadaPackageLoader loader(std::wstring(TempPath().begin(), TempPath().end()));
  const bool loaded = loader.Run();
  if (!loaded && loader.Error().empty()) __builtin_trap();  // every failure says why
  (void)package.CheckVersion();
  (void)ScadaPackage::IsTestDebugEnabled();
  CMemFile* file = nullptr;
  if (package.GetProjectData(file)) (void)file->GetLength();
  for (size_t i = 0; i < package.GetComponentCount(); ++i) (void)package.GetComponent(i);
  for (const auto& r : package.Resources())
    for (const std::wstring& name : r.names) (void)package.FindResource(name);
  bool found = false;
  int32_t value = 0;
  package.GetIntOption(L"Speed", found, value);
  package.Clear();
  ScadaPackage::SetCurrent(nullptr);
  return 0;
}
