/*
 * Exercises GlContext through real OpenGL calls. The parameterised tests run once for the hardware
 * and once for the software device kind; the plain ones cover ownership by threads and an unknown
 * format index. GL calls act on the context current on the calling thread, so a test makes its
 * context current before drawing or querying and releases it at the end.
 */
#include "platform/gl/context.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/gl/frametarget.h"
#include "platform/gl/glapi.h"
#include "platform/gl/glcontext.h"

namespace {

using bvgl::DeviceKind;
using bvgl::Gl;

class GlContextKinds : public testing::TestWithParam<DeviceKind> {};

TEST_P(GlContextKinds, FormatsDescribeRgbaWithDepthAndStencil) {
  auto formats = bvgl::DescribePixelFormats(GetParam());
  ASSERT_FALSE(formats.empty());
  bool full = false;
  for (const bvgl::PixelFormat& format : formats) {
    const bvgl::PIXELFORMATDESCRIPTOR& pfd = format.descriptor;
    EXPECT_GT(format.index, 0);
    // A single format has to meet all the conditions at once. The |= keeps an earlier match while
    // the loop goes on checking the index of the remaining formats.
    full |= (pfd.dwFlags & bvgl::PFD_SUPPORT_OPENGL) && (pfd.dwFlags & bvgl::PFD_DRAW_TO_WINDOW) &&
            pfd.iPixelType == bvgl::PFD_TYPE_RGBA && pfd.cAlphaBits == 8 && pfd.cDepthBits >= 24 &&
            pfd.cStencilBits >= 8;
  }
  EXPECT_TRUE(full);
}

TEST_P(GlContextKinds, ContextIsCompatibilityOpenGL) {
  auto context = gltest::MakeContext(GetParam());
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(context->MakeCurrent());
  EXPECT_EQ(bvgl::GlContext::Current(), context.get());
  const char* version = reinterpret_cast<const char*>(Gl().GetString(GL_VERSION));
  ASSERT_NE(version, nullptr);
  // Desktop OpenGL, not a core profile: the fixed-function state exists.
  EXPECT_EQ(std::string(version).find("Core"), std::string::npos) << version;
  GLint depth = -1;
  Gl().MatrixMode(GL_MODELVIEW);
  Gl().PushMatrix();
  // The matrix stack belongs to the fixed-function state; a core profile would answer these calls
  // with GL_INVALID_OPERATION, which would show up here.
  EXPECT_EQ(Gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
  Gl().PopMatrix();
  Gl().GetIntegerv(GL_MAX_TEXTURE_SIZE, &depth);
  EXPECT_GT(depth, 0);
  bvgl::GlContext::ReleaseCurrent();
  EXPECT_EQ(bvgl::GlContext::Current(), nullptr);
}

TEST_P(GlContextKinds, ContextsOfAKindShareTextures) {
  auto first = gltest::MakeContext(GetParam());
  auto second = gltest::MakeContext(GetParam());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(first->SharesObjectsWith(*second));

  ASSERT_TRUE(first->MakeCurrent());
  GLuint texture = 0;
  Gl().GenTextures(1, &texture);
  Gl().BindTexture(GL_TEXTURE_2D, texture);
  const unsigned char red[4] = {255, 0, 0, 255};
  Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, red);
  // Waits until the upload is complete, so that the second context cannot read the texture before
  // its contents are there.
  Gl().Finish();

  // The second context reads the texture through a frame buffer of its own.
  ASSERT_TRUE(second->MakeCurrent());
  GLuint framebuffer = 0;
  Gl().GenFramebuffers(1, &framebuffer);
  Gl().BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  Gl().FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  ASSERT_EQ(Gl().CheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  unsigned char pixel[4] = {};
  Gl().ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 255);
  EXPECT_EQ(pixel[1], 0);
  Gl().DeleteFramebuffers(1, &framebuffer);
  // The name was generated in the first context; it can be deleted from the second because the two
  // share textures.
  Gl().DeleteTextures(1, &texture);
  bvgl::GlContext::ReleaseCurrent();
}

INSTANTIATE_TEST_SUITE_P(Kinds, GlContextKinds, testing::Values(DeviceKind::kHardware, DeviceKind::kSoftware),
                         [](const auto& info) { return info.param == DeviceKind::kHardware ? "Hardware" : "Software"; });

TEST(GlContext, IsCurrentOnOneThreadAtATime) {
  auto context = gltest::MakeContext();
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(context->MakeCurrent());
  bool taken_while_held = true;
  // Joining first makes the flag's value visible to this thread. It starts as true, so the test
  // passes only if the thread really stored a refusal.
  std::thread([&] { taken_while_held = context->MakeCurrent(); }).join();
  EXPECT_FALSE(taken_while_held);

  bvgl::GlContext::ReleaseCurrent();
  bool taken_after_release = false;
  std::thread([&] {
    taken_after_release = context->MakeCurrent();
    // Given up on the thread that took it, so the context is no longer current anywhere when the
    // main thread destroys it.
    bvgl::GlContext::ReleaseCurrent();
  }).join();
  EXPECT_TRUE(taken_after_release);
}

TEST(GlContext, UnknownFormatGivesNoContext) {
  EXPECT_EQ(bvgl::GlContext::Create(DeviceKind::kHardware, 1 << 30), nullptr);
}

}  // namespace
