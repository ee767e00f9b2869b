/*
 * Wraps the dynamic loader and, separately, sorts an image by its leading bytes without loading
 * it. A handle from LoadLibrary serves symbol lookups until it is released.
 */
#include "platform/sys/library.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstring>

namespace bvsys {

LibraryImage ClassifyLibraryImage(const void* data, size_t size) {
  const auto* b = static_cast<const unsigned char*>(data);
  if (size >= 2 && b[0] == 'M' && b[1] == 'Z') return LibraryImage::kWindows;
  // A truncated header that still has the four magic bytes counts as foreign; with fewer than four
  // bytes it is unknown.
  if (size < sizeof(Elf64_Ehdr) || std::memcmp(b, ELFMAG, SELFMAG) != 0) {
    return size >= SELFMAG && std::memcmp(b, ELFMAG, SELFMAG) == 0 ? LibraryImage::kElfForeign
                                                                   : LibraryImage::kUnknown;
  }
  Elf64_Ehdr h;
  // Copied out because the caller's bytes may not be aligned for the struct.
  std::memcpy(&h, b, sizeof h);
#if defined(__x86_64__)
  const unsigned want_class = ELFCLASS64, want_machine = EM_X86_64;
#elif defined(__aarch64__)
  const unsigned want_class = ELFCLASS64, want_machine = EM_AARCH64;
#else
  // On other architectures these take the header's own values, so class and machine always match.
  const unsigned want_class = h.e_ident[EI_CLASS], want_machine = h.e_machine;
#endif
  const bool little = h.e_ident[EI_DATA] == ELFDATA2LSB;
  if (h.e_ident[EI_CLASS] != want_class || !little || h.e_machine != want_machine || h.e_type != ET_DYN)
    return LibraryImage::kElfForeign;
  return LibraryImage::kElfShared;
}

ModuleHandle LoadLibrary(const std::string& path, std::string* error) {
  // Clears any older message, so the one read below belongs to this load.
  dlerror();
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h && error) {
    const char* e = dlerror();
    *error = e ? e : "the shared object could not be loaded";
  }
  return h;
}

void FreeLibrary(ModuleHandle module) {
  if (module) dlclose(module);
}

void* GetProcAddress(ModuleHandle module, const char* name) {
  if (!module || !name) return nullptr;
  return dlsym(module, name);
}

}  // namespace bvsys
