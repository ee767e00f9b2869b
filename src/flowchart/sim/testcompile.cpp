/*
 * Compiles the macro on an engine that lives for one call, with the component tree held, and
 * releases the macro whether or not the compile succeeded.
 */
#include "flowchart/sim/testcompile.h"

#include "expression/machine/components.h"
#include "expression/machine/core.h"
#include "flowchart/sim/execcontext.h"

namespace bvsim {

bool ScratchMacroCompile::TestCompile(PMFlowline& macro) {
  bve::ComponentTree* tree = m_tree ? m_tree : bve::Components();
  BVE_Core engine;
  bve::ComponentTreeHold scope(tree);
  engine.Reset(tree ? tree->Root() : nullptr, true);
  PMExeFlowCompile walk;
  const bool ok = walk.CompileMacro(&engine, &macro) && walk.FailureCount() == 0;
  walk.ReleaseMacro(&engine, &macro);
  return ok;
}

}  // namespace bvsim
