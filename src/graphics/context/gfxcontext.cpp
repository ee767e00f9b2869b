/*
 * Puts the immediate context on the heap; the null test must run first, since strcmp cannot take
 * null.
 */
#include "graphics/context/gfxcontext.h"

#include <cstring>

#include "graphics/context/immediate.h"

GfxContext::~GfxContext() = default;

GfxContextImmediate* GfxContext::Create(const char* renderer) {
  const bool hardware = renderer != nullptr && std::strcmp(renderer, "glhw") == 0;
  return new GfxContextImmediate(hardware);
}
