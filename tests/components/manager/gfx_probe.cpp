/*
 * Reaches into the graphics state's model cache on behalf of tests that cannot include its header
 * themselves.
 */
#include "gfx_probe.h"

#include "graphics/cmpnt/cmpntgfx.h"
#include "graphics/context/immediate.h"
#include "graphics/mesh/complexmodel.h"

namespace gfxprobe {

void GfxDeleter::operator()(BvCmpntGfx* gfx) const {
  // The state was built on a reference to the context, so it must go first.
  delete gfx;
  delete context;
}

GfxPtr MakeGfx() {
  GfxContext* context = GfxContext::Create(nullptr);
  return GfxPtr(new BvCmpntGfx(*context), GfxDeleter{context});
}

size_t ModelCount(const BvCmpntGfx& gfx) { return gfx.ModelCount(); }

bool Caches(const BvCmpntGfx& gfx, const BvMeshModel* model) {
  const BvComplexModel* entry = gfx.FindComplexModelByMesh(model);
  return entry && entry->model.get() == model;
}

}  // namespace gfxprobe
