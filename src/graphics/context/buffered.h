// A recorded list: the program's own display list, made by an immediate
// context (GenList), filled while it is the recording target (NewList to
// EndList) and replayed on OpenGL (ReplayList, CallList) or exported as mesh
// data (ExportList) as often as needed; neither changes it.
//
// Its parent is the context that made it: it shares the parent's state block
// (so a replay changes the immediate context's enable counts and depth
// offset as the immediate context's own calls would), takes the parent's
// frame-buffer and multi-texture entry points (when it is made, or when it
// first needs them if the parent had not loaded them yet), and passes
// list management to the parent, so its own list map stays empty and it
// never records into another list.
//
// Each operation appends its op code (contextbase.h) and its arguments, as
// its line of glops.h says; nothing reaches OpenGL, and enable counts and
// the depth offset change only at replay. SetClearColorRGB records the
// clear colour of SetClearColor (each value as a float / 255, alpha 1).
// Every operation but the stencil, light and material ones ends batch
// merging. BindFramebuffer records nothing and answers false without frame
// buffers; ActiveTexture always records and answers true; CallList(0)
// records nothing. A list that calls itself, directly or through others,
// replays and exports kMaxListNesting levels deep.
#pragma once

#include "graphics/context/contextbase.h"

class GfxContextBuffered : public GfxContextBase {
 public:
  GfxContextBuffered(GfxContext* parent, bool hardware) : GfxContextBase(parent, hardware) {}

#define GFX_OVERRIDE_OP(Op, Operation, Result, Params, ...) Result Operation Params override;
#define GFX_OVERRIDE_CODE(...)
  GFX_GL_OPERATIONS(GFX_OVERRIDE_OP, GFX_OVERRIDE_CODE)
#undef GFX_OVERRIDE_OP
#undef GFX_OVERRIDE_CODE

  GfxContextBuffered* CreateBuffered() override;
};
