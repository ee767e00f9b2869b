#include "flowchart/sim/testcompile.h"

#include "expression/machine/core.h"
#include "flowchart/sim/execcontext.h"

namespace bvsim {
namespace {

class TreeLockScope {
 public:
  explicit TreeLockScope(bve::ComponentTree* tree) : m_tree(tree) {
    if (m_tree) m_tree->Lock();
  }
  ~TreeLockScope() {
    if (m_tree) m_tree->Unlock();
  }
  TreeLockScope(const TreeLockScope&) = delete;
  TreeLockScope& operator=(const TreeLockScope&) = delete;

 private:
  bve::ComponentTree* m_tree;
};

}  // namespace

bool ScratchMacroCompile::TestCompile(PMFlowline& macro) {
  bve::ComponentTree* tree = m_tree ? m_tree : bve::Components();
  BVE_Core engine;
  TreeLockScope scope(tree);
  engine.Reset(tree ? tree->Root() : nullptr, true);
  PMExeFlowCompile walk;
  const bool ok = walk.CompileMacro(&engine, &macro) && walk.FailureCount() == 0;
  walk.ReleaseMacro(&engine, &macro);
  return ok;
}

}  // namespace bvsim
