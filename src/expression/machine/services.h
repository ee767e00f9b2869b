// What the expression machine needs from the rest of the program: flowchart
// commands and macros, the components (components.h), the simulation API, the
// simulated target device, the library-call manager, the hang watchdog and the
// expression compiler. Each is a narrow interface here, named for what the
// machine needs of it (namespace bve); the subsystems that own the real
// objects (PMCommand, PMFlowline, the component model and manager, the API
// tree and the others) implement them, and tests plug in doubles. The
// program installs them in one place (src/app/wiring.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "expression/machine/components.h"
#include "expression/machine/countslot.h"
#include "services/dll/dllarg.h"

class BVE_Core;
class BVE_Var;
class BVE_Cell;
class BVE_InstrList;

namespace bve {

// ---------------------------------------------------------------------------
// Flowchart program model.

// A flowchart command (icon) as the run loop sees it: an id, a kind and two
// execution counters that feed the heat display.
class CountedCommand {
 public:
  explicit CountedCommand(int32_t id = 0) : m_id(id) {
    // (Set in place: no list has these counters yet.)
    for (CountSlot& s : m_slots) s.state.store(id == -1 ? CountSlot::kNotCounted : 0, std::memory_order_relaxed);
  }
  virtual ~CountedCommand() = default;

  // -1 for a command that is not counted.
  int32_t GetId() const { return m_id; }
  // The kind of icon; kMacroCallType is the macro-call icon.
  virtual int32_t GetType() const { return 0; }
  static constexpr int32_t kMacroCallType = 9;
  // Whether GetType was kMacroCallType when code was last made for this
  // command (NoteType): the run loop asks it after every return, without a
  // virtual call. A command's code is made again whenever its kind changes.
  // (Atomic because programs compiled on two threads may share a command.)
  bool IsMacroCall() const { return (m_slots[0].State() & CountSlot::kMacroCall) != 0; }
  void NoteType() {
    const bool call = GetType() == kMacroCallType;
    for (CountSlot& s : m_slots) s.Mark(CountSlot::kMacroCall, call);
  }

  // Counts one execution of the range of the given kind and raises the
  // program-wide maximum. Called by the thread running the program; two
  // programs counting one command at once may lose a count, never tear one.
  void CountExecution(bool kind) { CountInto(m_slots[kind ? 1 : 0].count); }
  // The counter of the range of the given kind: two ranges are counted
  // alike exactly when they have the same counter.
  std::atomic<uint32_t>* Counter(bool kind) { return &m_slots[kind ? 1 : 0].count; }
  // The same counter with whether it is counted and whether this is a
  // macro-call icon, as a source list keeps it. Its state follows every
  // change of id and NoteType.
  CountSlot* Slot(bool kind) { return &m_slots[kind ? 1 : 0]; }
  // Counts one execution into `counter`, one of Counter's, and raises the
  // program-wide maximum.
  [[gnu::always_inline]] static void CountInto(std::atomic<uint32_t>& counter) {
    // A program's commands are counted by the one thread that runs it, under
    // the engine's lock: a plain increment, without a locked instruction. The
    // counters stay atomic so that the heat display reads them from its own
    // thread without tearing.
    const uint32_t n = counter.load(std::memory_order_relaxed) + 1;
    counter.store(n, std::memory_order_relaxed);
    if (n > s_maxCount.load(std::memory_order_relaxed)) [[unlikely]]
      s_maxCount.store(n, std::memory_order_relaxed);
  }
  // CountInto with the maximum as this thread last read or raised it
  // (`most`), for counts made one right after the other.
  [[gnu::always_inline]] static void CountInto(std::atomic<uint32_t>& counter, uint32_t& most) {
    const uint32_t n = counter.load(std::memory_order_relaxed) + 1;
    counter.store(n, std::memory_order_relaxed);
    if (n > most) [[unlikely]] {
      most = n;
      s_maxCount.store(n, std::memory_order_relaxed);
    }
  }
  uint32_t GetCount(bool kind) const { return m_slots[kind ? 1 : 0].count.load(std::memory_order_relaxed); }
  static uint32_t GetMaxCount() { return s_maxCount.load(std::memory_order_relaxed); }
  static void ResetMaxCount() { s_maxCount.store(0, std::memory_order_relaxed); }
  // Sets both counters of this command to 0.
  void ResetCounts() {
    m_slots[0].count.store(0, std::memory_order_relaxed);
    m_slots[1].count.store(0, std::memory_order_relaxed);
  }

 protected:
  // The command sets its id whenever the id changes.
  void SetId(int32_t id) {
    m_id = id;
    for (CountSlot& s : m_slots) s.Mark(CountSlot::kNotCounted, id == -1);
  }

 private:
  CountSlot m_slots[2];
  int32_t m_id;
  // (Hidden: the program links the machine in, so that every count reads
  // the maximum straight from its place rather than through the table of
  // shared addresses that position-independent code goes through.)
  [[gnu::visibility("hidden")]] static std::atomic<uint32_t> s_maxCount;
};

// A flowchart macro as the machine reads it.
class MacroDefinition {
 public:
  virtual ~MacroDefinition() = default;
  virtual std::wstring GetName() const = 0;
  // The name appended to `out`, its length and a comparison, without a
  // text made for it where the definition holds it otherwise.
  virtual void AppendName(std::wstring& out) const { out += GetName(); }
  virtual size_t NameSize() const { return GetName().size(); }
  virtual bool NameEquals(std::wstring_view text) const { return GetName() == text; }
  virtual bool IsHidden() const { return false; }
  virtual const std::vector<VarDeclaration>& GetParameters() const = 0;
  virtual uint32_t GetReturnType() const { return 0; }
  virtual bool IsReturnArray() const { return false; }
  virtual const VarDeclaration& GetReturnDeclaration() const = 0;
  virtual const std::vector<VarDeclaration>& GetLocals() const = 0;
  // The declarations read through the three calls above are no longer
  // needed: a definition that builds them when asked may let them go.
  virtual void ReleaseDeclarations() const {}
  // The library path of a macro that calls into a library, and its call
  // descriptor (calling-convention letter 'c' or 's'). Empty path: none.
  virtual std::wstring GetDllInfo(uint16_t& descriptor) const {
    descriptor = 0;
    return {};
  }
};

// ---------------------------------------------------------------------------
// The simulation API.

// An API node of the simulation API.
class ApiCall {
 public:
  virtual ~ApiCall() = default;
  virtual std::wstring GetName() const = 0;
  // Performs the call; returns `result`.
  virtual BVE_Var& Call(BVE_Var& result, BVE_Core& engine, int32_t count, BVE_Cell* args) = 0;
};

// ---------------------------------------------------------------------------
// The simulated target device.
class TargetDevice {
 public:
  virtual ~TargetDevice() = default;
  virtual uint32_t PortCount() const = 0;
  // Register width of the device in bits.
  virtual uint32_t RegisterBits() const = 0;
  // Packed port reference for a port text; 4095 for no port.
  virtual uint32_t ParsePortRef(const std::wstring& text) const = 0;
  // Referenced bits of the port shifted down; clears their changed marks.
  virtual uint32_t TakeBits(uint32_t ref) = 0;
  // Writes value bits limited to the reference's width and the mask.
  virtual bool SetBits(uint32_t ref, uint32_t value, uint32_t mask) = 0;
  // Brings the device's write time up to the document's current tick.
  virtual void TouchWriteTime() {}
};

// Normalises a packed port reference for a device: values above 0x1FFFF lose
// their top bit; a bare port number becomes a full-width reference.
uint32_t NormalisePortRef(uint32_t code, const TargetDevice& device);
// True when a normalised reference designates a port of the device.
bool PortRefValid(uint32_t code, const TargetDevice& device);

// ---------------------------------------------------------------------------
// Library calls. The caller receives the arguments as typed words so that it
// can follow the platform's calling convention (integers and addresses in
// 64-bit registers, floats as floats).
class DllCaller {
 public:
  virtual ~DllCaller() = default;
  // The export of `function` in the library at `path` (loaded when not yet
  // loaded), or null.
  virtual void* Resolve(const std::wstring& path, const std::string& function) = 0;
  // Calls `address` with convention 'c' or 's'. False when no call was made.
  virtual bool Call(void* address, wchar_t convention, const std::vector<DllArg>& args, DllResultKind kind,
                    DllValue& out) = 0;
};

// ---------------------------------------------------------------------------
// Compiling an inline macro's text (the expression compiler).
struct CompileResult {
  bool ok = false;
  std::wstring normalisedText;
  BVE_InstrList* list = nullptr;  // owned by the compiler's calculation object
  const BVE_Var* constant = nullptr;
  bool computed = false;  // the constant result is a computed value
};

class InlineCompiler {
 public:
  virtual ~InlineCompiler() = default;
  // Compiles `text` as an expression against `engine`'s tables and hands the
  // outcome to `sink` (the result lives only during the call).
  virtual void Compile(const std::wstring& text, BVE_Core& engine,
                       void (*sink)(void* ctx, const CompileResult& result), void* ctx) = 0;
};

// ---------------------------------------------------------------------------
// A hook that one thread may install while engines read it on others: an
// atomic pointer that copies by value, so that the services can be saved
// and restored as a whole.
template <class T>
class AtomicHook {
 public:
  constexpr AtomicHook(T value = nullptr) : m_value(value) {}
  AtomicHook(const AtomicHook& other) : m_value(other.Load()) {}
  AtomicHook& operator=(const AtomicHook& other) {
    m_value.store(other.Load(), std::memory_order_release);
    return *this;
  }
  AtomicHook& operator=(T value) {
    m_value.store(value, std::memory_order_release);
    return *this;
  }
  operator T() const { return Load(); }
  T Load() const { return m_value.load(std::memory_order_acquire); }

 private:
  std::atomic<T> m_value;
};

// The services installed by the program (null: absent). Set at start-up
// or by tests; read by the machine on every use.
struct Services {
  // The panel's component tree (the component manager of the open project).
  AtomicHook<ComponentTree*> components;
  // Simulated device of the active project, or null.
  TargetDevice* (*activeDevice)() = nullptr;
  // The library caller (the program switches it while engines may run).
  AtomicHook<DllCaller*> dllCaller;
  // Pause and resume hang watching for the calling thread; they nest.
  AtomicHook<void (*)()> watchdogPause;
  AtomicHook<void (*)()> watchdogResume;
  InlineCompiler* compiler = nullptr;
};

Services& GetServices();

}  // namespace bve
