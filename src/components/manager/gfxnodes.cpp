#include "components/manager/gfxnodes.h"

#include "graphics/cmpnt/gfxcmd.h"

namespace bvcmp {

void* NewGfxCommand(uint8_t kind) {
  auto* node = new BvCmpntGfxCmd;
  node->kind = kind;
  return node;
}

void DeleteGfxCommand(void* node) { delete static_cast<BvCmpntGfxCmd*>(node); }

}  // namespace bvcmp
