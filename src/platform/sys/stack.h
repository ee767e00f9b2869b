// Stack captures and their symbols, for crash reports.
//
// A stack is a list of program-counter values, innermost first. The calling
// thread's stack is read in place; another thread's stack is read by that
// thread itself, in a signal handler, on request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bvsys {

inline constexpr int kMaxStackFrames = 256;

// Loads the unwinder ahead of need, so that a later capture inside a signal
// handler does not have to.
void PrepareStackCapture();

// Fills `pcs` with the calling thread's stack, innermost first; returns the
// count. Usable in a signal handler once PrepareStackCapture has run.
int CaptureStack(void** pcs, int max);

// The interrupted program counter of a signal handler's context (its third
// argument); 0 when unknown on this machine.
uintptr_t PcFromSignalContext(const void* ucontext);

// Drops the frames of a signal handler from a stack captured inside it: the
// stack then starts at `pc`, the interrupted instruction. When `pc` is not
// found it is put in front of the frames that follow the handler's.
int TrimToSignalPc(void** pcs, int count, uintptr_t pc);

// The stack of another thread of this process, read by that thread in a
// signal handler. False when the thread does not exist or does not answer
// within `timeout_ms` (`timed_out` tells the latter).
bool CaptureThreadStack(uint32_t thread_id, std::vector<uintptr_t>* pcs, uint32_t timeout_ms,
                        bool* timed_out);

// The kernel ids of this process's threads, in the order the system lists
// them.
std::vector<uint32_t> ListProcessThreads();

// Module and symbol of one code address. `module` is the file name of the
// module holding the address (empty when none); `symbol` the demangled name
// of the function (empty when none) and `displacement` the distance of the
// address from its start. `return_address` asks for the symbol of the call
// just before the address (all frames but the innermost are return
// addresses).
struct SymbolInfo {
  std::string module;
  std::string symbol;
  uintptr_t displacement = 0;
};

// The function symbols of an ELF file (its full symbol table, else its
// dynamic one), sorted by address. Every offset and size in the file is
// checked against its length: a damaged file gives fewer symbols or none.
struct FunctionSymbol {
  uintptr_t value;
  uintptr_t size;
  std::string name;
};
std::vector<FunctionSymbol> ReadFunctionSymbols(const std::string& path);

// Resolves addresses, caching what it reads of each module's symbol table.
// Not for use in a signal handler.
class Symbolizer {
 public:
  Symbolizer();
  ~Symbolizer();
  Symbolizer(const Symbolizer&) = delete;
  Symbolizer& operator=(const Symbolizer&) = delete;

  SymbolInfo Resolve(uintptr_t address, bool return_address);

 private:
  struct Impl;
  Impl* impl_;
};

// A demangled C++ name, or the name itself when it is not a mangled one.
std::string Demangle(const char* name);

}  // namespace bvsys
