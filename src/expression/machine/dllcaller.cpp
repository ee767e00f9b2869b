#include "expression/machine/dllcaller.h"

#include "services/dll/dllmanager.h"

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
  return DllManager::Call(convention, address, args, kind, out);
}

void BVE_UseDllManager() { BVE_GetServices().dllCaller = &BVE_DllManagerCaller::Instance(); }
