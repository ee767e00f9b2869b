// The OpenGL entry points the program calls, in one dispatch table.
//
// Code above the platform layer calls OpenGL only through `bvgl::Gl()`: the
// table filled through eglGetProcAddress, or a table a test installs in its
// place (the recording shim of tests/support). Every call acts on the GL
// context current on the calling thread (platform/gl/context.h).
//
// Frame buffer 0 is the window's: a drawing surface renders into a frame
// target (platform/gl/frametarget.h) and names it as its context's window
// frame buffer, and the loaded table's BindFramebuffer binds that one when
// it is asked for frame buffer 0, as OpenGL on a window would.
#pragma once

#include "platform/gl/gldefs.h"

namespace bvgl {

// An entry point as eglGetProcAddress gives it; cast to its own type.
using GlProc = void (*)();

// X(result, Name, (parameters), (arguments)): one GL function glName.
#define BVGL_FUNCTIONS(X)                                                                                  \
  X(GLenum, GetError, (), ())                                                                              \
  X(const GLubyte*, GetString, (GLenum name), (name))                                                      \
  X(void, GetIntegerv, (GLenum name, GLint* values), (name, values))                                       \
  X(void, Flush, (), ())                                                                                   \
  X(void, Finish, (), ())                                                                                  \
  X(void, ReadBuffer, (GLenum mode), (mode))                                                               \
  X(void, ReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,        \
                       void* pixels),                                                                      \
    (x, y, width, height, format, type, pixels))                                                           \
  X(void, PixelStorei, (GLenum name, GLint value), (name, value))                                          \
  X(void, GenTextures, (GLsizei n, GLuint * names), (n, names))                                            \
  X(void, DeleteTextures, (GLsizei n, const GLuint* names), (n, names))                                    \
  X(void, BindTexture, (GLenum target, GLuint texture), (target, texture))                                 \
  X(void, TexParameterf, (GLenum target, GLenum name, GLfloat value), (target, name, value))                \
  X(void, TexParameteri, (GLenum target, GLenum name, GLint value), (target, name, value))                 \
  X(void, TexParameterfv, (GLenum target, GLenum name, const GLfloat* values), (target, name, values))     \
  X(void, TexEnvf, (GLenum target, GLenum name, GLfloat value), (target, name, value))                     \
  X(void, TexEnvi, (GLenum target, GLenum name, GLint value), (target, name, value))                       \
  X(void, TexGenfv, (GLenum coord, GLenum name, const GLfloat* values), (coord, name, values))             \
  X(void, TexGeni, (GLenum coord, GLenum name, GLint value), (coord, name, value))                         \
  X(void, TexImage2D, (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,    \
                       GLint border, GLenum format, GLenum type, const void* pixels),                      \
    (target, level, internalFormat, width, height, border, format, type, pixels))                          \
  X(void, CopyTexSubImage2D, (GLenum target, GLint level, GLint xOffset, GLint yOffset, GLint x, GLint y,  \
                              GLsizei width, GLsizei height),                                              \
    (target, level, xOffset, yOffset, x, y, width, height))                                                \
  X(void, StencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask))                           \
  X(void, StencilOp, (GLenum fail, GLenum zFail, GLenum zPass), (fail, zFail, zPass))                      \
  X(void, ColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha),                    \
    (red, green, blue, alpha))                                                                             \
  X(void, DepthMask, (GLboolean write), (write))                                                           \
  X(void, DepthFunc, (GLenum func), (func))                                                                \
  X(void, Viewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))              \
  X(void, PushMatrix, (), ())                                                                              \
  X(void, PopMatrix, (), ())                                                                               \
  X(void, LoadMatrixd, (const GLdouble* m), (m))                                                           \
  X(void, MultMatrixd, (const GLdouble* m), (m))                                                           \
  X(void, LoadIdentity, (), ())                                                                            \
  X(void, MatrixMode, (GLenum mode), (mode))                                                               \
  X(void, ClearColor, (GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha),                       \
    (red, green, blue, alpha))                                                                             \
  X(void, ClearDepth, (GLclampd depth), (depth))                                                           \
  X(void, ClearStencil, (GLint value), (value))                                                            \
  X(void, Clear, (GLbitfield mask), (mask))                                                                \
  X(void, Fogf, (GLenum name, GLfloat value), (name, value))                                               \
  X(void, Fogi, (GLenum name, GLint value), (name, value))                                                 \
  X(void, Fogfv, (GLenum name, const GLfloat* values), (name, values))                                     \
  X(void, Hint, (GLenum target, GLenum mode), (target, mode))                                              \
  X(void, Enable, (GLenum cap), (cap))                                                                     \
  X(void, Disable, (GLenum cap), (cap))                                                                    \
  X(void, FrontFace, (GLenum mode), (mode))                                                                \
  X(void, BlendFunc, (GLenum source, GLenum destination), (source, destination))                           \
  X(void, CullFace, (GLenum mode), (mode))                                                                 \
  X(void, ShadeModel, (GLenum mode), (mode))                                                               \
  X(void, AlphaFunc, (GLenum func, GLclampf ref), (func, ref))                                             \
  X(void, DepthRange, (GLclampd nearValue, GLclampd farValue), (nearValue, farValue))                      \
  X(void, LogicOp, (GLenum op), (op))                                                                      \
  X(void, PolygonMode, (GLenum face, GLenum mode), (face, mode))                                           \
  X(void, LineStipple, (GLint factor, GLushort pattern), (factor, pattern))                                \
  X(void, LineWidth, (GLfloat width), (width))                                                             \
  X(void, PointSize, (GLfloat size), (size))                                                               \
  X(void, Lightfv, (GLenum light, GLenum name, const GLfloat* values), (light, name, values))              \
  X(void, Lightf, (GLenum light, GLenum name, GLfloat value), (light, name, value))                        \
  X(void, LightModeli, (GLenum name, GLint value), (name, value))                                          \
  X(void, Materialfv, (GLenum face, GLenum name, const GLfloat* values), (face, name, values))             \
  X(void, Materialf, (GLenum face, GLenum name, GLfloat value), (face, name, value))                       \
  X(void, ColorMaterial, (GLenum face, GLenum mode), (face, mode))                                         \
  X(void, Color4dv, (const GLdouble* rgba), (rgba))                                                        \
  X(void, EnableClientState, (GLenum array), (array))                                                      \
  X(void, DisableClientState, (GLenum array), (array))                                                     \
  X(void, VertexPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer),                   \
    (size, type, stride, pointer))                                                                         \
  X(void, NormalPointer, (GLenum type, GLsizei stride, const void* pointer), (type, stride, pointer))      \
  X(void, ColorPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer),                    \
    (size, type, stride, pointer))                                                                         \
  X(void, TexCoordPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer),                 \
    (size, type, stride, pointer))                                                                         \
  X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))                     \
  X(void, ActiveTexture, (GLenum unit), (unit))                                                            \
  X(void, GenFramebuffers, (GLsizei n, GLuint * names), (n, names))                                        \
  X(void, DeleteFramebuffers, (GLsizei n, const GLuint* names), (n, names))                                \
  X(void, BindFramebuffer, (GLenum target, GLuint framebuffer), (target, framebuffer))                     \
  X(void, FramebufferTexture2D, (GLenum target, GLenum attachment, GLenum textureTarget, GLuint texture,   \
                                 GLint level),                                                             \
    (target, attachment, textureTarget, texture, level))                                                   \
  X(void, FramebufferRenderbuffer, (GLenum target, GLenum attachment, GLenum renderbufferTarget,           \
                                    GLuint renderbuffer),                                                  \
    (target, attachment, renderbufferTarget, renderbuffer))                                                \
  X(GLenum, CheckFramebufferStatus, (GLenum target), (target))                                             \
  X(void, GenRenderbuffers, (GLsizei n, GLuint * names), (n, names))                                       \
  X(void, DeleteRenderbuffers, (GLsizei n, const GLuint* names), (n, names))                               \
  X(void, BindRenderbuffer, (GLenum target, GLuint renderbuffer), (target, renderbuffer))                  \
  X(void, RenderbufferStorage, (GLenum target, GLenum format, GLsizei width, GLsizei height),              \
    (target, format, width, height))                                                                       \
  X(void, RenderbufferStorageMultisample, (GLenum target, GLsizei samples, GLenum format, GLsizei width,   \
                                           GLsizei height),                                                \
    (target, samples, format, width, height))                                                              \
  X(void, BlitFramebuffer, (GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0,  \
                            GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter),                     \
    (srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter))

// The table: member Name is glName. GetProcAddress looks an entry point up by
// its GL name ("glBindFramebuffer"); null when there is none.
struct GlApi {
// Turns one list entry into one function pointer: Flush becomes void (*Flush)() = nullptr, and
// DepthFunc becomes void (*DepthFunc)(GLenum func) = nullptr. The args column is not used here.
// The null default matters for a table filled by hand: an entry left unset stays null, and calling
// through it is undefined, so such a table must set each function its callers reach.
#define BVGL_MEMBER(result, name, params, args) result(*name) params = nullptr;
  // The members come from the same list that the loader walks, so a function added to
  // BVGL_FUNCTIONS gains both its pointer and its lookup, and the two cannot drift apart. The
  // list's name has no gl prefix because the loader adds it: an entry written as glFlush would be
  // looked up as "glglFlush". Changing the list changes the layout of this struct, so all code
  // that uses the table must be rebuilt together.
  BVGL_FUNCTIONS(BVGL_MEMBER)
#undef BVGL_MEMBER
  GlProc (*GetProcAddress)(const char* name) = nullptr;
};

// The table in force: the one installed by `InstallGlApi`, else the one
// loaded through eglGetProcAddress (loaded at the first call).
const GlApi& Gl();

// Puts `api` in force for every thread until it is replaced; null restores
// the loaded table. The table must outlive its use.
void InstallGlApi(const GlApi* api);

// The frame buffer that frame buffer 0 stands for on the calling thread: the
// window frame buffer of the context current here, 0 when none.
GLuint WindowFramebuffer();

}  // namespace bvgl
