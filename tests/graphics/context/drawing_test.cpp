// Drawing through the immediate context on surfaces of both kinds, read back
// as images (Mesa's software renderer, no display).
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>

#include "graphics/context/gfxcontext.h"
#include "graphics/context/immediate.h"
#include "graphics/context/surface.h"
#include "platform/gl/glapi.h"

namespace {

int Red(uint32_t pixel) { return (pixel >> 16) & 0xFF; }
int Green(uint32_t pixel) { return (pixel >> 8) & 0xFF; }
int Blue(uint32_t pixel) { return pixel & 0xFF; }

// A quad from (x0, y0) to (x1, y1) at depth z, texture coordinates from t0
// to t1 on both axes, counter-clockwise as seen.
void Quad(GfxContext& c, double x0, double y0, double x1, double y1, double z, double t0 = 0, double t1 = 1) {
  c.Begin(GL_QUADS);
  c.TexCoord2d(t0, t0);
  c.Vertex3d(x0, y0, z);
  c.TexCoord2d(t1, t0);
  c.Vertex3d(x1, y0, z);
  c.TexCoord2d(t1, t1);
  c.Vertex3d(x1, y1, z);
  c.TexCoord2d(t0, t1);
  c.Vertex3d(x0, y1, z);
  c.End();
}

// A 64 x 64 off-screen window with a surface of the renderer's kind, current,
// and the drawing state set up.
class SurfaceFixture : public testing::Test {
 protected:
  void Open(const char* renderer, bool multisample) {
    ASSERT_TRUE(window.Create(64, 64));
    context.reset(GfxContext::Create(renderer));
    surface.reset(context->CreateGfxWindow());
    ASSERT_TRUE(surface->Create(&window, 64, 64, multisample));
    ASSERT_TRUE(surface->MakeCurrent(context.get()));
    context->InitState(1000);
    context->SetClearColorRGB(0, 0, 0);
    context->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  void TearDown() override {
    if (context != nullptr) {
      EXPECT_EQ(context->GetError(), 0);
    }
    if (surface != nullptr) surface->ReleaseCurrent();
    surface.reset();
    context.reset();
  }

  bvgfx::CImage Frame() {
    surface->SwapBuffers();
    return window.LastFrame();
  }

  CHiddenWindow window;
  std::unique_ptr<GfxContextImmediate> context;
  std::unique_ptr<GfxWindow> surface;
};

class DrawingTest : public SurfaceFixture, public testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(GetParam(), false)); }
};

TEST_P(DrawingTest, RedTriangleInTheHiddenWindow) {
  context->SetClearColorRGB(0, 0, 64);
  context->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  context->Color3d(1, 0, 0);
  context->Begin(GL_TRIANGLES);
  context->Vertex3d(-0.5, -0.5, 0);
  context->Vertex3d(0.5, -0.5, 0);
  context->Vertex3d(0, 0.5, 0);
  context->End();
  const bvgfx::CImage frame = Frame();
  ASSERT_EQ(frame.GetWidth(), 64);
  ASSERT_EQ(frame.GetHeight(), 64);
  EXPECT_EQ(window.PresentCount(), 1);
  // Lit from the front: full red, with the white of the lights' specular
  // part in green and blue.
  const uint32_t inside = frame.GetPixel32(32, 36);
  EXPECT_EQ(Red(inside), 255);
  EXPECT_LT(Green(inside), 200);
  EXPECT_EQ(Green(inside), Blue(inside));
  // The background, and the tip at the top (the image is top-down).
  EXPECT_EQ(frame.GetPixel32(2, 2), 0xFF000040u);
  EXPECT_EQ(frame.GetPixel32(32, 12), 0xFF000040u);
  EXPECT_EQ(Red(frame.GetPixel32(32, 20)), 255);
}

// A positive depth offset pushes what is drawn towards the far plane, so
// later drawing with a smaller offset stays in front even a little behind.
TEST_P(DrawingTest, DepthOffsetsKeepLaterDrawingInFront) {
  context->Disable(GL_LIGHTING);
  for (double backgroundOffset : {1024.0, 0.0}) {
    context->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    context->SetDepthOffset(backgroundOffset);
    context->Color3d(0, 0, 1);
    Quad(*context, -1, -1, 1, 1, 0);
    context->SetDepthOffset(0);
    context->Color3d(1, 0, 0);
    Quad(*context, -0.5, -0.5, 0.5, 0.5, 0.1);
    const uint32_t centre = Frame().GetPixel32(32, 32);
    if (backgroundOffset > 0) {
      EXPECT_EQ(centre, 0xFFFF0000u);
    } else {
      EXPECT_EQ(centre, 0xFF0000FFu);
    }
  }
}

// Outside the texture, a clamped one blends with its border colour (0.5
// grey); a repeated one does not.
TEST_P(DrawingTest, ClampedTexturesShowTheirBorder) {
  context->Disable(GL_LIGHTING);
  const unsigned char white[2 * 2 * 4] = {255, 255, 255, 255, 255, 255, 255, 255,
                                          255, 255, 255, 255, 255, 255, 255, 255};
  for (bool repeat : {false, true}) {
    const int texture = context->CreateTexture(repeat, true);
    ASSERT_NE(texture, 0);
    ASSERT_EQ(context->TexImage2D(texture, 2, 2, white, GL_RGBA, GL_RGBA8), 0);
    context->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    context->BindTexture(texture);
    context->Color3d(1, 1, 1);
    Quad(*context, -1, -1, 1, 1, 0, -1, 2);
    context->BindTexture(0);
    const bvgfx::CImage frame = Frame();
    EXPECT_EQ(Red(frame.GetPixel32(32, 32)), 255) << repeat;
    const int corner = Red(frame.GetPixel32(0, 0));
    if (repeat) {
      EXPECT_EQ(corner, 255);
    } else {
      // A quarter texel and three quarters border: 0.625.
      EXPECT_NEAR(corner, 159, 8);
    }
    context->DeleteTexture(texture);
  }
}

// A texture is drawn into through its frame buffer; frame buffer 0 is the
// surface again, where the texture is then sampled.
TEST_P(DrawingTest, TextureDrawnThroughItsFramebufferIsSampled) {
  ASSERT_TRUE(context->HasFramebuffers());
  const int texture = context->CreateTexture(false, false);
  ASSERT_EQ(context->TexImage2D(texture, 16, 16, nullptr, GL_RGBA, GL_RGBA8), 0);
  const int framebuffer = context->CreateFramebuffer(texture);
  ASSERT_NE(framebuffer, 0);
  ASSERT_TRUE(context->BindFramebuffer(framebuffer));
  context->Viewport(16, 16);
  context->SetClearColorRGB(0, 255, 0);
  context->Clear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(context->BindFramebuffer(0));
  context->Viewport(64, 64);
  context->SetClearColorRGB(0, 0, 0);
  context->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  context->Disable(GL_LIGHTING);
  context->BindTexture(texture);
  context->Color3d(1, 1, 1);
  Quad(*context, -0.5, -0.5, 0.5, 0.5, 0);
  context->BindTexture(0);
  const bvgfx::CImage frame = Frame();
  EXPECT_EQ(frame.GetPixel32(32, 32), 0xFF00FF00u);
  EXPECT_EQ(frame.GetPixel32(2, 2), 0xFF000000u);
  context->DeleteFramebuffer(framebuffer);
  context->DeleteTexture(texture);
}

// Resizing keeps the context (and so its textures); sizes not above 0 change
// nothing.
TEST_P(DrawingTest, ResizeFollowsTheClientSize) {
  const int texture = context->CreateTexture(true, false);
  surface->Resize(32, 16);
  ASSERT_TRUE(surface->MakeCurrent(context.get()));
  surface->Resize(0, 100);
  surface->Resize(100, -1);
  context->SetClearColorRGB(255, 255, 0);
  context->Clear(GL_COLOR_BUFFER_BIT);
  const bvgfx::CImage frame = Frame();
  EXPECT_EQ(frame.GetWidth(), 32);
  EXPECT_EQ(frame.GetHeight(), 16);
  EXPECT_EQ(frame.GetPixel32(31, 15), 0xFFFFFF00u);
  const unsigned char pixel[4] = {1, 2, 3, 4};
  EXPECT_EQ(context->TexImage2D(texture, 1, 1, pixel, GL_RGBA, GL_RGBA8), 0);
  context->DeleteTexture(texture);
}

TEST_P(DrawingTest, SurfacesOfOneKindShareListsAndTextures) {
  CHiddenWindow other_window;
  ASSERT_TRUE(other_window.Create(8, 8));
  std::unique_ptr<GfxWindow> other(context->CreateGfxWindow());
  EXPECT_FALSE(surface->ShareLists(other.get()));  // not created yet
  ASSERT_TRUE(other->Create(&other_window, 8, 8, false));
  EXPECT_TRUE(other->Create(&other_window, 8, 8, false));  // once only
  EXPECT_TRUE(surface->ShareLists(other.get()));
  EXPECT_TRUE(surface->shared);

  // A texture made on the first surface draws on the second.
  const unsigned char magenta[4] = {255, 0, 255, 255};
  const int texture = context->CreateTexture(true, false);
  ASSERT_EQ(context->TexImage2D(texture, 1, 1, magenta, GL_RGBA, GL_RGBA8), 0);
  bvgl::Gl().Finish();
  ASSERT_TRUE(other->MakeCurrent(context.get()));
  context->InitState(1000);
  context->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  context->Disable(GL_LIGHTING);
  context->BindTexture(texture);
  Quad(*context, -1, -1, 1, 1, 0);
  other->SwapBuffers();
  EXPECT_EQ(other_window.LastFrame().GetPixel32(4, 4), 0xFFFF00FFu);

  // Another kind shares nothing.
  std::unique_ptr<GfxContextImmediate> foreign(GfxContext::Create(context->IsHardware() ? "glsw" : "glhw"));
  std::unique_ptr<GfxWindow> stranger(foreign->CreateGfxWindow());
  ASSERT_TRUE(stranger->Create(&other_window, 8, 8, false));
  EXPECT_FALSE(other->ShareLists(stranger.get()));
  ASSERT_TRUE(surface->MakeCurrent(context.get()));
  context->DeleteTexture(texture);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DrawingTest, testing::Values("glhw", "glsw"),
                         [](const auto& info) { return std::string(info.param) == "glhw" ? "Hardware" : "Software"; });

// Shades of red along the edges of a white triangle on black.
int EdgeShades(const bvgfx::CImage& frame) {
  std::set<int> shades;
  for (int y = 0; y < frame.GetHeight(); ++y) {
    for (int x = 0; x < frame.GetWidth(); ++x) shades.insert(Red(frame.GetPixel32(x, y)));
  }
  return static_cast<int>(shades.size());
}

class MultisampleTest : public SurfaceFixture {
 protected:
  int DrawTriangle(const char* renderer) {
    Open(renderer, true);
    context->Disable(GL_LIGHTING);
    context->Color3d(1, 1, 1);
    context->Begin(GL_TRIANGLES);
    context->Vertex3d(-0.9, -0.9, 0);
    context->Vertex3d(0.9, -0.6, 0);
    context->Vertex3d(0.1, 0.9, 0);
    context->End();
    return EdgeShades(Frame());
  }
};

// The hardware kind renders with 4 samples a pixel when asked; the software
// kind never does.
TEST_F(MultisampleTest, OnlyHardwareSurfacesSmoothEdges) { EXPECT_GT(DrawTriangle("glhw"), 2); }
TEST_F(MultisampleTest, SoftwareSurfacesIgnoreTheRequest) { EXPECT_EQ(DrawTriangle("glsw"), 2); }

// A surface is current on one thread at a time: used on one thread,
// released, then used on another.
TEST(SurfaceThreads, ThreadsTakeTurns) {
  CHiddenWindow window;
  ASSERT_TRUE(window.Create(16, 16));
  std::unique_ptr<GfxContextImmediate> context(GfxContext::Create("glhw"));
  std::unique_ptr<GfxWindow> surface(context->CreateGfxWindow());
  ASSERT_TRUE(surface->Create(&window, 16, 16, false));
  auto clear = [&](unsigned red, unsigned green) {
    bool made = surface->MakeCurrent(context.get());
    if (made) {
      context->SetClearColorRGB(red, green, 0);
      context->Clear(GL_COLOR_BUFFER_BIT);
      surface->SwapBuffers();
      surface->ReleaseCurrent();
    }
    return made;
  };
  bool first = false, second = false;
  std::thread([&] { first = clear(255, 0); }).join();
  ASSERT_TRUE(first);
  EXPECT_EQ(window.LastFrame().GetPixel32(8, 8), 0xFFFF0000u);
  std::thread([&] { second = clear(0, 255); }).join();
  ASSERT_TRUE(second);
  EXPECT_EQ(window.LastFrame().GetPixel32(8, 8), 0xFF00FF00u);
}

// Two threads make their own surfaces of one drawing context current at the
// same time: the entry points and the version load on both at once.
TEST(SurfaceThreads, SurfacesOfOneContextOnTwoThreads) {
  ResetGLVersionCache();
  std::unique_ptr<GfxContextImmediate> context(GfxContext::Create("glsw"));
  CHiddenWindow windows[2];
  std::unique_ptr<GfxWindow> surfaces[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(windows[i].Create(8, 8));
    surfaces[i].reset(context->CreateGfxWindow());
    ASSERT_TRUE(surfaces[i]->Create(&windows[i], 8, 8, false));
  }
  int versions[2] = {};
  bool extensions[2] = {};
  auto run = [&](int i) {
    if (!surfaces[i]->MakeCurrent(context.get())) return;
    versions[i] = GetGLVersion();
    extensions[i] = context->HasFramebuffers();
    bvgl::Gl().ClearColor(0, 0, 1, 1);
    bvgl::Gl().Clear(GL_COLOR_BUFFER_BIT);
    surfaces[i]->SwapBuffers();
    surfaces[i]->ReleaseCurrent();
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(versions[i], 101) << i;
    EXPECT_TRUE(extensions[i]) << i;
    EXPECT_EQ(windows[i].LastFrame().GetPixel32(4, 4), 0xFF0000FFu) << i;
  }
  EXPECT_EQ(versions[0], versions[1]);
  ResetGLVersionCache();
}

}  // namespace
