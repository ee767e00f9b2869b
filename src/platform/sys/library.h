// Shared objects loaded at run time and looked up by name.
#pragma once

#include <cstddef>
#include <string>

namespace bvsys {

using ModuleHandle = void*;

// What a library image is, judged from its first bytes.
enum class LibraryImage {
  kElfShared,   // an ELF shared object of this machine's class and architecture
  kElfForeign,  // ELF, but for another class or architecture, or not loadable
  kWindows,     // a Windows DLL (an "MZ" executable image)
  kUnknown,     // anything else, or too short to tell
};
LibraryImage ClassifyLibraryImage(const void* data, size_t size);

// Loads the shared object at `path` with every symbol bound now. Null on
// failure, with the loader's message in `error`.
ModuleHandle LoadLibrary(const std::string& path, std::string* error);
// Releases one load of the module. Null is ignored.
void FreeLibrary(ModuleHandle module);
// The address of an exported symbol, or null.
void* GetProcAddress(ModuleHandle module, const char* name);

}  // namespace bvsys
