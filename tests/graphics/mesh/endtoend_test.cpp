// Mesh models from their files to pixels and back: the fixtures load, their
// faces record into lists that replay on a 128 x 128 surface of Mesa's
// software renderer, and the lists export, store and load again as the same
// faces.
#include <gtest/gtest.h>

#include <memory>

#include "graphics/context/modelexport.h"
#include "graphics/mesh/complexmodel.h"
#include "graphics/mesh/meshtest.h"
#include "graphics/mesh/solids.h"
#include "uiseam/appmessagebox.h"

namespace {

using meshtest::Fixture;

int Red(uint32_t pixel) { return (pixel >> 16) & 0xFF; }
int Green(uint32_t pixel) { return (pixel >> 8) & 0xFF; }
int Blue(uint32_t pixel) { return pixel & 0xFF; }

class MeshEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl.Open(128, 128));
    builder = std::make_unique<BvSolidBuilder>(*gl.context);
    for (const char* file : {"quad.mesh", "cube.mesh"}) {
      std::string error;
      auto model = meshtest::Load(Fixture(file), &error);
      ASSERT_NE(model, nullptr) << file << ": " << error;
      models.push_back(std::make_unique<BvComplexModel>(std::move(model)));
    }
    // Each model's faces recorded into its list, as the component graphics
    // build them.
    GfxContext& c = *gl.context;
    for (auto& complex : models) {
      complex->list = static_cast<uint32_t>(c.GenList());
      c.NewList(static_cast<int>(complex->list));
      complex->PrepareTextures(c);
      builder->DrawFaces(*complex);
      c.EndList();
    }
    // The scene: the square on the left, the cube on the right. A model's
    // faces take texture 0 as bound when they begin, so the caller unbinds
    // the square's texture first.
    scene = c.GenList();
    c.NewList(scene);
    c.LoadMatrixd(Place(-0.5, 0, 0.4));
    c.CallList(static_cast<int>(models[0]->list));
    c.BindTexture(0);
    c.LoadMatrixd(Place(0.5, 0, 0.3));
    c.CallList(static_cast<int>(models[1]->list));
    c.LoadIdentity();
    c.EndList();
  }
  void TearDown() override {
    models.clear();
    EXPECT_EQ(gl.context ? gl.context->GetError() : 0, 0);
  }

  // Model-view: scale s, then moved to (x, y).
  static CMatrix4D Place(double x, double y, double s) {
    CMatrix4D m;
    m.m[0] = m.m[5] = m.m[10] = s;
    m.m[12] = x;
    m.m[13] = y;
    return m;
  }

  meshtest::GlSurface gl;
  std::unique_ptr<BvSolidBuilder> builder;
  std::vector<std::unique_ptr<BvComplexModel>> models;
  int scene = 0;
};

// The textured square on the left shows its four quadrants, the cube on the
// right its red front face; around them the background.
TEST_F(MeshEndToEnd, ListsReplayIntoPixels) {
  GfxContext& c = *gl.context;
  c.Disable(GL_LIGHTING);
  c.SetClearColorRGB(0, 0, 0);
  c.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  c.Color3d(1, 1, 1);
  c.CallList(scene);
  const bvgfx::CImage frame = gl.Frame();
  ASSERT_EQ(frame.GetWidth(), 128);
  // The square spans x 6..58 and y 38..90 of the frame (top-down): its
  // lower half red and green, its upper half blue and white.
  struct Sample {
    int x, y, red, green, blue;
  };
  const Sample samples[] = {
      {19, 77, 255, 0, 0}, {45, 77, 0, 255, 0}, {19, 51, 0, 0, 255}, {45, 51, 255, 255, 255},
      {96, 64, 255, 0, 0}, {3, 3, 0, 0, 0},     {64, 64, 0, 0, 0},
  };
  for (const Sample& s : samples) {
    const uint32_t p = frame.GetPixel32(s.x, s.y);
    EXPECT_NEAR(Red(p), s.red, 8) << s.x << ", " << s.y;
    EXPECT_NEAR(Green(p), s.green, 8) << s.x << ", " << s.y;
    EXPECT_NEAR(Blue(p), s.blue, 8) << s.x << ", " << s.y;
  }
}

// Exported, written and loaded again: the same faces, vertices doubled
// after the scene's placing, the texture read back as the model's image,
// colours kept.
TEST_F(MeshEndToEnd, ExportedListsLoadAsTheSameFaces) {
  HeadlessMessageBox boxes;
  MessageBoxBackend* previous = SetMessageBoxBackend(&boxes);
  GfxModelExport exporter;
  exporter.Capability(GL_TEXTURE_2D) = 1;
  exporter.Capability(GL_CULL_FACE) = 0;
  gl.context->ExportList(scene, &exporter);
  const std::string text = meshtest::Stored([&](CBvArchive& archive) { exporter.Write(archive); });
  EXPECT_TRUE(boxes.Boxes().empty());
  SetMessageBoxBackend(previous);
  // The elements in their order.
  EXPECT_LT(text.find("<vx"), text.find("<vn"));
  EXPECT_LT(text.find("<vn"), text.find("<uv"));
  EXPECT_LT(text.find("<uv"), text.find("<f "));
  EXPECT_LT(text.find("<f "), text.find("<img"));

  const auto back = meshtest::Load(text);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetSkippedCount(), 0u);
  ASSERT_EQ(back->GetFaceCount(), 7u);
  ASSERT_EQ(back->GetImageCount(), 1u);
  const BvMeshModel& quad = *models[0]->model;
  const BvMeshModel& cube = *models[1]->model;
  const BvMeshImage& image = back->GetImage(1);
  ASSERT_EQ(image.GetWidth(), 4);
  ASSERT_EQ(image.GetHeight(), 4);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(image.GetBits()[i], quad.GetImage(1).GetBits()[i]) << i;

  auto sameCorners = [&](const BvMeshModel& original, const BvMeshFace& was, const BvMeshFace& is) {
    ASSERT_EQ(is.count, was.count);
    const CMatrix4D place = &original == &quad ? Place(-0.5, 0, 0.4) : Place(0.5, 0, 0.3);
    for (uint32_t j = 0; j < was.count; ++j) {
      CPoint3D placed;
      place.TransformPoint(original.GetVertex(was.v[j]), placed);
      const CPoint3D got = back->GetVertex(is.v[j]), want = placed * 2;
      EXPECT_NEAR(got.x, want.x, 1e-12) << j;
      EXPECT_NEAR(got.y, want.y, 1e-12) << j;
      EXPECT_NEAR(got.z, want.z, 1e-12) << j;
      EXPECT_EQ(back->GetNormal(is.n[j]), original.GetNormal(was.n[j])) << j;
    }
  };
  const BvMeshFace& square = back->GetFace(0);
  sameCorners(quad, quad.GetFace(0), square);
  EXPECT_EQ(square.flags, BvMeshFace::kDoubleSided | BvMeshFace::kTextured);
  EXPECT_EQ(square.img, 1u);
  for (uint32_t j = 0; j < 4; ++j)
    EXPECT_EQ(back->GetTexCoord(square.t[j]), quad.GetTexCoord(quad.GetFace(0).t[j]));
  for (uint32_t i = 0; i < 6; ++i) {
    const BvMeshFace& face = back->GetFace(1 + i);
    sameCorners(cube, cube.GetFace(i), face);
    EXPECT_EQ(face.flags, uint32_t{BvMeshFace::kColoured}) << i;
    EXPECT_EQ(face.c[0] & 0xFFFFFF, cube.GetFace(i).c[0]) << i;
  }
}

// A grey texture reads back as opaque grey, an intensity texture as white
// with the intensity as alpha; one image per texture however many batches
// use it.
TEST_F(MeshEndToEnd, ReadBackConvertsGreyTextures) {
  GfxContext& c = *gl.context;
  const uint8_t levels[4] = {10, 20, 30, 40};
  const int grey = c.CreateTexture(false, false), intensity = c.CreateTexture(false, false);
  ASSERT_EQ(c.TexImage2D(grey, 2, 2, levels, GL_LUMINANCE, GL_LUMINANCE8), 0);
  ASSERT_EQ(c.TexImage2D(intensity, 2, 2, levels, GL_LUMINANCE, GL_INTENSITY8), 0);
  const int id = c.GenList();
  c.NewList(id);
  for (int texture : {grey, grey, intensity}) {
    c.BindTexture(texture);
    c.Begin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i) c.Vertex3d(i, 0, 0);
    c.End();
  }
  c.EndList();
  GfxModelExport exporter;
  exporter.Capability(GL_TEXTURE_2D) = 1;
  c.ExportList(id, &exporter);
  const GfxMeshLists& out = exporter.Lists();
  ASSERT_EQ(out.images.size(), 2u);
  ASSERT_EQ(out.faces.size(), 3u);
  EXPECT_EQ(out.faces[0].img, 1u);
  EXPECT_EQ(out.faces[1].img, 1u);
  EXPECT_EQ(out.faces[2].img, 2u);
  EXPECT_EQ(out.images[0].GetBits()[3], 0xFF282828u);
  EXPECT_EQ(out.images[1].GetBits()[3], 0x28FFFFFFu);
  c.DeleteTexture(grey);
  c.DeleteTexture(intensity);
}

}  // namespace
