// Making and freeing graphics nodes for the manager, where the record type
// (the graphics layer's command record) is known; the component side only
// names it.
#pragma once

#include <cstdint>

namespace bvcmp {

void* NewGfxCommand(uint8_t kind);
void DeleteGfxCommand(void* node);

}  // namespace bvcmp
