// The frame of one call: its owner, parameters, arguments, locals and the
// results of its calls, with its execution state (execstate.h). Internal to
// the machine: instructions and the engine use it; code outside the machine
// goes through BVE_Core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "expression/machine/execstate.h"
#include "expression/machine/instrlist.h"
#include "expression/machine/objptrs.h"
#include "expression/machine/services.h"
#include "expression/values/cell.h"
#include "expression/values/var.h"

class BVE_MacroTracker;
struct BVE_FrameLayout;
struct BVE_SpareFrames;

// One call.
class BVE_Frame {
 public:
  BVE_Frame() = default;
  BVE_Frame(const BVE_Frame&) = delete;
  BVE_Frame& operator=(const BVE_Frame&) = delete;

  bve::MacroDefinition* owner = nullptr;
  BVE_ObjPtrs<BVE_Var> params;
  std::vector<BVE_Cell> args;  // one per parameter
  BVE_ObjPtrs<BVE_Var> locals;
  uint8_t returnsValue = 1;
  BVE_VarBlock state;
  BVE_MacroTracker* tracker = nullptr;
  // Results of the built-in function and API calls made in this frame, by
  // the position of the call in the frame's list. Each frame has its own, so
  // a recursive call of the same instruction leaves the caller's value alone.
  std::vector<std::unique_ptr<BVE_Var>> callResults;

  // Variables that belong to this call alone, found by their user's key: a
  // recursive call, or a call made again from an interrupt, gets its own.
  // The first ownVarCount are this call's; the rest are kept from earlier
  // calls of a frame built again, for reuse.
  std::vector<std::pair<const void*, std::unique_ptr<BVE_Var>>> ownVars;
  size_t ownVarCount = 0;

  // The layout of the record the frame's tables were built for (null for a
  // frame without a record). A frame that has returned is kept by the engine
  // under its layout and built again for the next call of that layout: its
  // tables, value stack and temporaries are reused, not allocated anew.
  std::shared_ptr<const BVE_FrameLayout> layout;
  // The layout's local that carries the return value (-1: none, or no
  // layout), read by the return without the layout.
  int32_t returnIndex = -1;
  // The engine's spare frames of that layout, which this one joins when its
  // call returns, and the next of them while this one is among them.
  BVE_SpareFrames* spares = nullptr;
  BVE_Frame* nextSpare = nullptr;
  // The caller's temporary that a call instruction made the place for this
  // call's result (null for a frame built otherwise, among them every frame
  // with a tracker, and for one whose result goes to nobody): the return
  // finds its place to be one of the caller's temporaries by comparing with
  // it.
  BVE_Var* resultPlace = nullptr;
  // The state of the frame that made that call, right below this one on
  // the frame stack while a result place is named.
  BVE_VarBlock* callerState = nullptr;
  // The size of the one element that place holds in its object, unnamed,
  // as the call made it, when every argument was bound by value (0: it
  // holds none, or the callee may write into it through an argument by
  // reference), which the return then writes the returned value into.
  uint8_t resultForm = 0;

  BVE_Var& OwnVar(const void* key, uint32_t type);
  // The call's own variable for `key` once OwnVar has made it, else null.
  BVE_Var* FindOwnVar(const void* key) const {
    for (size_t i = 0; i < ownVarCount; ++i)
      if (ownVars[i].first == key) return ownVars[i].second.get();
    return nullptr;
  }

  // The frame whose execution state `s` is (the engine's top state is
  // always one: see BVE_Core::m_top), found without the frame stack.
  static const BVE_Frame& OfState(const BVE_VarBlock& s) {
    return *reinterpret_cast<const BVE_Frame*>(reinterpret_cast<const char*>(&s) - StateOffset());
  }
  static BVE_Frame& OfState(BVE_VarBlock& s) {
    return *reinterpret_cast<BVE_Frame*>(reinterpret_cast<char*>(&s) - StateOffset());
  }

  static constexpr size_t StateOffset();

  BVE_Var& CallResult(uint32_t position) {
    if (position < callResults.size()) [[likely]] {
      if (BVE_Var* v = callResults[position].get()) [[likely]]
        return *v;
    }
    return NewCallResult(position);
  }

 private:
  // The first call made at that position in this frame.
  [[gnu::noinline]] BVE_Var& NewCallResult(uint32_t position) {
    if (position >= callResults.size()) callResults.resize(size_t(position) + 1);
    if (!callResults[position]) callResults[position] = std::make_unique<BVE_Var>();
    return *callResults[position];
  }
};

// Where a frame's state lies in it. Whether the frame is a standard-layout
// class depends on the library's smart pointers, which one compiler counts
// as such and another does not; either way the frame has no virtual member
// and no base, so that both compilers give the offset of its member as the
// layout has it, and offsetof is asked only not to warn of that.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
constexpr size_t BVE_Frame::StateOffset() { return offsetof(BVE_Frame, state); }
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
static_assert(!std::is_polymorphic_v<BVE_Frame>);
