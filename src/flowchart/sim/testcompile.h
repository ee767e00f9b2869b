// Compiling one macro on a scratch engine, to see whether it compiles,
// while the component tree is locked.
#pragma once

#include "flowchart/model/flowlineservices.h"

namespace bve {
class ComponentView;
}

namespace bvsim {

// The component manager's lock over the component tree.
class ComponentTreeLock {
 public:
  virtual ~ComponentTreeLock() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

class ScratchMacroCompile : public bvflow::MacroCompileCheck {
 public:
  // `root`: the component whose variables and macros the engine exposes
  // (null: the program-wide root). Either may be null.
  ScratchMacroCompile(ComponentTreeLock* lock, bve::ComponentView* root) : m_lock(lock), m_root(root) {}
  // Passes 0 to 3 for the macro, then its release; true when no icon failed.
  bool TestCompile(PMFlowline& macro) override;

 private:
  ComponentTreeLock* m_lock;
  bve::ComponentView* m_root;
};

}  // namespace bvsim
