// Making and freeing graphics nodes for the manager, where the record type
// (the graphics layer's command record) is known; the component side only
// names it.
#pragma once

#include <cstdint>
#include <memory>

class BvCmpntGfx;
class BvCmpntGfxCmd;
class BvMeshModel;

namespace bvcmp {

BvCmpntGfxCmd* NewGfxCommand(uint8_t kind);
void DeleteGfxCommand(BvCmpntGfxCmd* node);
// Copies the drawing fields of one record into another.
void CopyGfxCommand(BvCmpntGfxCmd* target, const BvCmpntGfxCmd* source);

// Offers a model to the graphics state's model cache, which takes it in
// place of a different model under the same key; answers the model of the
// cache's entry (null without one) and whether that is the model offered.
BvMeshModel* OfferToModelCache(BvCmpntGfx& gfx, std::unique_ptr<BvMeshModel>& model, bool& taken);

}  // namespace bvcmp
