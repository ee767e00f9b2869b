/*
 * Keeps the client size, the last frame and the present count under one mutex, so drawing and
 * reading threads can overlap. A frame can still arrive between calls to LastFrame and
 * PresentCount.
 */
#include "platform/gl/surfacehost.h"

namespace bvgl {

void ImageSurfaceHost::SetClientSize(int width, int height) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_ = {width, height};
}

ClientSize ImageSurfaceHost::GetClientSize() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return size_;
}

void ImageSurfaceHost::Present(const bvgfx::CImage& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  frame_ = frame;
  ++presented_;
}

bvgfx::CImage ImageSurfaceHost::LastFrame() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frame_;
}

int ImageSurfaceHost::PresentCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return presented_;
}

}  // namespace bvgl
