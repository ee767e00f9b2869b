// A 3D view drawn as the panel draws it, on Mesa's software renderer: a
// 320 x 240 view with its floor, grid and gizmo, a box, a cylinder, a mesh
// model, a text and a drawing area painted by its commands, compared with
// the reference image tests/data/views/scene.png; and a pick ray through a
// shape's window point hitting its box.
//
// BELVOR_UPDATE_VIEWS=1 writes the reference anew; on a mismatch the frame
// drawn is written next to the build as view_scene_actual.png.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "graphics/cmpnt/cmpntgfx.h"
#include "graphics/cmpnt/text3d.h"
#include "graphics/context/gfxcontext.h"
#include "graphics/context/immediate.h"
#include "graphics/context/surface.h"
#include "graphics/geometry/collisionbox.h"
#include "graphics/mesh/meshtest.h"
#include "graphics/view/decorations.h"
#include "graphics/view/viewcontext.h"
#include "platform/gfx/imageload.h"
#include "support/gfxscene.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

std::string Reference() { return std::string(BELVOR_TEST_DATA_DIR) + "/views/scene.png"; }

// Writes a top-down 32-bit frame as an RGB PNG.
bool WritePng(const bvgfx::CImage& frame, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  const int w = frame.GetWidth(), h = frame.GetHeight();
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t p = frame.GetPixel32(x, y);
      row[3 * x] = static_cast<png_byte>(p >> 16);
      row[3 * x + 1] = static_cast<png_byte>(p >> 8);
      row[3 * x + 2] = static_cast<png_byte>(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

// The scene of one view: its context on a hidden window, the shared state
// and the commands of a few components.
class ViewScene {
 public:
  bool Open() {
    if (!window.Create(kWidth, kHeight)) return false;
    context.reset(GfxContext::Create("glsw"));
    CurrentGfxContext = context.get();
    view = std::make_unique<BvCmpntGfxCtxt>(&window);
    if (!view->MakeCurrent(context.get(), true)) return false;
    gfx.EnsureShapeTables();
    gfx.EnsureFontCache();
    gfx.PrebuildShapes();

    // The camera: above and in front of the origin, in perspective.
    view->SetViewSize(kWidth, kHeight);
    view->current.eye = view->destination.eye = CPoint3D(60, -220, 260);
    view->current.target = view->destination.target = CPoint3D(0, 0, 0);
    view->SetPerspective(1);
    view->UpdateView();

    Place(box, 144, CPoint3D(-60, 20, 15), CPoint3D(40, 30, 30), CPoint4D(0.9, 0.3, 0.2, 1));
    Place(cylinder, 153, CPoint3D(10, 40, 20), CPoint3D(30, 30, 40), CPoint4D(0.2, 0.5, 0.9, 1));
    Place(mesh, 4, CPoint3D(60, -20, 15), CPoint3D(30, 30, 30), CPoint4D(1, 1, 1, 1));
    auto model = meshtest::Load(meshtest::Fixture("cube.mesh"));
    if (model == nullptr) return false;
    mesh.model = gfx.GetComplexModel(model, false);
    Place(text, 64, CPoint3D(-20, -60, 1), CPoint3D(80, 30, 1), CPoint4D(0.1, 0.1, 0.3, 1));
    text.text = "Arial|Pump 1";
    text.align = 5;
    text.vector = CPoint3D(1.0 / 80, 1.0 / 40, 0);
    text.lineColour = CPoint4D(1, 1, 0.6, 1);
    text.fillColour = CPoint4D(0.1, 0.1, 0.3, 1);

    // The drawing area: a rectangle showing a 64 x 64 texture, painted
    // blue with a white diagonal.
    Place(area, 129, CPoint3D(-90, -40, 1), CPoint3D(50, 50, 1), CPoint4D(1, 1, 1, 1));
    area.lineColour = CPoint4D(-1, 0, 0, 1);
    area.AddCmd(&spare, 1)->vector = CPoint3D(64, 64, 0);
    area.SetCurrentColour(30, 60, 200, 255);
    area.AddCmd(&spare, 0);
    area.SetCurrentColour(255, 255, 255, 255);
    BvCmpntGfxCmd* line = area.AddCmd(&spare, 7);
    line->vector = CPoint3D(60, 60, 0);
    line->transform.SetTranslation(CPoint3D(2, 2, 0));
    line->lineWidth = 3;
    area.AddCmd(&spare, 3);
    return true;
  }

  ~ViewScene() {
    mesh.model = nullptr;
    area.Clear();
    gfx.ReleaseGl();
    view.reset();
    if (CurrentGfxContext == context.get()) CurrentGfxContext = nullptr;
    context.reset();
  }

  static void Place(BvCmpntGfxCmd& cmd, uint32_t kind, const CPoint3D& at, const CPoint3D& size,
                    const CPoint4D& fill) {
    cmd.ResetWithTransform(kind, at, size);
    cmd.fillColour = fill;
    cmd.lineColour = CPoint4D(0, 0, 0, 1);
    cmd.lineWidth = 1;
  }

  bvgfx::CImage Draw() {
    view->MakeCurrent(context.get(), false);
    // Drawing areas first: rendering sets its own projection.
    gfx.RenderCmd(&area, true, false);
    GfxClearFrame(200, 210, 220);
    view->ApplyProjection(nullptr);
    view->DrawFloor(CPoint3D(0, 0, 0), CPoint2D(300, 300), 0x00A0B0A0u, true);
    view->DrawGrid(CPoint3D(20, 20, 0), 5, 0x00404040u, 0x00909090u, 0x00606060u, 0.5);
    GfxContext& gc = *CurrentGfxContext;
    gc.Enable(GL_LIGHTING);
    for (BvCmpntGfxCmd* cmd : {&box, &cylinder, &mesh, &text, &area})
      gfx.DrawCmd(nullptr, cmd, nullptr, true);
    gfx.DrawAxesGizmo(*view, nullptr, 0, kHeight - 76, CPoint3D(0.8, 0.8, 0.8));
    view->SwapBuffers();
    return window.LastFrame();
  }

  CHiddenWindow window;
  std::unique_ptr<GfxContextImmediate> context;
  std::unique_ptr<BvCmpntGfxCtxt> view;
  BvCmpntGfx gfx;
  BvCmpntGfxCmd spare, box, cylinder, mesh, text, area;
};

// Channel c (0 blue, 1 green, 2 red) of a 24- or 32-bit bitmap's pixel.
int Channel(const bvgfx::CImage& image, int x, int y, int c) { return image.GetPixelAddress(x, y)[c]; }

TEST(ViewSceneTest, DrawsLikeTheReferenceImage) {
  ViewScene scene;
  ASSERT_TRUE(scene.Open());
  const bvgfx::CImage frame = scene.Draw();
  ASSERT_EQ(frame.GetWidth(), kWidth);
  ASSERT_EQ(frame.GetHeight(), kHeight);

  if (std::getenv("BELVOR_UPDATE_VIEWS") != nullptr) {
    ASSERT_TRUE(WritePng(frame, Reference()));
  }
  const std::string bytes = meshtest::ReadFile(Reference());
  std::string error;
  const bvgfx::CImage reference = bvgfx::LoadImage(bytes.data(), bytes.size(), &error);
  ASSERT_FALSE(reference.IsNull()) << error;
  ASSERT_EQ(reference.GetWidth(), kWidth);
  ASSERT_EQ(reference.GetHeight(), kHeight);

  // Small differences of rasterisation are allowed: a channel may differ
  // by up to 24, and a few pixels (edges) by more.
  int off = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        if (std::abs(Channel(frame, x, y, c) - Channel(reference, x, y, c)) > 24) {
          ++off;
          break;
        }
      }
    }
  }
  if (off > kWidth * kHeight / 200) WritePng(frame, "view_scene_actual.png");
  EXPECT_LE(off, kWidth * kHeight / 200);

  // The drawing area shows its blue paint off its white diagonal.
  CPoint2D at;
  scene.view->WorldToWindow(CPoint3D(-105, -30, 1), at);
  const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
  EXPECT_GT(Channel(frame, x, y, 0), 150);
  EXPECT_LT(Channel(frame, x, y, 2), 80);
}

// The ray through the window point of a shape's centre hits the shape's
// box; one through empty floor misses it.
TEST(ViewSceneTest, PickRayThroughAShapeHitsItsBox) {
  ViewScene scene;
  ASSERT_TRUE(scene.Open());
  const BvCmpntGfxCmd& box = scene.box;
  const CPoint3D centre(box.transform.m[12], box.transform.m[13], box.transform.m[14]);
  const CPoint3D half(box.transform.m[0] / 2, box.transform.m[5] / 2, box.transform.m[10] / 2);
  const BvCollisionBox bounds(centre, half);

  CPoint2D at;
  scene.view->WorldToWindow(centre, at);
  CRay3D ray;
  scene.view->RayFromPoint(at.x, at.y, ray);
  EXPECT_TRUE(ray.IntersectBox(bounds, nullptr, nullptr));

  scene.view->WorldToWindow(CPoint3D(120, 120, 0), at);
  scene.view->RayFromPoint(at.x, at.y, ray);
  EXPECT_FALSE(ray.IntersectBox(bounds, nullptr, nullptr));
}

// A drawing area's frame buffer belongs to the GL context it was made on:
// rendered while another view's context is current, the pass restores the
// area's content and copies it back instead, and keeps what was drawn.
TEST(ViewSceneTest, DrawingAreaRendersOnAnotherContextByRestoring) {
  std::unique_ptr<GfxContextImmediate> context(GfxContext::Create("glsw"));
  CurrentGfxContext = context.get();
  CHiddenWindow windows[2];
  std::unique_ptr<BvCmpntGfxCtxt> views[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(windows[i].Create(48, 48));
    views[i] = std::make_unique<BvCmpntGfxCtxt>(&windows[i]);
  }
  ASSERT_TRUE(views[0]->MakeCurrent(context.get(), true));
  ASSERT_TRUE(views[1]->ShareLists(views[0].get(), false));
  BvCmpntGfx gfx;
  BvCmpntGfxCmd area;
  area.ResetWithTransform(129, CPoint3D(), CPoint3D(2, 2, 1));
  area.fillColour = CPoint4D(1, 1, 1, 1);
  area.lineColour = CPoint4D(-1, 0, 0, 1);
  area.SetCurrentColour(220, 0, 0, 255);
  BvCmpntGfxCmd* create = area.AddCmd(nullptr, 1);
  create->vector = CPoint3D(24, 24, 0);
  create->lineWidth = 1;  // in colour, not grey
  area.SetCurrentColour(255, 255, 255, 255);
  BvCmpntGfxCmd* down = area.AddCmd(nullptr, 7);  // a column at x = 4
  down->transform.SetTranslation(CPoint3D(4.5, 0, 0));
  down->vector = CPoint3D(0, 24, 0);
  gfx.RenderCmd(&area, true, false);
  EXPECT_TRUE(area.texture.FramebufferUsableHere());

  ASSERT_TRUE(views[1]->MakeCurrent(context.get(), true));
  EXPECT_FALSE(area.texture.FramebufferUsableHere());
  BvCmpntGfxCmd* across = area.AddCmd(nullptr, 7);  // a row at y = 16
  across->transform.SetTranslation(CPoint3D(0, 16.5, 0));
  across->vector = CPoint3D(24, 0, 0);
  gfx.RenderCmd(&area, true, false);

  // The area's shape filling the second view shows both lines on red.
  GfxContext& gc = *context;
  gc.Viewport(48, 48);
  gc.MatrixMode(GL_PROJECTION);
  gc.LoadIdentity();
  gc.MatrixMode(GL_MODELVIEW);
  gc.LoadIdentity();
  gc.Disable(GL_LIGHTING);
  gc.Disable(GL_DEPTH_TEST);
  gc.Disable(GL_CULL_FACE);
  gc.Enable(GL_TEXTURE_2D);
  GfxClearFrame(0, 0, 0);
  gfx.DrawCmd(nullptr, &area, nullptr, false);
  views[1]->SwapBuffers();
  const bvgfx::CImage frame = windows[1].LastFrame();
  // Texture pixel (u, v) from the bottom shows at window (2u + 1, 47 - 2v).
  auto red = [&](int u, int v) { return Channel(frame, 2 * u + 1, 47 - (2 * v + 1), 2); };
  auto green = [&](int u, int v) { return Channel(frame, 2 * u + 1, 47 - (2 * v + 1), 1); };
  EXPECT_GT(red(12, 8), 180);  // red background
  EXPECT_LT(green(12, 8), 60);
  EXPECT_GT(green(4, 8), 180);    // the column drawn on the first context
  EXPECT_GT(green(12, 16), 180);  // the row drawn on the second
  area.Clear();
  gfx.ReleaseGl();
  views[1]->ReleaseCurrent();
  views[0].reset();
  views[1].reset();
  CurrentGfxContext = nullptr;
}

// Two threads draw views in turn under one lock, as the panel's views and
// the component manager's graphics task do.
TEST(ViewSceneTest, TwoThreadsDrawViewsInTurnUnderOneLock) {
  std::mutex lock;
  std::unique_ptr<GfxContextImmediate> context(GfxContext::Create("glsw"));
  BvCmpntGfx gfx;
  GfxSceneDouble scene(12);
  CHiddenWindow windows[2];
  std::unique_ptr<BvCmpntGfxCtxt> views[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(windows[i].Create(64, 48));
    views[i] = std::make_unique<BvCmpntGfxCtxt>(&windows[i]);
  }
  {
    std::lock_guard<std::mutex> held(lock);
    CurrentGfxContext = context.get();
    ASSERT_TRUE(views[0]->MakeCurrent(context.get(), true));
    ASSERT_TRUE(views[1]->ShareLists(views[0].get(), false));
    gfx.EnsureShapeTables();
    gfx.PrebuildShapes();
    scene.PrepareCellText(gfx);
    EXPECT_NE(gfx.GetCellText()->pages[0].textures[0], 0u);
    views[0]->ReleaseCurrent();
  }
  auto drawer = [&](int which) {
    for (int frame = 0; frame < 5; ++frame) {
      std::lock_guard<std::mutex> held(lock);
      BvCmpntGfxCtxt& view = *views[which];
      if (!view.MakeCurrent(context.get(), true)) continue;
      GfxClearFrame(0, 0, 0);
      view.ApplyProjection(nullptr);
      scene.Draw(gfx, true);
      view.SwapBuffers();
      view.ReleaseCurrent();
    }
  };
  std::thread a(drawer, 0), b(drawer, 1);
  a.join();
  b.join();
  for (const CHiddenWindow& w : windows) EXPECT_EQ(w.LastFrame().GetWidth(), 64);
  {
    std::lock_guard<std::mutex> held(lock);
    views[0]->MakeCurrent(context.get(), false);
    gfx.ReleaseGl();
    views[0]->ReleaseCurrent();
    views[0].reset();
    views[1].reset();
    CurrentGfxContext = nullptr;
  }
}

}  // namespace
