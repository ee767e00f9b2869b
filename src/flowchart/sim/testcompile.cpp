#include "flowchart/sim/testcompile.h"

#include "expression/machine/core.h"
#include "flowchart/sim/execcontext.h"

namespace bvsim {
namespace {

class TreeLockScope {
 public:
  explicit TreeLockScope(ComponentTreeLock* lock) : m_lock(lock) {
    if (m_lock) m_lock->Lock();
  }
  ~TreeLockScope() {
    if (m_lock) m_lock->Unlock();
  }
  TreeLockScope(const TreeLockScope&) = delete;
  TreeLockScope& operator=(const TreeLockScope&) = delete;

 private:
  ComponentTreeLock* m_lock;
};

}  // namespace

bool ScratchMacroCompile::TestCompile(PMFlowline& macro) {
  BVE_Core engine;
  TreeLockScope scope(m_lock);
  engine.Reset(m_root, true);
  PMExeFlowCompile walk;
  const bool ok = walk.CompileMacro(&engine, &macro) && walk.FailureCount() == 0;
  walk.ReleaseMacro(&engine, &macro);
  return ok;
}

}  // namespace bvsim
