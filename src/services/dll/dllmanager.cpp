/*
 * Keeps loaded libraries by name in one program-wide cache and calls their functions with argument
 * lists known only at run time. Resolve finds or loads a module and gives a function address,
 * which then goes to Call or one of its typed wrappers. Call describes the arguments to libffi,
 * makes the call and stores the result in a DllValue. The package pointer, the modules and the
 * last error live in a single ModuleCache.
 */
#include "services/dll/dllmanager.h"

#include <ffi.h>

#include <map>

#include "base/text/convert.h"

namespace {

// The program-wide cache. Its destructor frees every module still cached at
// program exit without asking for file deletion.
struct ModuleCache {
  // The map owns the modules. A pointer given out by Find or Load is valid only until its entry is
  // replaced, released or dropped by ReleaseAll.
  std::map<std::wstring, std::unique_ptr<DllManager::Module>> modules;
  // Borrowed, never deleted here: the package must stay alive while it is set, because Load and
  // ReleaseAll call it.
  DllPackage* package = nullptr;
  std::string last_error;

  ~ModuleCache() {
    for (auto& [name, m] : modules) bvsys::FreeLibrary(m->handle);
  }
};

ModuleCache& Cache() {
  static ModuleCache cache;
  return cache;
}

// Null comes back only for a value outside the enum; Call then gives up before calling anything.
ffi_type* ArgType(DllArg::Kind kind) {
  switch (kind) {
    case DllArg::Int32: return &ffi_type_sint32;
    case DllArg::UInt32: return &ffi_type_uint32;
    case DllArg::Int64: return &ffi_type_sint64;
    case DllArg::UInt64: return &ffi_type_uint64;
    case DllArg::Float: return &ffi_type_float;
    case DllArg::Double: return &ffi_type_double;
    case DllArg::Pointer: return &ffi_type_pointer;
  }
  return nullptr;
}

// On 32-bit x86 outside Windows the letters select different conventions, and the wrong one would
// upset the stack. `abi` is left unset when the result is false.
bool AbiFor(wchar_t convention, ffi_abi* abi) {
  switch (convention) {
#if defined(__i386__) && !defined(_WIN32)
    case L'c': *abi = FFI_SYSV; return true;
    case L's': *abi = FFI_STDCALL; return true;
#else
    case L'c':
    case L's': *abi = FFI_DEFAULT_ABI; return true;
#endif
    default: return false;
  }
}

// Storage for one argument value in the width libffi reads for its type.
union ArgSlot {
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
  float f;
  double d;
  void* p;
};

}  // namespace

void DllManager::SetPackage(DllPackage* package) { Cache().package = package; }
DllPackage* DllManager::Package() { return Cache().package; }

DllManager::Module* DllManager::Find(const std::wstring& name) {
  auto& modules = Cache().modules;
  auto it = modules.find(name);
  return it == modules.end() ? nullptr : it->second.get();
}

DllManager::Module* DllManager::Load(const std::wstring& name, bool flag) {
  ModuleCache& cache = Cache();
  cache.last_error.clear();
  // The new module is completed before the cache is touched, so a failed load leaves an existing
  // entry of that name alone.
  auto module = std::make_unique<Module>();
  module->name = name;
  if (!cache.package) {
    cache.last_error = "No project package is open";
    return nullptr;
  }
  bvsys::ModuleHandle handle = nullptr;
  if (!cache.package->ExtractDll(name, &handle) || !handle) {
    // The package's own reason comes first. DllPackage::LastError() returns an empty text unless
    // overridden, hence the general message.
    cache.last_error = cache.package->LastError();
    if (cache.last_error.empty())
      cache.last_error = "The package does not provide \"" + Utf16ToUtf8(name) + "\"";
    return nullptr;
  }
  module->handle = handle;
  module->use_count = 1;
  module->flag = flag;
  // A module already cached under the name is replaced (and freed): the
  // callers load only after a failed Find.
  auto& slot = cache.modules[name];
  // operator[] creates an empty slot for a new name, so a null slot means there is nothing to
  // free.
  if (slot) bvsys::FreeLibrary(slot->handle);
  slot = std::move(module);
  return slot.get();
}

void DllManager::ReleaseAll() {
  ModuleCache& cache = Cache();
  // Modules first: a loaded module's file is kept until it is freed.
  for (auto& [name, m] : cache.modules) bvsys::FreeLibrary(m->handle);
  // From here on each Module pointer and function address obtained earlier is invalid. The package
  // stays set, so libraries can be requested from it again.
  cache.modules.clear();
  if (cache.package) cache.package->DeleteDllFiles();
}

DllManager::Module* DllManager::GetOrLoad(const std::wstring& name) {
  if (Module* m = Find(name)) {
    ++m->use_count;
    return m;
  }
  return Load(name, false);
}

void DllManager::Release(const std::wstring& name) {
  auto& modules = Cache().modules;
  auto it = modules.find(name);
  if (it == modules.end()) return;
  // Load starts the count at 1 and a further GetOrLoad makes it 2. The first Release then leaves
  // 1; the second reaches 0 and frees the module.
  if (--it->second->use_count <= 0) {
    // Module has no destructor that frees its handle, so this must happen before erase() destroys
    // the entry.
    bvsys::FreeLibrary(it->second->handle);
    modules.erase(it);
  }
}

size_t DllManager::CacheSize() { return Cache().modules.size(); }

void* DllManager::GetFunction(const Module* module, const std::wstring& function) {
  return GetFunction(module, Utf16ToUtf8(function));
}

void* DllManager::GetFunction(const Module* module, const std::string& utf8_function) {
  // A null module is accepted because Resolve passes on the result of a failed Load unchecked.
  if (!module || !module->handle) return nullptr;
  return bvsys::GetProcAddress(module->handle, utf8_function.c_str());
}

void* DllManager::Resolve(const std::wstring& dll, const std::wstring& function) {
  Module* m = Find(dll);
  // Unlike GetOrLoad, a cached module gains no use here. A function missing from a loaded library
  // yields null without a message in LastError().
  if (!m) m = Load(dll, false);
  return GetFunction(m, function);
}

std::string DllManager::LastError() { return Cache().last_error; }

bool DllManager::Call(wchar_t convention, void* function, const std::vector<DllArg>& args, DllResultKind kind,
                      DllValue& out) {
  // Cleared before any check, so the typed wrappers return 0 when no call is made.
  out = DllValue{};
  ffi_abi abi;
  if (!function || !AbiFor(convention, &abi)) return false;

  const size_t n = args.size();
  // Parallel arrays: the type of argument k, its value, and the address of that value. They are
  // sized at once because `values` points into `slots`, which must not move.
  std::vector<ffi_type*> types(n);
  std::vector<ArgSlot> slots(n);
  std::vector<void*> values(n);
  for (size_t k = 0; k < n; ++k) {
    const DllArg& a = args[k];
    types[k] = ArgType(a.kind);
    if (!types[k]) return false;
    ArgSlot& s = slots[k];
    switch (a.kind) {
      // libffi reads only as many bytes as the type has, so the value goes into the member of that
      // width. I32(-1) is held as a 64-bit -1 and stored here as four bytes.
      case DllArg::Int32: s.i32 = static_cast<int32_t>(a.i); break;
      case DllArg::UInt32: s.u32 = static_cast<uint32_t>(a.u); break;
      case DllArg::Int64: s.i64 = a.i; break;
      case DllArg::UInt64: s.u64 = a.u; break;
      case DllArg::Float: s.f = a.f; break;
      case DllArg::Double: s.d = a.d; break;
      // The slot holds the address itself. libffi reads it through values[k], and the function
      // receives the address, not a copy of its target.
      case DllArg::Pointer: s.p = a.p; break;
    }
    values[k] = &s;
  }

  ffi_type* rtype = &ffi_type_void;
  switch (kind) {
    case DllResultKind::Void: rtype = &ffi_type_void; break;
    case DllResultKind::Int32: rtype = &ffi_type_sint32; break;
    case DllResultKind::Int64: rtype = &ffi_type_sint64; break;
    case DllResultKind::Float: rtype = &ffi_type_float; break;
    case DllResultKind::Double: rtype = &ffi_type_double; break;
  }
  ffi_cif cif;
  // The cif keeps the pointer to the type array instead of copying it, so `types` must live until
  // ffi_call has returned.
  if (ffi_prep_cif(&cif, abi, static_cast<unsigned>(n), rtype, n ? types.data() : nullptr) != FFI_OK)
    return false;

  // Integer results narrower than a register come back widened to ffi_arg.
  union {
    ffi_sarg sarg;
    int64_t i64;
    float f;
    double d;
    unsigned char bytes[16];
  } result{};
  ffi_call(&cif, FFI_FN(function), &result, n ? values.data() : nullptr);
  switch (kind) {
    case DllResultKind::Void: break;
    // The widened value is cut to 32 bits and sign-extended into out.i, so a returned -1 stays -1.
    case DllResultKind::Int32: out.i = static_cast<int32_t>(result.sarg); break;
    case DllResultKind::Int64: out.i = result.i64; break;
    case DllResultKind::Float: out.d = result.f; break;
    case DllResultKind::Double: out.d = result.d; break;
  }
  return true;
}

void DllManager::CallVoid(wchar_t convention, void* function, const std::vector<DllArg>& args) {
  // The wrappers drop the result of Call, so a 0 from them may mean that no call was made. Use
  // Call where that matters.
  DllValue v;
  Call(convention, function, args, DllResultKind::Void, v);
}

int32_t DllManager::CallInt32(wchar_t convention, void* function, const std::vector<DllArg>& args) {
  DllValue v;
  Call(convention, function, args, DllResultKind::Int32, v);
  return static_cast<int32_t>(v.i);
}

int64_t DllManager::CallInt64(wchar_t convention, void* function, const std::vector<DllArg>& args) {
  DllValue v;
  Call(convention, function, args, DllResultKind::Int64, v);
  return v.i;
}

float DllManager::CallFloat(wchar_t convention, void* function, const std::vector<DllArg>& args) {
  DllValue v;
  Call(convention, function, args, DllResultKind::Float, v);
  // Narrowing loses nothing, since v.d was widened from a float.
  return static_cast<float>(v.d);
}

double DllManager::CallDouble(wchar_t convention, void* function, const std::vector<DllArg>& args) {
  DllValue v;
  Call(convention, function, args, DllResultKind::Double, v);
  return v.d;
}

int32_t DllManager::CallInt32Words(wchar_t convention, void* function, uint32_t* words, size_t size,
                                   uint32_t by_address) {
  // Trailing bytes that do not fill a word are ignored: a size of 10 gives 2 words.
  const size_t count = size / 4;
  // by_address has 32 bits, and shifting 1u by 32 or more would be undefined. A null buffer is
  // accepted only with no words.
  if (count > 32 || (count && !words)) return 0;
  std::vector<DllArg> args;
  args.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    // With size 8 and by_address 2, word 0 goes by value and word 1 as &words[1], so the function
    // can write into the caller's buffer.
    if (by_address & (1u << k)) {
      args.push_back(DllArg::Ptr(&words[k]));
    } else {
      args.push_back(DllArg::U32(words[k]));
    }
  }
  return CallInt32(convention, function, args);
}
