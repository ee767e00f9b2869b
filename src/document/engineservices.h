// The engine's services that a project needs to open and run: the library
// caller, the hang watchdog around library code, the expression compiler for
// inline macros, the open target's device ports, the API tree for compiles,
// the macro of a flowchart icon, the target's code generator, and the usage
// scans and scratch compile of the flowline searches and checks.
//
// The program fills them first thing at start-up (src/app/wiring.cpp lists
// them among its hooks); a headless run of a project (a test, a benchmark)
// fills the same ones the same way.
#pragma once

#include <vector>

namespace bvdoc {

// One hook: its name as the code spells it, and how it is filled, emptied
// and seen to be filled. `install` is null for a hook that an object fills
// for its lifetime.
struct ServiceHook {
  const char* name;
  void (*install)();
  void (*remove)();
  bool (*isSet)();
};

// The engine's hooks, in the order they are filled.
const std::vector<ServiceHook>& EngineHooks();

// Fills the engine's hooks for its lifetime and empties them when it ends.
class ScopedEngineServices {
 public:
  ScopedEngineServices();
  ~ScopedEngineServices();
  ScopedEngineServices(const ScopedEngineServices&) = delete;
  ScopedEngineServices& operator=(const ScopedEngineServices&) = delete;
};

}  // namespace bvdoc
