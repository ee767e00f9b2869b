// What the simulation task asks of the program for the handle objects its
// thread makes: a value that a statement has on its way (the handle that
// `Pos.GetOrigin()` answers in `f(Pos.GetOrigin(), Slow())`, waiting on the
// expression stack while `Slow` runs statement after statement, slice after
// slice) is held by no variable that the handle collector could see. The
// task keeps its thread's new handles from the collector while such values
// may be in flight, and lets them go once the program's base frame stands
// between statements with an empty expression stack.
//
// The collector lives above the simulation; the program's wiring installs
// the keep (document/engineservices.cpp). Without one nothing is kept.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bvsim {

struct NewHandleKeep {
  // Starts keeping the calling thread's new handles.
  void (*begin)() = nullptr;
  // Ends one keep that `begin` started on the calling thread.
  void (*end)() = nullptr;
};

// Installs the keep (both set) or removes it (both null); the task reads it
// when it opens a keep and ends that keep with the same `end`.
void SetNewHandleKeep(const NewHandleKeep& keep);
NewHandleKeep GetNewHandleKeep();

// The task's keep over the statements of one run, on the task's thread:
// Open before a slice, Settle after it (closing the keep when nothing can be
// in flight any more), Close when the run ends.
class StatementHandleKeep {
 public:
  StatementHandleKeep() = default;
  ~StatementHandleKeep() { Close(); }
  StatementHandleKeep(const StatementHandleKeep&) = delete;
  StatementHandleKeep& operator=(const StatementHandleKeep&) = delete;

  void Open();
  // `frames` and `stackDepth` are the engine's frame count and its top
  // frame's value stack depth, read under the run lock after the slice.
  // A call leaves its result slot on the caller's stack, so with more than
  // one frame the base frame's stack is never empty.
  void Settle(size_t frames, uint32_t stackDepth);
  void Close();
  bool IsOpen() const { return end_ != nullptr; }

 private:
  void (*end_)() = nullptr;
};

}  // namespace bvsim
