// A GL context of the platform layer made current for a test.
#pragma once

#include <memory>

#include "platform/gl/context.h"

namespace gltest {

// The first pixel format of the kind that renders OpenGL in RGBA; 0 if none.
inline int OpenGLFormat(bvgl::DeviceKind kind) {
  for (const bvgl::PixelFormat& format : bvgl::DescribePixelFormats(kind)) {
    const bvgl::PIXELFORMATDESCRIPTOR& pfd = format.descriptor;
    if ((pfd.dwFlags & bvgl::PFD_SUPPORT_OPENGL) && pfd.iPixelType == bvgl::PFD_TYPE_RGBA) return format.index;
  }
  return 0;
}

inline std::unique_ptr<bvgl::GlContext> MakeContext(bvgl::DeviceKind kind = bvgl::DeviceKind::kHardware) {
  return bvgl::GlContext::Create(kind, OpenGLFormat(kind));
}

}  // namespace gltest
