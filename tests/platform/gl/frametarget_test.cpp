/*
 * Tests FrameTarget by drawing into it with fixed-function OpenGL and reading the result back as a
 * CImage. The fixture makes a fresh context current for each test and owns one target; Create is
 * followed by the drawing calls, then by ReadPixels, whose rows run from the top down. Further
 * tests cover multisampling, the redirection of framebuffer 0 and refused sizes.
 */
#include "platform/gl/frametarget.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/gl/glapi.h"
#include "platform/gl/glcontext.h"

namespace {

using bvgl::Gl;

// Pixels as GetPixel32 returns them: alpha in the top byte, then red, green and blue.
constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;

class FrameTargetTest : public testing::Test {
 protected:
  void SetUp() override {
    context_ = gltest::MakeContext();
    ASSERT_NE(context_, nullptr);
    ASSERT_TRUE(context_->MakeCurrent());
  }
  void TearDown() override {
    // The target goes before the context is released, because deleting GL objects needs a current
    // context.
    target_.Release();
    bvgl::GlContext::ReleaseCurrent();
  }

  // Clears to blue, then fills the triangle or quad given in window-space
  // corners of the unit square (identity matrices) with red.
  static void Draw(GLenum mode, const double* vertices, int count) {
    Gl().ClearColor(0, 0, 1, 1);
    Gl().Clear(GL_COLOR_BUFFER_BIT);
    Gl().MatrixMode(GL_PROJECTION);
    Gl().LoadIdentity();
    Gl().MatrixMode(GL_MODELVIEW);
    Gl().LoadIdentity();
    const double red[4] = {1, 0, 0, 1};
    Gl().Color4dv(red);
    Gl().EnableClientState(GL_VERTEX_ARRAY);
    // Stride 0 means tightly packed triples. The array is read from client memory during
    // DrawArrays, so it must stay valid until then.
    Gl().VertexPointer(3, GL_DOUBLE, 0, vertices);
    Gl().DrawArrays(mode, 0, count);
    Gl().DisableClientState(GL_VERTEX_ARRAY);
  }

  std::unique_ptr<bvgl::GlContext> context_;
  bvgl::FrameTarget target_;
};

TEST_F(FrameTargetTest, ReadsBackTopRowFirst) {
  ASSERT_TRUE(target_.Create(8, 4, 0));
  EXPECT_EQ(target_.samples(), 0);
  // With identity matrices y runs from -1 at the bottom to 1 at the top, so 0 to 1 covers the
  // upper 2 of the 4 rows: image rows 0 and 1.
  const double top_half[] = {-1, 0, 0, 1, 0, 0, 1, 1, 0, -1, 1, 0};
  Draw(GL_QUADS, top_half, 4);
  bvgfx::CImage image;
  ASSERT_TRUE(target_.ReadPixels(image));
  ASSERT_EQ(image.GetWidth(), 8);
  ASSERT_EQ(image.GetHeight(), 4);
  EXPECT_EQ(image.GetBPP(), 32);
  EXPECT_TRUE(image.IsTopDown());
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(image.GetPixel32(x, y), y < 2 ? kRed : kBlue) << x << "," << y;
  }
}

// Counts the shades of red along a diagonal edge: two without samples, more
// with them.
int EdgeShades(bvgl::FrameTarget& target, int samples) {
  // The -1 returned on failure fails both the "equals 2" and the "more than 2" expectation of the
  // caller. The matrices are not set here: a new context starts with identity ones.
  if (!target.Create(32, 32, samples)) return -1;
  const double triangle[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0};
  Gl().ClearColor(0, 0, 0, 1);
  Gl().Clear(GL_COLOR_BUFFER_BIT);
  const double white[4] = {1, 1, 1, 1};
  Gl().Color4dv(white);
  Gl().EnableClientState(GL_VERTEX_ARRAY);
  Gl().VertexPointer(3, GL_DOUBLE, 0, triangle);
  Gl().DrawArrays(GL_TRIANGLES, 0, 3);
  Gl().DisableClientState(GL_VERTEX_ARRAY);
  bvgfx::CImage image;
  if (!target.ReadPixels(image)) return -1;
  std::set<uint32_t> shades;
  for (int y = 0; y < 32; ++y) {
    // White on black keeps the three colour channels equal, so the lowest byte alone tells the
    // shades apart.
    for (int x = 0; x < 32; ++x) shades.insert(image.GetPixel32(x, y) & 0xFF);
  }
  return static_cast<int>(shades.size());
}

TEST_F(FrameTargetTest, SamplesSmoothEdges) {
  EXPECT_EQ(EdgeShades(target_, 0), 2);
  EXPECT_EQ(target_.samples(), 0);
  EXPECT_GT(EdgeShades(target_, 4), 2);
  EXPECT_EQ(target_.samples(), 4);
}

TEST_F(FrameTargetTest, FramebufferZeroIsTheWindowsFrameTarget) {
  ASSERT_TRUE(target_.Create(4, 4, 0));
  context_->SetWindowFramebuffer(target_.framebuffer());
  EXPECT_EQ(bvgl::WindowFramebuffer(), target_.framebuffer());
  GLuint other = 0;
  Gl().GenFramebuffers(1, &other);
  Gl().BindFramebuffer(GL_FRAMEBUFFER, other);
  // Binding 0 must lead to the target's framebuffer; otherwise the green clear would not reach the
  // pixels read back below.
  Gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
  Gl().ClearColor(0, 1, 0, 1);
  Gl().Clear(GL_COLOR_BUFFER_BIT);
  Gl().DeleteFramebuffers(1, &other);
  bvgfx::CImage image;
  ASSERT_TRUE(target_.ReadPixels(image));
  EXPECT_EQ(image.GetPixel32(3, 3), kGreen);
  // Undone before TearDown releases the target, so the context does not keep the name of a deleted
  // framebuffer.
  context_->SetWindowFramebuffer(0);
}

TEST_F(FrameTargetTest, RefusesSizesNotAboveZero) {
  EXPECT_FALSE(target_.Create(0, 4, 0));
  EXPECT_FALSE(target_.Create(4, -1, 0));
  EXPECT_FALSE(target_.IsCreated());
  bvgfx::CImage image;
  EXPECT_FALSE(target_.ReadPixels(image));
  ASSERT_TRUE(target_.Create(2, 2, 0));
  target_.Release();
  EXPECT_FALSE(target_.IsCreated());
  EXPECT_EQ(target_.width(), 0);
}

}  // namespace
