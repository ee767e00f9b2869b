// The drawing context that reaches the screen: each operation becomes the
// OpenGL 1.x call on the GL context current on the calling thread, unless a
// list is being recorded, in which case the operation goes to that list.
//
// It owns the state block that it shares with its lists (the depth offset
// and the enable counts) and creates the lists, which live in its list map.
//
// Every state operation except the stencil, light and material ones sets
// `currentMode` to -1 first (also while recording). Counted enables switch a
// capability on and off in nested pairs: only a count's change from 0 to 1
// and from 1 to 0 reaches OpenGL; the counts are signed and unbounded, and
// Enable and Disable overwrite them with 1 and 0. A capability outside the
// table of counts changes no count, and its GL call always goes out. Depth
// layering moves the near end of the depth range to offset / 8192. The clear
// colour is the fog colour too, so fog fades to the background.
//
// Each batch is drawn at End with one glDrawArrays from the context's own
// arrays and then taken back off them, so the arrays keep their storage and
// never hold more than the largest batch.
#pragma once

#include <memory>

#include "graphics/context/contextbase.h"

class GfxContextImmediate : public GfxContextBase {
 public:
  explicit GfxContextImmediate(bool hardware);
  ~GfxContextImmediate() override;

#define GFX_OVERRIDE_OP(Op, Operation, Result, Params, ...) Result Operation Params override;
#define GFX_OVERRIDE_CODE(...)
  GFX_GL_OPERATIONS(GFX_OVERRIDE_OP, GFX_OVERRIDE_CODE)
#undef GFX_OVERRIDE_OP
#undef GFX_OVERRIDE_CODE

  void DrawArrays(int mode, const CPoint3D* vertices, const CPoint4D* colours, const CPoint3D* normals,
                  int count) override;
  void Begin(int mode) override;
  void End() override;
  void Color4dv(const CPoint4D& rgba) override;

  GfxContextBuffered* CreateBuffered() override;

 private:
  // The shared state block; on the heap for its 65536 counts.
  std::unique_ptr<GfxSharedState> state;
};
