// The context factory, the version cache and the surfaces' life cycle,
// without drawing.
#include "graphics/context/surface.h"

#include <gtest/gtest.h>

#include <memory>

#include "graphics/context/gfxcontext.h"
#include "graphics/context/immediate.h"
#include "support/glrecorder.h"

namespace {

// Creates contexts by name, parses version strings and opens hidden windows, checking what comes
// back. GlRecorder supplies the version string that GetGLVersion reads. Because the parsed answer
// outlives a single call, the caching test clears it on entry and again on exit.
TEST(GfxContextFactory, OnlyTheExactNameGlhwIsHardware) {
  struct Case {
    const char* name;
    bool hardware;
  };
  for (const Case& c : {Case{"glhw", true}, Case{"GLHW", false}, Case{"glsw", false}, Case{"", false},
                        Case{"glhw ", false}, Case{nullptr, false}}) {
    std::unique_ptr<GfxContextImmediate> context(GfxContext::Create(c.name));
    EXPECT_EQ(context->IsHardware(), c.hardware) << (c.name ? c.name : "null");
    std::unique_ptr<GfxWindow> surface(context->CreateGfxWindow());
    // Both casts are checked so that exactly one window class can match: a hardware context must
    // not yield a GfxWindowGLDIB, nor a software one a GfxWindowGL.
    EXPECT_EQ(dynamic_cast<GfxWindowGL*>(surface.get()) != nullptr, c.hardware);
    EXPECT_EQ(dynamic_cast<GfxWindowGLDIB*>(surface.get()) != nullptr, !c.hardware);
    EXPECT_EQ(surface->pixelFlags, 15u);
  }
}

TEST(GLVersion, Parsing) {
  struct Case {
    const char* text;
    int version;
  };
  // The result is major * 100 + minor, so "3.10" gives 3 * 100 + 10 = 310. An overlong major
  // number is held at 999999, hence 99999901 for the last row.
  for (const Case& c : {Case{"4.6.0 NVIDIA 535.1", 406}, Case{"1.1.0", 101}, Case{"2.1 Mesa", 201},
                        Case{"3.10", 310}, Case{"4..5", 405}, Case{"OpenGL ES 3.2", 0}, Case{"", 0},
                        Case{"4.5 (Compatibility Profile) Mesa 22.3.6", 405}, Case{"x4y.z1", 401},
                        Case{"99999999999999999999.1", 99999901}}) {
    EXPECT_EQ(ParseGLVersion(c.text), c.version) << c.text;
  }
}

TEST(GLVersion, TheFirstAnswerIsKept) {
  GlRecorder gl;
  ResetGLVersionCache();
  gl.SetVersion(nullptr);
  EXPECT_EQ(GetGLVersion(), 0);  // no context: asked again next time
  gl.SetVersion("3.10");
  EXPECT_EQ(GetGLVersion(), 310);
  gl.SetVersion("4.6.0");
  EXPECT_EQ(GetGLVersion(), 310);
  ResetGLVersionCache();
  gl.SetVersion("Version 4.6");
  EXPECT_EQ(GetGLVersion(), 0);  // a word before the number: 0, kept
  gl.SetVersion("4.6");
  EXPECT_EQ(GetGLVersion(), 0);
  // Without this reset the kept 0 would be the answer for later tests in the same process.
  ResetGLVersionCache();
}

TEST(HiddenWindow, ClientAreaIsExactlyTheSizeAsked) {
  CHiddenWindow window;
  ASSERT_TRUE(window.Create(512, 512));
  EXPECT_EQ(window.GetClientSize().width, 512);
  EXPECT_EQ(window.GetClientSize().height, 512);
  window.SetClientSize(64, 32);
  EXPECT_EQ(window.GetClientSize().width, 64);
  EXPECT_EQ(window.GetClientSize().height, 32);
  EXPECT_FALSE(CHiddenWindow().Create(0, 10));
}

TEST(Surface, CreateNeedsAHost) {
  GfxWindowGLDIB surface;
  EXPECT_FALSE(surface.Create(nullptr, 16, 16, false));
  EXPECT_FALSE(surface.HasContext());
  // The failed Create left no context, so there is nothing to make current.
  EXPECT_FALSE(surface.MakeCurrent(nullptr));
}

}  // namespace
