// The graphics state's model cache for tests that include the component
// headers too, where the graphics layer's record header cannot go (both
// name the graphics record, differently).
#pragma once

#include <cstddef>
#include <memory>

class BvCmpntGfx;
class BvMeshModel;
class GfxContext;

namespace gfxprobe {

// Deletes the state and then the drawing context made for it.
struct GfxDeleter {
  GfxContext* context = nullptr;
  void operator()(BvCmpntGfx* gfx) const;
};
using GfxPtr = std::unique_ptr<BvCmpntGfx, GfxDeleter>;

GfxPtr MakeGfx();
size_t ModelCount(const BvCmpntGfx& gfx);
// True when the cache's entry holds exactly this model.
bool Caches(const BvCmpntGfx& gfx, const BvMeshModel* model);

}  // namespace gfxprobe
