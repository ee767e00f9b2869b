// The GL operations of glops.h: the op codes they are numbered with, and
// each operation drawn at once doing on OpenGL what its recorded form does
// when replayed, with the arguments its readers expect.
#include "graphics/context/glops.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "graphics/context/inspect.h"
#include "support/glrecorder.h"

namespace {

using Lines = std::vector<std::string>;

// The op codes as recorded lists have always numbered them.
TEST(GlOperations, OpCodesKeepTheirNumbers) {
  using B = GfxContextBase;
  const std::vector<std::pair<int32_t, int>> codes = {
      {B::kOpBatch, 1},           {B::kOpLightfv, 2},        {B::kOpLightf, 3},
      {B::kOpLightModeli, 4},     {B::kOpMaterialfv, 5},     {B::kOpMaterialf, 6},
      {B::kOpColour, 7},          {B::kOpEnable, 8},         {B::kOpDisable, 9},
      {B::kOpEnableCounted, 10},  {B::kOpDisableCounted, 11}, {B::kOpFrontFace, 12},
      {B::kOpBlendFunc, 13},      {B::kOpShadeModel, 14},    {B::kOpAlphaFunc, 15},
      {B::kOpStencilFunc, 16},    {B::kOpStencilOp, 17},     {B::kOpCullFace, 18},
      {B::kOpColorMask, 19},      {B::kOpDepthMask, 20},     {B::kOpDepthFunc, 21},
      {B::kOpClearColour, 22},    {B::kOpClear, 23},         {B::kOpSetDepthOffset, 24},
      {B::kOpAddDepthOffset, 25}, {B::kOpBindTexture, 26},   {B::kOpBindFramebuffer, 27},
      {B::kOpActiveTexture, 28},  {B::kOpTexParameterf, 29}, {B::kOpTexParameteri, 30},
      {B::kOpTexEnvf, 31},        {B::kOpTexEnvi, 32},       {B::kOpTexGenfv, 33},
      {B::kOpTexGeni, 34},        {B::kOpPolygonMode, 35},   {B::kOpLogicOp, 36},
      {B::kOpPointSize, 37},      {B::kOpLineWidth, 38},     {B::kOpLineStipple, 39},
      {B::kOpViewport, 40},       {B::kOpPushMatrix, 41},    {B::kOpPopMatrix, 42},
      {B::kOpLoadMatrix, 43},     {B::kOpMultMatrix, 44},    {B::kOpLoadIdentity, 45},
      {B::kOpMatrixMode, 46},     {B::kOpCallList, 47},      {B::kOpCount, 48},
  };
  for (const auto& [code, number] : codes) EXPECT_EQ(code, number);
}

// Arguments of the right type for an operation's parameters, different for
// each parameter.
template <typename T>
T Sample(int i) {
  if constexpr (std::is_same_v<T, bool>) {
    return i % 2 == 0;
  } else if constexpr (std::is_same_v<T, int>) {
    return 0x0B50 + i;
  } else if constexpr (std::is_same_v<T, double>) {
    return 0.5 + i;
  } else if constexpr (std::is_same_v<T, CPoint4D>) {
    return CPoint4D(0.5, 0.25 * i, 1, 0.125);
  } else {
    static_assert(std::is_same_v<T, CMatrix4D>);
    CMatrix4D m;
    for (int k = 0; k < 16; ++k) m.m[k] = k + i;
    return m;
  }
}

template <typename Result, typename... Params, size_t... I>
void CallWithSamples(GfxContext& context, Result (GfxContext::*operation)(Params...), std::index_sequence<I...>) {
  (context.*operation)(Sample<std::decay_t<Params>>(static_cast<int>(I))...);
}

template <typename Result, typename... Params>
void CallWithSamples(GfxContext& context, Result (GfxContext::*operation)(Params...)) {
  CallWithSamples(context, operation, std::index_sequence_for<Params...>{});
}

// A context whose frame-buffer and multi-texture entry points are loaded.
struct Loaded : InspectImmediate {
  Loaded() { LoadExtensions(); }
};

class GlOperationsTest : public testing::Test {
 protected:
  // The GL calls of an operation drawn at once on a fresh context.
  template <typename Operation>
  Lines DrawnAtOnce(Operation operation) {
    Loaded context;
    gl.Take();
    CallWithSamples(context, operation);
    return gl.Take();
  }

  // The GL calls of an operation recorded into a list of a fresh context and
  // replayed, without those that switch the client arrays around a replay;
  // `code` is the one op the list must hold, with exactly the arguments the
  // readers of the op list skip for it.
  template <typename Operation>
  Lines Replayed(Operation operation, int32_t code) {
    Loaded context;
    const int id = context.GenList();
    context.NewList(id);
    gl.Take();
    CallWithSamples(context, operation);
    context.EndList();
    EXPECT_TRUE(gl.Take().empty()) << code;
    InspectList& list = *context.List(id);
    EXPECT_EQ(list.ops, std::vector<int32_t>{code});
    InspectList::ReadPositions at;
    InspectList::SkipArguments(code, at);
    EXPECT_EQ(at.ints, list.intArgs.size()) << code;
    EXPECT_EQ(at.doubles, list.doubleArgs.size()) << code;
    EXPECT_EQ(at.colour, list.colours.size()) << code;
    EXPECT_EQ(at.ids, list.ids.size()) << code;
    EXPECT_EQ(at.matrices, list.matrices.size()) << code;
    EXPECT_EQ(at.planes, list.texGenPlanes.size()) << code;
    context.ReplayList(id);
    Lines lines = gl.Take();
    if (lines.size() < 6) {
      ADD_FAILURE() << code;
      return lines;
    }
    return Lines(lines.begin() + 4, lines.end() - 2);
  }

  GlRecorder gl;
};

// Every operation of the list but CallList (whose replay turns the client
// arrays back on after the call) does the same on OpenGL at once and
// replayed.
TEST_F(GlOperationsTest, EachOperationReplaysAsItIsDrawnAtOnce) {
  int checked = 0;
#define GFX_CHECK_OP(Op, Operation, ...)                                                          \
  if (GfxContextBase::kOp##Op != GfxContextBase::kOpCallList) {                                   \
    const Lines now = DrawnAtOnce(&GfxContext::Operation);                                        \
    /* A counted disable from a count of 0 makes no call, either way. */                          \
    EXPECT_EQ(now.empty(), GfxContextBase::kOp##Op == GfxContextBase::kOpDisableCounted) << #Operation; \
    EXPECT_EQ(Replayed(&GfxContext::Operation, GfxContextBase::kOp##Op), now) << #Operation;      \
    ++checked;                                                                                    \
  }
#define GFX_CHECK_CODE(...)
  GFX_GL_OPERATIONS(GFX_CHECK_OP, GFX_CHECK_CODE)
#undef GFX_CHECK_OP
#undef GFX_CHECK_CODE
  // Every op code but the batch, the colour outside a batch and CallList.
  EXPECT_EQ(checked, GfxContextBase::kOpCount - 4);
}

}  // namespace
