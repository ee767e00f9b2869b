// The machine's library caller on the program's DLL-call manager: library
// macros resolve their functions through DllManager's module cache (loading
// a package library on first use) and are called through its thunks.
#pragma once

#include "expression/machine/services.h"

class BVE_DllManagerCaller : public BVE_DllCaller {
 public:
  static BVE_DllManagerCaller& Instance();

  void* Resolve(const std::wstring& path, const std::string& function) override;
  bool Call(void* address, wchar_t convention, const std::vector<BVE_DllArg>& args, BVE_DllResult kind,
            BVE_DllValue& out) override;
};

// Makes DllManager the machine's library caller.
void BVE_UseDllManager();
