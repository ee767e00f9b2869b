// Drawing mesh faces through an immediate context on the recording stand-in
// for OpenGL: each face is one batch, drawn at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/context/inspect.h"
#include "graphics/mesh/complexmodel.h"
#include "graphics/mesh/solids.h"
#include "support/glrecorder.h"

namespace {

class MeshDrawTest : public testing::Test {
 protected:
  void SetUp() override { context.LoadExtensions(); }
  void TearDown() override { complex.reset(); }

  // A model of three vertices, one normal, three texture coordinates, two
  // 1 x 1 images and the given faces.
  void Make(const std::vector<BvMeshFace>& faces) {
    auto model = std::make_unique<BvMeshModel>();
    model->Allocate(0, 0, static_cast<uint32_t>(faces.size()), 3, 1, 0, 2, 3);
    for (uint32_t i = 1; i <= 3; ++i) {
      model->Vertices()[i] = CPoint3D(i, 0, 0);
      model->TexCoords()[i] = CPoint2D(i / 4.0, 0);
    }
    model->Normals()[1] = CPoint3D(0, 0, 1);
    for (uint32_t i = 1; i <= 2; ++i) model->Images()[i].Create(1, 1);
    for (size_t i = 0; i < faces.size(); ++i) model->Faces()[i] = faces[i];
    complex = std::make_unique<BvComplexModel>(std::move(model));
  }

  // The GL calls that matter here: culling, texture binding and each
  // draw's first vertex x.
  std::vector<std::string> Draw() {
    gl.Take();
    gl.TakeDraws();
    builder.DrawFaces(*complex);
    std::vector<std::string> events;
    const auto draws = gl.TakeDraws();
    size_t draw = 0;
    for (const std::string& line : gl.Take()) {
      if (line == "glEnable(0x0B44)") events.push_back("cull");
      if (line == "glDisable(0x0B44)") events.push_back("no cull");
      if (line.find("glBindTexture") == 0) {
        const size_t name = line.find(", ") + 2;
        events.push_back("bind " + line.substr(name, line.size() - name - 1));
      }
      if (line.find("glDrawArrays") == 0) {
        events.push_back("face " + std::to_string(static_cast<int>(draws[draw].vertices[0])));
        ++draw;
      }
    }
    return events;
  }

  static BvMeshFace Triangle(uint32_t first, uint32_t flags) {
    BvMeshFace face;
    face.count = 3;
    face.flags = flags;
    face.v[0] = first;
    face.v[1] = face.v[2] = 1;
    face.c[0] = 0x0000FF;
    return face;
  }

  GlRecorder gl;
  InspectImmediate context;
  BvSolidBuilder builder{context};
  std::unique_ptr<BvComplexModel> complex;
};

// Uncoloured double-sided faces first, then uncoloured one-sided, then the
// coloured group the same way, each pass setting culling once.
TEST_F(MeshDrawTest, FourPasses) {
  Make({Triangle(1, 0), Triangle(2, BvMeshFace::kDoubleSided), Triangle(3, BvMeshFace::kColoured)});
  EXPECT_EQ(Draw(), (std::vector<std::string>{"no cull", "face 2", "cull", "face 1", "cull", "face 3"}));
  // Faces from the first coloured one on count as coloured, whatever their
  // own flags.
  Make({Triangle(1, BvMeshFace::kColoured), Triangle(2, BvMeshFace::kDoubleSided), Triangle(3, 0)});
  EXPECT_EQ(Draw(), (std::vector<std::string>{"no cull", "face 2", "cull", "face 1", "face 3"}));
}

// Textures: made once per image for textured faces, bound once for
// consecutive faces of one image, unbound for an untextured face.
TEST_F(MeshDrawTest, TexturesBindOncePerRun) {
  BvMeshFace textured = Triangle(1, BvMeshFace::kTextured);
  textured.img = 2;
  textured.t[0] = textured.t[1] = textured.t[2] = 3;
  BvMeshFace imageOne = textured;
  imageOne.img = 1;
  BvMeshFace named = Triangle(2, 0);
  named.img = 1;  // not textured: its image is not used
  Make({textured, textured, named, imageOne});
  gl.Take();
  complex->PrepareTextures(context);
  const auto made = gl.Take();
  EXPECT_EQ(std::count(made.begin(), made.end(), "glGenTextures(1) -> {1}"), 1);
  EXPECT_EQ(std::count(made.begin(), made.end(), "glGenTextures(1) -> {2}"), 1);
  EXPECT_EQ(complex->Texture(2)->GetTextureName(), 1);
  EXPECT_EQ(complex->Texture(1)->GetTextureName(), 2);
  complex->PrepareTextures(context);
  EXPECT_TRUE(gl.Take().empty());
  EXPECT_EQ(Draw(), (std::vector<std::string>{"cull", "bind 0x0001", "face 1", "face 1", "bind 0x0000",
                                              "face 2", "bind 0x0002", "face 1"}));
  complex->ReleaseGraphics();
  EXPECT_EQ(complex->Texture(1), nullptr);
}

// One face: a normal per corner (the zero normal for number 0), texture
// coordinates only when textured, colours of the face or of each corner;
// faces of no primitive or with numbers beyond the arrays draw nothing.
TEST_F(MeshDrawTest, OneFace) {
  BvMeshFace corners = Triangle(3, BvMeshFace::kColoured | BvMeshFace::kCornerColours);
  corners.c[1] = 0x00FF00;
  corners.c[2] = 0xFF0000;
  BvMeshFace beyond = Triangle(4, 0);
  BvMeshFace five = Triangle(1, 0);
  five.count = 5;
  BvMeshFace point = Triangle(2, BvMeshFace::kColoured);
  point.count = 1;
  point.n[0] = 1;
  Make({corners, beyond, five, point});
  gl.TakeDraws();
  for (uint32_t i = 0; i < 4; ++i) builder.DrawFace(*complex->model, nullptr, i);
  builder.DrawFace(*complex->model, nullptr, 99);
  const auto draws = gl.TakeDraws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].mode, static_cast<GLenum>(GL_TRIANGLES));
  EXPECT_EQ(draws[0].normals, (std::vector<double>(9, 0)));
  EXPECT_EQ(draws[0].colours, (std::vector<double>{1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1}));
  EXPECT_TRUE(draws[0].texCoords.empty());
  EXPECT_EQ(draws[1].mode, static_cast<GLenum>(GL_POINTS));
  EXPECT_EQ(draws[1].normals, (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(draws[1].colours, (std::vector<double>{1, 0, 0, 1}));
}

}  // namespace
