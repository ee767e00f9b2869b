// A component's macros on its runtime: compiling the component's members
// into the runtime, preparing a call of one macro with its arguments and
// running it to its end, calling another component's macro from a running
// macro, the names the project compile needs of a component, and the two
// conformance checks that compare one component's macro prototypes with
// another's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class BVE_Cell;
class BVE_Core;
class BVE_Globals;
class BVE_Macro;
class BVE_Var;
class BvCmpnt;
class BvCmpntRuntime;

namespace bvcmp {

// Declares the component's members in the runtime, in this order: the
// definition's variables that the component does not override, its own
// variables (global ids, flag bve::kVarResizable), its properties, the
// definition's macros it does not replace and its own macros, the macros
// behind the API entries of the components nested in it, and its handle
// variables. With `full` the variables are initialised and every declared
// macro compiled. Under the component-tree lock.
void CompileMacros(BvCmpnt* component, BvCmpntRuntime& runtime, bool full);

// The record of the macro `name` in `table` when it takes `count`
// parameters; null for another count or no such macro.
BVE_Macro* FindCallable(BVE_Globals& table, const std::wstring& name, uint32_t count);

// Pushes a call of the macro `record` on `runtime` with `count` arguments
// bound by the macro-call rules (by reference unless the argument is taken
// by value, for reference parameters, arguments marked for passing and
// arrays other than one-dimensional char strings). `fresh` first pushes an
// empty frame whose value stack holds the place of the return value
// (`returnPlace`). False, pushing nothing, for a null record or one that
// takes another number of parameters.
bool PrepareMacroCall(BVE_Core& runtime, BVE_Macro* record, uint32_t count, BVE_Var* args, bool fresh,
                      BVE_Var* returnPlace);
// The same with argument cells (a reference binding keeps the cell's
// subscripts), on the calling runtime, nesting in its frames.
bool PrepareForeignCall(BVE_Core& caller, BVE_Macro* record, uint32_t count, const BVE_Cell* args);

// Runs the prepared fresh call on the runtime to its end (no
// budget, again while it stops at a breakpoint); the return value goes
// into `result` when given (converted to its type); true. False when the
// run was aborted, `result` unchanged. Either way, and when an exception
// passes, the runtime is left with the `baseFrames` frames it had before
// the call. `lockHeld`: the caller holds the runtime's lock (the
// component-tree lock) for the whole run.
bool RunMacroToEnd(BvCmpntRuntime& runtime, BVE_Var* result, size_t baseFrames, bool lockHeld = false);

// A call of `record` with `count` arguments (bound as PrepareMacroCall
// binds them) run to its end on a runtime that has no frame: the same
// answers, result and frames afterwards as a fresh call prepared and run
// with RunMacroToEnd, without the frame that holds the place of the return
// value (the return hands its value to the runtime, which has no frame to
// write it to). False, running nothing, when the runtime has frames (a run
// of it is under way: use the fresh call) or the record does not take
// `count` arguments.
bool RunCallToEnd(BvCmpntRuntime& runtime, BVE_Macro* record, uint32_t count, BVE_Var* args, BVE_Var* result,
                  bool lockHeld);

// Prepares a call of `name` of the called component on the calling
// runtime: false when the called component has no runtime, no such macro,
// another parameter count, or there is no caller.
bool CallMacroFrom(BvCmpnt* called, BVE_Core* caller, const std::wstring& name, int32_t count,
                   const BVE_Cell* args);

// The texts and names the project compile needs of the component: the
// values of its text properties in the order of its property map (with
// `items`: every item of a text-list property), the macros its events are
// bound to, its API entries' names and alternative names, and its kept
// macros. Names without duplicates (exact comparison).
void CollectCompileNames(const BvCmpnt* component, std::vector<std::wstring>& values,
                         std::vector<std::wstring>& names, bool items);
// Adds the distinct library paths of the component's library macros.
void ListDllPaths(const BvCmpnt* component, std::vector<std::wstring>& paths);

// True when every API entry of the template has a macro in the target with
// a matching prototype. Otherwise false with the missing macro's name or
// the comparison's message in `name`. An entry the template has no macro
// for is passed over.
bool CheckMacroRedirect(const BvCmpnt* templ, const BvCmpnt* target, std::wstring& name);
// True when the candidate implements the listed macros and variables of
// the interface; otherwise false with "<name>: No match", "<name>: No
// interface", "<name>: Bad cast" or "<name>: " and the prototype
// comparison's message. A name the interface itself lacks is passed over.
bool CheckInterface(const BvCmpnt* interface, const BvCmpnt* candidate, const std::vector<std::wstring>& macros,
                    const std::vector<std::wstring>& variables, std::wstring& message);

}  // namespace bvcmp
