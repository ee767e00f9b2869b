// Fuzz target: laying out and drawing text in the 3D views, in both modes,
// recorded into a list. The text comes from components and macros and may be
// any bytes.
//
// Input: byte 0 picks the mode (bit 0: cell mode), rasterising (bit 1),
// drawing (bit 2), colours (bit 3) and the scale (bits 4-7); bytes 1 and 2
// are the draw flags; the rest is the text. Every layout consumes the whole
// text, leaves a finite pen and counts no more lines than the text has
// characters and line breaks allow.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "graphics/cmpnt/text3d.h"
#include "graphics/context/gfxcontext.h"
#include "graphics/context/immediate.h"
#include "platform/gl/glapi.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// OpenGL that does nothing: every call answers 0, except that textures get
// names so that glyphs are drawn.
template <class F>
struct NoOpOf;
template <class R, class... A>
struct NoOpOf<R (*)(A...)> {
  static R Call(A...) {
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

bvgl::GlApi MakeNoOpGl() {
  bvgl::GlApi api;
#define FILL(result, name, params, args) api.name = &NoOpOf<decltype(api.name)>::Call;
  BVGL_FUNCTIONS(FILL)
#undef FILL
  api.GetProcAddress = &NoOpOf<decltype(api.GetProcAddress)>::Call;
  api.GenTextures = [](GLsizei n, GLuint* names) {
    static GLuint next = 1;
    for (GLsizei i = 0; i < n; ++i) names[i] = next++;
  };
  return api;
}

struct Session {
  bvgl::GlApi gl = MakeNoOpGl();
  GfxContextImmediate context{false};
  int list = 0;
  BvText3D* fonts = nullptr;
  BvText3D* cells = nullptr;
};

// Made once and kept for the process: the font's pages are rasterised once.
Session& TheSession() {
  static Session* session = [] {
    auto* s = new Session;
    bvgl::InstallGlApi(&s->gl);
    s->list = s->context.GenList();
    s->fonts = new BvText3D(&s->context, "Arial", 120);
    s->cells = new BvText3D(&s->context, nullptr, 0);
    bvgfx::CImage image;
    image.Create(128, -96, 8);
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 128; ++x) *image.GetPixelAddress(x, y) = static_cast<uint8_t>((x ^ y) & 0xFF);
    s->cells->PrepareCells(&image, 8, 12, 16);
    bvgl::InstallGlApi(nullptr);
    return s;
  }();
  return *session;
}

}  // namespace

#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  Session& s = TheSession();
  bvgl::InstallGlApi(&s.gl);
  const uint8_t mode = data[0];
  const uint32_t flags = data[1] | (static_cast<uint32_t>(data[2]) << 8);
  const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  static constexpr double kScales[16] = {1, 0.5, 2, 0.01, 100, 1e-9, 1e9, -1, 0, 3, 0.25, 7, 0.1, 10, 1.5, 64};
  const double scale[2] = {kScales[mode >> 4], kScales[(mode >> 4) ^ 5]};
  const bool rasterise = (mode & 2) != 0, draw = (mode & 4) != 0;
  static constexpr double kText[3] = {1, 0.5, 0}, kBack[3] = {0, 0, 0.25};
  const double* textColour = (mode & 8) != 0 ? kText : nullptr;
  const double* backColour = (mode & 8) != 0 ? kBack : nullptr;

  s.context.NewList(s.list);
  CPoint3D pen(0.25, -0.5, 1);
  int consumed;
  uint32_t lines = 0;
  if ((mode & 1) != 0) {
    consumed = s.cells->Layout(text.data(), static_cast<int>(text.size()), &pen, scale, textColour, backColour,
                               flags, nullptr);
    Check(consumed == static_cast<int>(text.size()));
  } else {
    // Font mode reads up to the first zero byte.
    consumed = s.fonts->LayoutGlyphs(text.c_str(), &pen, &lines, scale, textColour, backColour, flags, rasterise,
                                     draw);
    Check(consumed == static_cast<int>(std::string(text.c_str()).size()));
    Check(lines <= static_cast<uint32_t>(consumed) + 1);
  }
  s.context.EndList();
  Check(std::isfinite(pen.x) && std::isfinite(pen.y) && pen.z == 1);
  bvgl::InstallGlApi(nullptr);
  return 0;
}
