/*
 * Carries the expression engine's calls into external DLLs over to DllManager. Resolve turns a
 * path and a function name into an address; Call takes such an address, translates the arguments
 * and the result kind into DllManager's own types and copies the result back. BVE_UseDllManager
 * enters the single shared instance in the engine's services, through which the engine reaches it.
 */
#include "expression/bve_dllmanager.h"

#include "utils/dll/dllmanager.h"

BVE_DllManagerCaller& BVE_DllManagerCaller::Instance() {
  static BVE_DllManagerCaller caller;
  return caller;
}

void* BVE_DllManagerCaller::Resolve(const std::wstring& path, const std::string& function) {
  // The path exactly as written is the cache key; a hit keeps the use count.
  DllManager::Module* module = DllManager::Find(path);
  if (!module) module = DllManager::Load(path, false);
  return DllManager::GetFunction(module, function);
}

bool BVE_DllManagerCaller::Call(void* address, wchar_t convention, const std::vector<BVE_DllArg>& args,
                                BVE_DllResult kind, BVE_DllValue& out) {
  std::vector<DllArg> list(args.size());
  for (size_t k = 0; k < args.size(); ++k) {
    const BVE_DllArg& a = args[k];
    DllArg& d = list[k];
    // Signed kinds share the field i and unsigned ones u; the 32-bit cases keep the low half, so
    // 0x100000005 is passed as 5.
    switch (a.kind) {
      case BVE_DllArg::Int32: d = DllArg::I32(static_cast<int32_t>(a.i)); break;
      case BVE_DllArg::Int64: d = DllArg::I64(a.i); break;
      case BVE_DllArg::UInt32: d = DllArg::U32(static_cast<uint32_t>(a.u)); break;
      case BVE_DllArg::UInt64: d = DllArg::U64(a.u); break;
      case BVE_DllArg::Float: d = DllArg::F32(a.f); break;
      case BVE_DllArg::Double: d = DllArg::F64(a.d); break;
      case BVE_DllArg::Pointer: d = DllArg::Ptr(a.p); break;
      // An unknown kind ends the call before the DLL is entered, leaving out untouched.
      default: return false;
    }
  }
  DllResultKind k = DllResultKind::Void;
  switch (kind) {
    case BVE_DllResult::Void: k = DllResultKind::Void; break;
    case BVE_DllResult::Float: k = DllResultKind::Float; break;
    case BVE_DllResult::Double: k = DllResultKind::Double; break;
    case BVE_DllResult::Int32: k = DllResultKind::Int32; break;
    case BVE_DllResult::Int64: k = DllResultKind::Int64; break;
  }
  DllValue v;
  const bool called = DllManager::Call(convention, address, list, k, v);
  // Both fields are copied whatever the kind, even after a failed call, so only the return value
  // tells success.
  out.i = v.i;
  out.d = v.d;
  return called;
}

void BVE_UseDllManager() { BVE_GetServices().dllCaller = &BVE_DllManagerCaller::Instance(); }
