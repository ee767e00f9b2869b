/*
 * Records GL operations for later replay instead of carrying them out. One macro, expanded over
 * the operation table, defines a method for each operation that appends its op code to ops and its
 * arguments to the arrays of their types. Replay reads those arrays in the same order, so the
 * stored fields of the table fix the layout for both.
 */
#include "graphics/context/buffered.h"

namespace {

// Two 16-bit halves in one stored value.
int32_t Packed(int high, int low) {
  // The low half is masked so that a negative value cannot spill into the high one: 3 and -1 give
  // 0x0003FFFF.
  return static_cast<int32_t>((static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFF));
}

}  // namespace

// The GL operations (glops.h), recorded: the op code, then the stored
// arguments in their order.
// clang-format off
#define GFX_INT(name, value) a.intArgs.push_back(static_cast<int32_t>(value));
#define GFX_DOUBLE(name, value) a.doubleArgs.push_back(value);
#define GFX_VEC4(name, value) \
  a.doubleArgs.insert(a.doubleArgs.end(), {(value).x, (value).y, (value).z, (value).w});
#define GFX_COLOUR(name, value) a.colours.push_back(value);
#define GFX_MATRIX(name, value) a.matrices.push_back(value);
#define GFX_ID(name, value) a.ids.push_back(static_cast<int32_t>(value));
#define GFX_PLANE(name, value) a.texGenPlanes.push_back(value);
#define GFX_MERGE_Ends currentMode = -1;
#define GFX_MERGE_Keeps
// Merging ends before RecordIf is tested, so a refused operation still separates batches although
// it stores nothing.
#define GFX_RECORD_OP(Op, Operation, Result, Params, Args, Merge, RecordIf, Stored, ...) \
  Result GfxContextBuffered::Operation Params {                                          \
    GFX_MERGE_##Merge                                                                    \
    if (!(RecordIf)) return static_cast<Result>(false);                                 \
    Arrays& a = Open();                                                                  \
    a.ops.push_back(kOp##Op);                                                            \
    Stored                                                                               \
    return static_cast<Result>(true);                                                    \
  }
// Entries that have only an op code define no method here.
#define GFX_RECORD_CODE(...)
GFX_GL_OPERATIONS(GFX_RECORD_OP, GFX_RECORD_CODE)
#undef GFX_RECORD_OP
#undef GFX_RECORD_CODE
#undef GFX_MERGE_Ends
#undef GFX_MERGE_Keeps
#undef GFX_INT
#undef GFX_DOUBLE
#undef GFX_VEC4
#undef GFX_COLOUR
#undef GFX_MATRIX
#undef GFX_ID
#undef GFX_PLANE
// clang-format on

GfxContextBuffered* GfxContextBuffered::CreateBuffered() { return new GfxContextBuffered(this, hardware); }
