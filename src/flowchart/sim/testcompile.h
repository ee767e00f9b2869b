// Compiling one macro on a scratch engine, to see whether it compiles,
// while the component tree is locked.
#pragma once

#include "flowchart/model/flowlineservices.h"

namespace bve {
class ComponentTree;
}

namespace bvsim {

class ScratchMacroCompile : public bvflow::MacroCompileCheck {
 public:
  // `tree`: the component tree whose lock is held and whose root's
  // variables and macros the engine exposes; null: the installed one
  // (bve::Components()), looked up at each compile.
  explicit ScratchMacroCompile(bve::ComponentTree* tree = nullptr) : m_tree(tree) {}
  // Passes 0 to 3 for the macro, then its release; true when no icon failed.
  bool TestCompile(PMFlowline& macro) override;

 private:
  bve::ComponentTree* m_tree;
};

}  // namespace bvsim
