/*
 * Gives a window a GL context and an off-screen frame target, and hands finished frames to the
 * window's host. Create makes only the context and notes the wanted size; MakeCurrent builds or
 * resizes the target, since that needs the context current. SwapBuffers and Destroy may be called
 * while another context is current, so they switch for a block and switch back. The GL version is
 * parsed once and shared by all threads through an atomic.
 */
#include "graphics/context/surface.h"

#include <atomic>

#include "graphics/context/gfxcontext.h"
#include "platform/gl/glapi.h"

namespace {

// Samples a pixel of a multisampled frame target.
constexpr int kMultisamples = 4;

// Makes a context current on the calling thread for a block and then
// restores the one that was current before (or none).
class CurrentForBlock {
 public:
  explicit CurrentForBlock(bvgl::GlContext* context) : previous_(bvgl::GlContext::Current()) {
    if (previous_ == context) {
      current_ = true;
      return;
    }
    // A failed switch leaves `switched_` false, so the destructor then touches nothing.
    current_ = context->MakeCurrent();
    switched_ = current_;
  }
  ~CurrentForBlock() {
    if (!switched_) return;
    // If the earlier context cannot be made current again, none is left current rather than this
    // block's one. `previous_` is not owned and has to outlive the block.
    if (previous_ == nullptr || !previous_->MakeCurrent()) bvgl::GlContext::ReleaseCurrent();
  }
  CurrentForBlock(const CurrentForBlock&) = delete;
  CurrentForBlock& operator=(const CurrentForBlock&) = delete;

  bool current() const { return current_; }

 private:
  bvgl::GlContext* previous_;
  bool current_ = false;
  bool switched_ = false;
};

// -1 means not read yet; 0 is a possible parsed result, so it cannot serve as the mark.
std::atomic<int> g_glVersion{-1};

// Digits beyond this size of a version part are not taken.
constexpr int kVersionLimit = 100000;

}  // namespace

// The qualified name calls this class's Destroy without virtual dispatch, as the derived part is
// already gone by now.
GfxTargetWindow::~GfxTargetWindow() { GfxTargetWindow::Destroy(); }

bool GfxTargetWindow::SelectPixelFormat() {
  // A format already set is kept. Otherwise the search may clear bits in pixelFlags, and a later
  // search then starts from the reduced request.
  if (pixelFormat != 0) return true;
  GfxPixelFormatDetails chosen;
  if (!ChooseBestPixelFormat(bvgl::DescribePixelFormats(deviceKind), pixelFlags, chosen)) return false;
  pixelFormat = chosen.index;
  pixelFormatDescriptor = chosen.descriptor;
  return true;
}

bool GfxTargetWindow::Create(bvgl::SurfaceHost* surfaceHost, int width, int height, bool useMultisample) {
  if (glContext != nullptr) return true;
  host = surfaceHost;
  if (host == nullptr) return false;
  // The hardware kind chooses through its ChoosePixelFormat; the software
  // kind's answers true and chooses here.
  auto choose = [&] { return ChoosePixelFormat(width, height, useMultisample) && SelectPixelFormat(); };
  if (choose()) glContext = bvgl::GlContext::Create(deviceKind, pixelFormat);
  if (glContext == nullptr) {
    // Clearing the index makes SelectPixelFormat search again; otherwise the second attempt would
    // reuse the format of the first.
    pixelFormat = 0;
    if (choose()) glContext = bvgl::GlContext::Create(deviceKind, pixelFormat);
  }
  if (glContext == nullptr) return false;
  targetWidth = width;
  targetHeight = height;
  targetSamples = useMultisample && canMultisample ? kMultisamples : 0;
  return true;
}

// Needs the context current. Without a usable wanted size it keeps the target there is, and
// reports whether there is one.
bool GfxTargetWindow::UpdateTarget() {
  if (targetWidth <= 0 || targetHeight <= 0) return target.IsCreated();
  if (target.IsCreated() && target.width() == targetWidth && target.height() == targetHeight) return true;
  const bool made = target.Create(targetWidth, targetHeight, targetSamples);
  // A rebuilt target may have another framebuffer name, so the context has to be told which one
  // now stands for the window.
  glContext->SetWindowFramebuffer(target.framebuffer());
  return made;
}

void GfxTargetWindow::Resize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  targetWidth = width;
  targetHeight = height;
  // When the context is not current here, only the size is noted and the next MakeCurrent applies
  // it.
  if (glContext != nullptr && bvgl::GlContext::Current() == glContext.get()) UpdateTarget();
}

bool GfxTargetWindow::MakeCurrent(GfxContext* context) {
  if (glContext == nullptr || !glContext->MakeCurrent()) return false;
  if (!UpdateTarget()) {
    // A context without a target is not left current, so a false result means that the surface
    // cannot be drawn to.
    bvgl::GlContext::ReleaseCurrent();
    return false;
  }
  if (context != nullptr) context->LoadExtensions();
  return true;
}

void GfxTargetWindow::ReleaseCurrent() { bvgl::GlContext::ReleaseCurrent(); }

void GfxTargetWindow::SwapBuffers() {
  if (glContext == nullptr || host == nullptr) return;
  // Reading the target needs its context current; the caller's own context returns when the block
  // ends.
  CurrentForBlock block(glContext.get());
  bvgfx::CImage frame;
  if (!block.current() || !target.ReadPixels(frame)) return;
  host->Present(frame);
}

// Nothing is joined here: the call checks that the two contexts already share objects and
// remembers a yes. After that it answers true without looking at `other`.
bool GfxTargetWindow::ShareLists(GfxWindow* other) {
  if (shared) return true;
  auto* surface = dynamic_cast<GfxTargetWindow*>(other);
  if (surface == nullptr || glContext == nullptr || surface->glContext == nullptr) return false;
  if (!glContext->SharesObjectsWith(*surface->glContext)) return false;
  shared = true;
  return true;
}

// Can be called again without effect on the context. pixelFormat stays set, so a later Create
// tries the same format first.
void GfxTargetWindow::Destroy() {
  if (glContext != nullptr) {
    if (target.IsCreated()) {
      // The target's buffers belong to the kind's shared objects: they are
      // deleted with the context current, not left behind.
      CurrentForBlock block(glContext.get());
      if (block.current()) target.Release();
    }
    // Where that failed (the context is current on another thread), the
    // names go with the context.
    target.Abandon();
    glContext.reset();
  }
  host = nullptr;
}

// Create calls SelectPixelFormat once more after this, which then returns at once because a format
// is set.
bool GfxWindowGL::ChoosePixelFormat(int, int, bool) { return SelectPixelFormat(); }

bool CHiddenWindow::Create(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  SetClientSize(width, height);
  return true;
}

int ParseGLVersion(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  int major = 0, minor = 0;
  for (; *p != '\0' && *p != '.' && *p != ' '; ++p) {
    // The limit is tested before the digit is added, so a part stays at or below 999999 and the
    // result below fits an int.
    if (*p >= '0' && *p <= '9' && major < kVersionLimit) major = major * 10 + (*p - '0');
  }
  while (*p == '.') ++p;
  for (; *p != '\0' && *p != '.' && *p != ' '; ++p) {
    if (*p >= '0' && *p <= '9' && minor < kVersionLimit) minor = minor * 10 + (*p - '0');
  }
  return major * 100 + minor;
}

int GetGLVersion() {
  const int cached = g_glVersion.load();
  if (cached != -1) return cached;
  const auto* text = reinterpret_cast<const char*>(bvgl::Gl().GetString(GL_VERSION));
  // Without a current context nothing is cached, so a later call can still find the version. A
  // text that parses to 0 is cached.
  if (text == nullptr) return 0;
  const int version = ParseGLVersion(text);
  g_glVersion.store(version);
  return version;
}

void ResetGLVersionCache() { g_glVersion.store(-1); }
