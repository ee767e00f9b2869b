/*
 * Fills the dispatch table from EGL on first use and lets another table take its place at run
 * time. Binding frame buffer 0 is diverted, both in the table and in lookups by name, to the
 * current context's window frame buffer.
 */
#include "platform/gl/glapi.h"

#define EGL_NO_X11
#define MESA_EGL_NO_X11_HEADERS
#include <EGL/egl.h>

#include <atomic>
#include <cstring>

namespace bvgl {
namespace {

using BindFramebufferFn = void (*)(GLenum, GLuint);

// glBindFramebuffer itself; set once while the table loads.
BindFramebufferFn g_bind_framebuffer = nullptr;

// Frame buffer 0 is the current context's window frame buffer.
void BindFramebufferOfWindow(GLenum target, GLuint framebuffer) {
  // Calls the saved pointer, not the table, whose entry is this very function.
  g_bind_framebuffer(target, framebuffer != 0 ? framebuffer : WindowFramebuffer());
}

GlProc LookUp(const char* name) {
  if (std::strcmp(name, "glBindFramebuffer") == 0) {
    return g_bind_framebuffer != nullptr ? reinterpret_cast<GlProc>(&BindFramebufferOfWindow) : nullptr;
  }
  return reinterpret_cast<GlProc>(eglGetProcAddress(name));
}

GlApi LoadTable() {
  GlApi api;
// For Flush this looks up "glFlush" and casts the result to void (*)().
#define BVGL_LOAD(result, name, params, args) \
  api.name = reinterpret_cast<result(*) params>(eglGetProcAddress("gl" #name));
  BVGL_FUNCTIONS(BVGL_LOAD)
#undef BVGL_LOAD
  g_bind_framebuffer = api.BindFramebuffer;
  // The real pointer is saved just above, before being overwritten; otherwise the wrapper would
  // call itself.
  if (api.BindFramebuffer != nullptr) api.BindFramebuffer = &BindFramebufferOfWindow;
  api.GetProcAddress = &LookUp;
  return api;
}

const GlApi& Loaded() {
  // Initialised once, even when several threads make the first call together.
  static const GlApi api = LoadTable();
  return api;
}

// The release store and acquire load let a thread that sees a new table also see the contents
// written before it was installed.
std::atomic<const GlApi*> g_installed{nullptr};

}  // namespace

const GlApi& Gl() {
  const GlApi* installed = g_installed.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : Loaded();
}

void InstallGlApi(const GlApi* api) { g_installed.store(api, std::memory_order_release); }

}  // namespace bvgl
