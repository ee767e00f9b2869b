// One instruction of the stack machine.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "expression/machine/opcode.h"

class BVE_Core;
class BVE_Instr;
class BVE_InstrList;

// Execute status values. An odd status goes on with the run, an even one
// ends it (and is the run's result).
constexpr int32_t BVE_STOP = 0;      // stop this run (Fail only)
constexpr int32_t BVE_CONTINUE = 1;  // continue
constexpr int32_t BVE_FRAMES = 5;    // continue, the frame stack changed
constexpr int32_t BVE_RETURNED = 9;  // continue, a macro returned

constexpr bool BVE_GoesOn(int32_t status) { return (status & 1) != 0; }

// An instruction's break flags, 16 bits of them (non-zero: the run loop stops
// before it).
// Every change goes through here and keeps a count of the instructions of the
// whole program whose flags are set, so that the run loop can tell with one
// read that no instruction has any.
class BVE_BreakFlags {
 public:
  BVE_BreakFlags() = default;
  BVE_BreakFlags(const BVE_BreakFlags& o) { Set(o.m_flags); }
  BVE_BreakFlags& operator=(const BVE_BreakFlags& o) {
    Set(o.m_flags);
    return *this;
  }
  BVE_BreakFlags& operator=(uint32_t f) {
    Set(f);
    return *this;
  }
  BVE_BreakFlags& operator&=(uint32_t f) {
    Set(m_flags & f);
    return *this;
  }
  BVE_BreakFlags& operator|=(uint32_t f) {
    Set(m_flags | f);
    return *this;
  }
  ~BVE_BreakFlags() { Set(0); }
  operator uint32_t() const { return m_flags; }

  // Whether any instruction of the program has flags set.
  static bool AnySet() { return s_set.load(std::memory_order_relaxed) != 0; }

 private:
  void Set(uint32_t f) {
    const uint16_t v = uint16_t(f);
    if ((m_flags != 0) != (v != 0)) s_set.fetch_add(v != 0 ? 1 : -1, std::memory_order_relaxed);
    m_flags = v;
  }

  uint16_t m_flags = 0;
  // (Hidden, as the count maximum is: the program links the machine in, so
  // that every check reads the count straight from its place rather than
  // through the table of shared addresses.)
  [[gnu::visibility("hidden")]] static inline std::atomic<int32_t> s_set{0};
};

// Instructions made with new come from blocks of storage shared by the
// instructions a thread makes one after the other (as it compiles a list),
// each taking the bytes it needs and no more. A block goes back when the last
// of its instructions is deleted, on whichever thread that happens, and the
// thread has moved on to a new one; an instruction deleted alone gives back
// nothing until then. (instr.cpp)
struct BVE_InstrStorage {
  // Bytes of one block; a block is aligned to its size, so that an
  // instruction finds its block from its own address.
  static constexpr size_t kBlockSize = 16 * 1024;
  // Blocks held by instructions or by the thread filling them, for tests.
  static size_t BlocksInUse();
  // Instructions the calling thread has made so far: what it made between
  // two readings (a compile of a macro's icons) tells about how long the
  // list of their code will be.
  static uint64_t MadeOnThisThread();
  // The calling thread starts its next instruction in a new block, and lets
  // its current one go back once its instructions are deleted.
  static void ReleaseCurrent();
  // Gives back the storage of `count` instructions made with new and lying
  // in the block of `first` (one of them), whose destructors have nothing
  // to do: as an operator delete of each would, with one change of the
  // block's count.
  static void ReleaseInBlockOf(BVE_Instr* first, uint64_t count) noexcept;
  // Whether two instructions made with new lie in the same block.
  static bool SameBlock(const BVE_Instr* a, const BVE_Instr* b) {
    return ((uintptr_t(a) ^ uintptr_t(b)) & ~uintptr_t(kBlockSize - 1)) == 0;
  }
};

class BVE_Instr {
 public:
  explicit BVE_Instr(bve::Opcode opcode) : m_opcode(opcode) {}
  virtual ~BVE_Instr() = default;

  // Storage from the calling thread's block (see BVE_InstrStorage), 8-byte
  // aligned; a kind that needs more alignment has storage of its own.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size) noexcept;
  static void* operator new(size_t size, std::align_val_t align) { return ::operator new(size, align); }
  static void operator delete(void* p, std::align_val_t align) noexcept { ::operator delete(p, align); }

  // A list owns every instruction in it (see BVE_ObjPtrs).
  static constexpr bool kAlwaysOwned = true;

  // What the instruction is; a clone has the same opcode.
  bve::Opcode Opcode() const { return m_opcode; }

  // Runs the instruction. `position` is its own index in the list being run
  // (the frame's position is already past it); `engine` is the running core.
  virtual int32_t Execute(int32_t position, BVE_Core* engine) = 0;
  // The listing text; relative branches use the position to show the target.
  virtual std::wstring Text(int32_t position) const = 0;
  // Stores the source list; jumps also resolve their target against `list`.
  virtual void Relocate(BVE_InstrList* list, BVE_InstrList* source) {
    (void)list;
    sourceList = source;
  }
  // A new, independent copy with the same operands (base fields as after
  // construction unless the kind says otherwise).
  virtual BVE_Instr* Clone() const = 0;

  BVE_InstrList* sourceList = nullptr;  // list of the command it was compiled in
  int32_t stopStamp = -1;               // step counter when the run loop last stopped here
  BVE_BreakFlags breakFlags;            // non-zero: the run loop stops before it

 protected:
  BVE_Instr(const BVE_Instr&) = default;
  BVE_Instr& operator=(const BVE_Instr&) = default;

 private:
  bve::Opcode m_opcode;  // in the room the fields above leave: no instruction grows for it
};
