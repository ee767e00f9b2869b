// The machine's library caller on the program's DLL-call manager: library
// macros resolve their functions through DllManager's module cache (loading
// a package library on first use) and are called through its thunks.
#pragma once

#include "expression/machine/services.h"

namespace bve {

class DllManagerCaller : public DllCaller {
 public:
  static DllManagerCaller& Instance();

  void* Resolve(const std::wstring& path, const std::string& function) override;
  bool Call(void* address, wchar_t convention, const std::vector<DllArg>& args, DllResultKind kind,
            DllValue& out) override;
};

// Makes DllManager the machine's library caller.
void UseDllManager();

}  // namespace bve
