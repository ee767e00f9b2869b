// The perform functions of the API's calls, by class name, with the locks
// each call's work runs under.
//
// Writing a call family
// ---------------------
// The calls' nodes, parameter tables and class names are in calltable.cpp
// already; a call raises runtime error 10 naming its path until a family
// registers its perform. A family is one unit: in api/calls/ for calls on
// what the layers up to api reach (components, positions, overlays), in a
// higher layer for calls on what lives there (the instruments); layer
// libraries are linked whole, so a static registrar anywhere plugs in.
//
// 1. Each call is a perform: `BVE_Var& Name(const Call& call)`. The record
//    (call.h) carries the node, the runtime, the caller's result (empty when
//    the perform starts) and the arguments. The perform reads its arguments
//    by position (Cmpnt, Handle, Unsigned, Signed, Float, Bool, Text,
//    TextView; Cell and WriteBack for by-reference arguments), acts, and
//    returns one of the record's Return forms. A bad argument is no error:
//    one that names nothing makes the call answer the zero of its result
//    type. The machine's own errors while an argument is read or written
//    pass through. Calls that differ in a constant share a template.
// 2. The hold: the locks the call's work runs under, named where the family
//    registers. The tree takes them before the perform and lets them go
//    after it, also when it throws; no perform takes its family's hold.
//      kNoHold              nothing: calls that lock on what an argument
//                           names, part way, or must not hold the tree
//                           (they wait on another thread or block)
//      kTreeHold            the calling component's component-tree lock;
//                           nothing without a calling component
//      kPositionHold        the component-tree lock of the calling
//                           component's panel, else of the program's panel
//      kCameraHold          that panel's manager lock (its view slots)
//      kPositionCameraHold  both, the tree lock first
//    A family with a lock of its own names its finder, or two in the order
//    they nest (the component-tree lock comes first):
//      TimedLock* SoundLockOf(const Call&) { return &SoundLock(); }
//      constexpr Hold kSoundHold{&SoundLockOf};
// 3. One static registrar names the family's hold and each call's perform
//    by its class name; an entry may name a hold of its own. The family's
//    tests perform the calls on a loaded panel (tests/api/panel_calls.h).
//
// The text label family, shortened:
//
//   namespace bvapi {
//   namespace {
//
//   using Label = bvcmp::BvCmpntLabelText;
//
//   // (Pos, Text, ...): a new label anchored at Pos; handle 0 without a
//   // panel.
//   BVE_Var& Create(const Call& call) {
//     BvCmpntMan* manager = OverlayManager(call);
//     if (!manager) return call.ReturnHandle(0);
//     auto* held = new BvQuorvantApi_TextLabel_Handle(*manager);
//     held->overlay.SetTracked(call.Handle(0), true);
//     held->overlay.SetText(call.Text(1));
//     return call.ReturnHandle(RegisterOverlay(held));
//   }
//
//   // (TextLabel, Text): a label argument that names no label does nothing.
//   BVE_Var& SetText(const Call& call) {
//     if (Label* label = OverlayArg<Label>(call, 0)) label->SetText(call.Text(1));
//     return call.ReturnVoid();
//   }
//
//   const PerformRegistrar kCalls{kPositionHold, {
//       {"Api_TextLabel_Create", &Create},
//       {"Api_TextLabel_SetText", &SetText},
//       {"Api_TextLabel_Update", &UpdateOverlay<Label>, kNoHold},
//   }};
//
//   }  // namespace
//   }  // namespace bvapi
//
// A registration replaces an earlier one of the same class name.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "api/call.h"
#include "api/tree.h"
#include "base/lock/timedlock.h"

namespace bvapi {

// The lock a call's work runs under, found for the call; null: none.
using LockOf = TimedLock* (*)(const Call& call);

// The locks the tree holds over a perform: up to two, found and taken in
// this order, let go in the other.
struct Hold {
  LockOf first = nullptr;
  LockOf second = nullptr;
};

// The calling component's component-tree lock; null without a calling
// component or for one outside a panel.
TimedLock* CallerTreeLock(const Call& call);
// The component-tree lock of the calling component's panel, else (no
// calling component, or one outside a panel) of the program's panel; null
// without a panel.
TimedLock* PanelTreeLock(const Call& call);
// The manager lock of the calling component's manager, else (no calling
// component) of the program's manager; null without one.
TimedLock* PanelManagerLock(const Call& call);

inline constexpr Hold kNoHold{};
inline constexpr Hold kTreeHold{&CallerTreeLock};
// Position handles are shared between macros of several threads and the
// animation steps of the timer thread: the calls that read or write them
// hold the panel's tree.
inline constexpr Hold kPositionHold{&PanelTreeLock};
// The manager lock guards the view slots, so a view closing meanwhile
// cannot free the context in use, and the graphics task takes camera moves
// under it.
inline constexpr Hold kCameraHold{&PanelManagerLock};
inline constexpr Hold kPositionCameraHold{&PanelTreeLock, &PanelManagerLock};

// A registered perform and its hold; no perform for a class without one.
struct PerformEntry {
  PerformFn fn = nullptr;
  Hold hold;
  explicit operator bool() const { return fn != nullptr; }
};

class PerformRegistrar {
 public:
  struct Entry {
    // A call that takes its family's hold.
    Entry(const char* className, PerformFn perform) : className(className), perform(perform) {}
    // A call that takes a hold of its own.
    Entry(const char* className, PerformFn perform, Hold hold)
        : className(className), perform(perform), hold(hold), ownHold(true) {}
    const char* className;
    PerformFn perform;
    Hold hold;
    bool ownHold = false;
  };
  PerformRegistrar(Hold familyHold, std::initializer_list<Entry> performs);
};

// The perform registered for a class name, with its hold; empty for none.
PerformEntry FindPerform(std::string_view className);
// Registers or (with an empty entry) removes one perform; for tests.
void SetPerform(std::string_view className, const PerformEntry& perform);
inline void SetPerform(std::string_view className, PerformFn perform, Hold hold = kNoHold) {
  SetPerform(className, PerformEntry{perform, hold});
}
// Changes with every registration (never 0): a call keeps the perform it
// found until it changes.
uint32_t PerformGeneration();

// The full paths of the calls of the tree that have no perform yet, in tree order.
std::vector<std::wstring> CallsWithoutPerform();

}  // namespace bvapi
