/*
 * Creates, copies and deletes graphics command records and offers mesh models to the model cache,
 * including the full types that its callers only forward-declare.
 */
#include "components/manager/gfxnodes.h"

#include "graphics/cmpnt/cmpntgfx.h"
#include "graphics/cmpnt/gfxcmd.h"
#include "graphics/mesh/complexmodel.h"
#include "graphics/mesh/meshmodel.h"

namespace bvcmp {

BvCmpntGfxCmd* NewGfxCommand(uint8_t kind) {
  auto* node = new BvCmpntGfxCmd;
  node->kind = kind;
  return node;
}

void DeleteGfxCommand(BvCmpntGfxCmd* node) { delete node; }

void CopyGfxCommand(BvCmpntGfxCmd* target, const BvCmpntGfxCmd* source) {
  target->CopyFrom(*source);
}

BvMeshModel* OfferToModelCache(BvCmpntGfx& gfx, std::unique_ptr<BvMeshModel>& model, bool& taken) {
  // Noted before the call, since the cache may move the model out of the unique_ptr.
  const BvMeshModel* offered = model.get();
  BvComplexModel* entry = gfx.GetComplexModel(model, true);
  BvMeshModel* answer = entry ? entry->model.get() : nullptr;
  // Without the null test, a null offer that finds no entry would count as taken.
  taken = answer != nullptr && answer == offered;
  return answer;
}

}  // namespace bvcmp
