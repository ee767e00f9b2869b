// The GL operations of the drawing context, written once: each line below
// is one operation of GfxContext, and every form of it is expanded from that
// line (the interface's declaration, the immediate context drawing it at
// once, a recorded list storing it as its op code and arguments, the replay
// of the op code, the arguments the op list's readers skip). Adding a GL
// operation is adding its line.
//
// GFX_GL_OPERATIONS(X, C), in op-code order (op 1, a batch, comes first;
// contextbase.h):
//
//   X(Op, Operation, Result, (Params), (Args), Merge, RecordIf, Stored, (Replayed), Effect)
//     Op         the op code's name: kOp<Op>
//     Operation  the GfxContext operation
//     Result     void, or bool for an operation that answers whether it acted
//     Params     its parameters, and Args the same names as arguments
//     Merge      Ends: the operation ends batch merging (currentMode -1,
//                also while it is passed on to the list being recorded);
//                Keeps: batches merge across it
//     RecordIf   when a list records it (else it records nothing and
//                answers false); the list answers true when it records
//     Stored     the arguments a list stores, in order, each a field
//                (name, value): value is worked out from the parameters
//                when recording, and name is what replay reads it into
//                  GFX_INT     one of intArgs          GFX_DOUBLE  one of doubleArgs
//                  GFX_VEC4    four of doubleArgs      GFX_COLOUR  one of colours
//                  GFX_MATRIX  one of matrices         GFX_ID      one of ids
//                  GFX_PLANE   one of texGenPlanes
//     Replayed   the arguments the replay passes to the effect, from the
//                fields' names (packed values unpacked)
//     Effect     what the operation does on OpenGL, the same drawn at once
//                and replayed: statements on `gl` (the GL table) and on the
//                context's own state (the shared state block, its entry
//                points), with the helpers E (an enumerant), B (a GLboolean),
//                F (a float), Floats (four floats), Hi and Lo (the halves of
//                a packed value) of contextbase.cpp
//
//   C(Op, (Params), Stored, (Replayed), Effect)
//     an op code that no operation of its own records: the colour given
//     outside a batch (Color4dv, contextbase.h).
//
// A packed value holds two 16-bit halves, Packed(high, low).
#pragma once

// The parameters (or arguments) of a line with one more in front:
// GFX_PREPEND(first, GFX_UNPAREN (a, b)) is (first, a, b), and with () it
// is (first).
#define GFX_UNPAREN(...) __VA_ARGS__
#define GFX_PREPEND(first, ...) (first __VA_OPT__(, ) __VA_ARGS__)

// clang-format off
#define GFX_GL_OPERATIONS(X, C)                                                                              \
  X(Lightfv, Lightfv, void, (int light, int name, const CPoint4D& value), (light, name, value), Keeps, true, \
    GFX_INT(light, light) GFX_INT(name, name) GFX_VEC4(value, value), (light, name, value),                  \
    gl.Lightfv(E(light), E(name), Floats(value).v))                                                          \
  X(Lightf, Lightf, void, (int light, int name, double value), (light, name, value), Keeps, true,            \
    GFX_INT(light, light) GFX_INT(name, name) GFX_DOUBLE(value, value), (light, name, value),                \
    gl.Lightf(E(light), E(name), F(value)))                                                                  \
  X(LightModeli, LightModeli, void, (int name, int value), (name, value), Keeps, true,                       \
    GFX_INT(name, name) GFX_INT(value, value), (name, value),                                                \
    gl.LightModeli(E(name), value))                                                                          \
  X(Materialfv, Materialfv, void, (int face, int name, const CPoint4D& value), (face, name, value), Keeps,   \
    true,                                                                                                    \
    GFX_INT(face, face) GFX_INT(name, name) GFX_VEC4(value, value), (face, name, value),                     \
    gl.Materialfv(E(face), E(name), Floats(value).v))                                                        \
  X(Materialf, Materialf, void, (int face, int name, double value), (face, name, value), Keeps, true,        \
    GFX_INT(face, face) GFX_INT(name, name) GFX_DOUBLE(value, value), (face, name, value),                   \
    gl.Materialf(E(face), E(name), F(value)))                                                                \
  C(Colour, (const CPoint4D& rgba), GFX_COLOUR(rgba, rgba), (rgba),                                          \
    gl.Color4dv(&rgba.x))                                                                                    \
  X(Enable, Enable, void, (int capability), (capability), Ends, true,                                        \
    GFX_INT(capability, capability), (capability),                                                           \
    if (IsCountedCapability(capability)) stateBlock->enableCount[capability] = 1; gl.Enable(E(capability)))  \
  X(Disable, Disable, void, (int capability), (capability), Ends, true,                                      \
    GFX_INT(capability, capability), (capability),                                                           \
    if (IsCountedCapability(capability)) stateBlock->enableCount[capability] = 0; gl.Disable(E(capability))) \
  X(EnableCounted, EnableCounted, void, (int capability), (capability), Ends, true,                          \
    GFX_INT(capability, capability), (capability),                                                           \
    if (!IsCountedCapability(capability) || ++stateBlock->enableCount[capability] == 1)                      \
      gl.Enable(E(capability)))                                                                              \
  X(DisableCounted, DisableCounted, void, (int capability), (capability), Ends, true,                        \
    GFX_INT(capability, capability), (capability),                                                           \
    if (!IsCountedCapability(capability) || --stateBlock->enableCount[capability] == 0)                      \
      gl.Disable(E(capability)))                                                                             \
  X(FrontFace, FrontFace, void, (int mode), (mode), Ends, true,                                              \
    GFX_INT(mode, mode), (mode), gl.FrontFace(E(mode)))                                                      \
  X(BlendFunc, BlendFunc, void, (int source, int destination), (source, destination), Ends, true,            \
    GFX_INT(packed, Packed(source, destination)), (Hi(packed), Lo(packed)),                                  \
    gl.BlendFunc(E(source), E(destination)))                                                                 \
  X(ShadeModel, ShadeModel, void, (int mode), (mode), Ends, true,                                            \
    GFX_INT(mode, mode), (mode), gl.ShadeModel(E(mode)))                                                     \
  X(AlphaFunc, AlphaFunc, void, (double reference), (reference), Ends, true,                                 \
    GFX_DOUBLE(reference, reference), (reference), gl.AlphaFunc(GL_GREATER, F(reference)))                   \
  X(StencilFunc, StencilFunc, void, (int func, int ref, int mask), (func, ref, mask), Keeps, true,           \
    GFX_INT(func, func) GFX_INT(ref, ref) GFX_INT(mask, mask), (func, ref, mask),                            \
    gl.StencilFunc(E(func), ref, static_cast<GLuint>(mask)))                                                 \
  X(StencilOp, StencilOp, void, (int fail, int zFail, int zPass), (fail, zFail, zPass), Keeps, true,         \
    GFX_INT(fail, fail) GFX_INT(zFail, zFail) GFX_INT(zPass, zPass), (fail, zFail, zPass),                   \
    gl.StencilOp(E(fail), E(zFail), E(zPass)))                                                               \
  X(CullFace, CullFace, void, (int mode), (mode), Ends, true,                                                \
    GFX_INT(mode, mode), (mode), gl.CullFace(E(mode)))                                                       \
  X(ColorMask, ColorMask, void, (bool red, bool green, bool blue, bool alpha), (red, green, blue, alpha),    \
    Ends,                                                                                                    \
    true, GFX_INT(bits, (red ? 1 : 0) | (green ? 2 : 0) | (blue ? 4 : 0) | (alpha ? 8 : 0)),                 \
    ((bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0),                                    \
    gl.ColorMask(B(red), B(green), B(blue), B(alpha)))                                                       \
  X(DepthMask, DepthMask, void, (bool write), (write), Ends, true,                                           \
    GFX_INT(write, write ? 1 : 0), (write != 0), gl.DepthMask(B(write)))                                     \
  X(DepthFunc, DepthFunc, void, (int func), (func), Ends, true,                                              \
    GFX_INT(func, func), (func), gl.DepthFunc(E(func)))                                                      \
  X(ClearColour, SetClearColor, void, (const CPoint4D& rgba), (rgba), Ends, true,                            \
    GFX_COLOUR(rgba, rgba), (rgba),                                                                          \
    gl.ClearColor(F(rgba.x), F(rgba.y), F(rgba.z), F(rgba.w)); gl.Fogfv(GL_FOG_COLOR, Floats(rgba).v))       \
  X(Clear, Clear, void, (int mask), (mask), Ends, true,                                                      \
    GFX_INT(mask, mask), (mask), gl.Clear(static_cast<GLbitfield>(mask)))                                    \
  X(SetDepthOffset, SetDepthOffset, void, (double offset), (offset), Ends, true,                             \
    GFX_DOUBLE(offset, offset), (offset), stateBlock->depthOffset = offset; ApplyDepthOffset())              \
  X(AddDepthOffset, AddDepthOffset, void, (double delta), (delta), Ends, true,                               \
    GFX_DOUBLE(delta, delta), (delta), stateBlock->depthOffset += delta; ApplyDepthOffset())                 \
  X(BindTexture, BindTexture, void, (int texture), (texture), Ends, true,                                    \
    GFX_ID(texture, texture), (texture), gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture)))        \
  X(BindFramebuffer, BindFramebuffer, bool, (int framebuffer), (framebuffer), Ends, RecordsFramebuffers(),   \
    GFX_ID(framebuffer, framebuffer), (framebuffer),                                                         \
    if (!extensions->hasFramebuffers.load()) return false;                                                   \
    extensions->pfnBindFramebuffer.load()(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer)); return true)    \
  X(ActiveTexture, ActiveTexture, bool, (int unit), (unit), Ends, true,                                      \
    GFX_INT(unit, unit), (unit),                                                                             \
    if (!extensions->hasActiveTexture.load()) return false;                                                  \
    extensions->pfnActiveTexture.load()(E(unit)); return true)                                               \
  X(TexParameterf, TexParameterf, void, (int name, double value), (name, value), Ends, true,                 \
    GFX_INT(name, name) GFX_DOUBLE(value, value), (name, value),                                             \
    gl.TexParameterf(GL_TEXTURE_2D, E(name), F(value)))                                                      \
  X(TexParameteri, TexParameteri, void, (int name, int value), (name, value), Ends, true,                    \
    GFX_INT(name, name) GFX_INT(value, value), (name, value),                                                \
    gl.TexParameteri(GL_TEXTURE_2D, E(name), value))                                                         \
  X(TexEnvf, TexEnvf, void, (int name, double value), (name, value), Ends, true,                             \
    GFX_INT(name, name) GFX_DOUBLE(value, value), (name, value),                                             \
    gl.TexEnvf(GL_TEXTURE_ENV, E(name), F(value)))                                                           \
  X(TexEnvi, TexEnvi, void, (int name, int value), (name, value), Ends, true,                                \
    GFX_INT(name, name) GFX_INT(value, value), (name, value),                                                \
    gl.TexEnvi(GL_TEXTURE_ENV, E(name), value))                                                              \
  X(TexGenfv, TexGenfv, void, (int coord, int name, const CPoint4D& plane), (coord, name, plane), Ends,      \
    true,                                                                                                    \
    GFX_INT(coord, coord) GFX_INT(name, name) GFX_PLANE(plane, plane), (coord, name, plane),                 \
    gl.TexGenfv(E(coord), E(name), Floats(plane).v))                                                         \
  X(TexGeni, TexGeni, void, (int coord, int name, int value), (coord, name, value), Ends, true,              \
    GFX_INT(coord, coord) GFX_INT(name, name) GFX_INT(value, value), (coord, name, value),                   \
    gl.TexGeni(E(coord), E(name), value))                                                                    \
  X(PolygonMode, PolygonMode, void, (int mode), (mode), Ends, true,                                          \
    GFX_INT(mode, mode), (mode), gl.PolygonMode(GL_FRONT, E(mode)); gl.PolygonMode(GL_BACK, E(mode)))        \
  X(LogicOp, LogicOp, void, (int op), (op), Ends, true,                                                      \
    GFX_INT(op, op), (op), gl.LogicOp(E(op)))                                                                \
  X(PointSize, PointSize, void, (double size), (size), Ends, true,                                           \
    GFX_DOUBLE(size, size), (size), gl.PointSize(F(size)))                                                   \
  X(LineWidth, LineWidth, void, (double width), (width), Ends, true,                                         \
    GFX_DOUBLE(width, width), (width), gl.LineWidth(F(width)))                                               \
  X(LineStipple, LineStipple, void, (int factor, int pattern), (factor, pattern), Ends, true,                \
    GFX_INT(packed, Packed(pattern, factor)), (Lo(packed), Hi(packed)),                                      \
    gl.LineStipple(factor & 0xFFFF, static_cast<GLushort>(pattern)))                                         \
  X(Viewport, Viewport, void, (int width, int height), (width, height), Ends, true,                          \
    GFX_INT(packed, Packed(height, width)), (Lo(packed), Hi(packed)),                                        \
    gl.Viewport(0, 0, width, height))                                                                        \
  X(PushMatrix, PushMatrix, void, (), (), Ends, true, , (), gl.PushMatrix())                                 \
  X(PopMatrix, PopMatrix, void, (), (), Ends, true, , (), gl.PopMatrix())                                    \
  X(LoadMatrix, LoadMatrixd, void, (const CMatrix4D& m), (m), Ends, true,                                    \
    GFX_MATRIX(m, m), (m), gl.LoadMatrixd(m.m))                                                              \
  X(MultMatrix, MultMatrixd, void, (const CMatrix4D& m), (m), Ends, true,                                    \
    GFX_MATRIX(m, m), (m), gl.MultMatrixd(m.m))                                                              \
  X(LoadIdentity, LoadIdentity, void, (), (), Ends, true, , (), gl.LoadIdentity())                           \
  X(MatrixMode, MatrixMode, void, (int mode), (mode), Ends, true,                                            \
    GFX_INT(mode, mode), (mode), gl.MatrixMode(E(mode)))                                                     \
  X(CallList, CallList, void, (int id), (id), Ends, id != 0,                                                 \
    GFX_ID(id, id), (id), ReplayList(id))
// clang-format on
