// DllManager: the program-wide cache of the libraries loaded for library
// macros, and the thunks through which their functions are called.
//
// A macro bound to an exported function of a package library resolves the
// function once, when its call instruction is built; the call itself goes
// through one of the Call thunks with a typed argument list, so that any
// C signature of integers, floating values and addresses can be called
// (libffi builds the call for the platform's convention).
//
// The cache has no lock: it is filled while the program is compiled and
// emptied when the document closes; the simulation thread only calls
// functions through addresses resolved earlier.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/library.h"
#include "services/dll/dllarg.h"
#include "services/dll/dllfiles.h"

class DllManager {
 public:
  struct Module {
    std::wstring name;
    bvsys::ModuleHandle handle = nullptr;
    int32_t use_count = 0;
    bool flag = false;  // recorded at load, not otherwise used
  };

  // The open project package that provides the libraries (null: none).
  static void SetPackage(DllPackage* package);
  static DllPackage* Package();

  // The cached module of exactly that name, or null. The use count is left
  // as it is.
  static Module* Find(const std::wstring& name);
  // Asks the package for the library and caches it with use count 1. Null
  // when the package does not provide it; nothing is cached then, so a later
  // request asks the package again. LastError() says why.
  static Module* Load(const std::wstring& name, bool flag);
  // Frees and forgets every cached module, then has the package delete the
  // library files it wrote.
  static void ReleaseAll();

  // Beside the operations above: a cached module gains one use, an absent
  // one is loaded; and the matching release, which frees the module when
  // its count falls to 0.
  static Module* GetOrLoad(const std::wstring& name);
  static void Release(const std::wstring& name);
  static size_t CacheSize();

  // The exported function of that name (converted to UTF-8), or null.
  static void* GetFunction(const Module* module, const std::wstring& function);
  static void* GetFunction(const Module* module, const std::string& utf8_function);
  // Find, else Load (flag false), then GetFunction.
  static void* Resolve(const std::wstring& dll, const std::wstring& function);

  // Why the last Load failed; empty after a success.
  static std::string LastError();

  // The call thunks. `convention` is 'c' (caller cleans up) or 's' (callee
  // cleans up); on this platform both are the one C calling convention. Any
  // other character, or a null function, calls nothing and yields 0.
  static void CallVoid(wchar_t convention, void* function, const std::vector<DllArg>& args);
  static int32_t CallInt32(wchar_t convention, void* function, const std::vector<DllArg>& args);
  static int64_t CallInt64(wchar_t convention, void* function, const std::vector<DllArg>& args);
  static float CallFloat(wchar_t convention, void* function, const std::vector<DllArg>& args);
  static double CallDouble(wchar_t convention, void* function, const std::vector<DllArg>& args);
  // One entry for all five: false when no call was made.
  static bool Call(wchar_t convention, void* function, const std::vector<DllArg>& args, DllResultKind kind,
                   DllValue& out);

  // A 32-bit integer call on a buffer of 32-bit words, one argument each:
  // bit k of `by_address` passes word k as the address of that buffer word
  // (the function may change it) instead of its value. `size` is in bytes;
  // at most 32 words.
  static int32_t CallInt32Words(wchar_t convention, void* function, uint32_t* words, size_t size,
                                uint32_t by_address);
};
