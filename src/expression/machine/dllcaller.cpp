#include "expression/machine/dllcaller.h"

#include "services/dll/dllmanager.h"

namespace bve {

DllManagerCaller& DllManagerCaller::Instance() {
  static DllManagerCaller caller;
  return caller;
}

void* DllManagerCaller::Resolve(const std::wstring& path, const std::string& function) {
  // The path exactly as written is the cache key; a hit keeps the use count.
  DllManager::Module* module = DllManager::Find(path);
  if (!module) module = DllManager::Load(path, false);
  return DllManager::GetFunction(module, function);
}

bool DllManagerCaller::Call(void* address, wchar_t convention, const std::vector<DllArg>& args,
                            DllResultKind kind, DllValue& out) {
  return DllManager::Call(convention, address, args, kind, out);
}

void UseDllManager() { GetServices().dllCaller = &DllManagerCaller::Instance(); }

}  // namespace bve
