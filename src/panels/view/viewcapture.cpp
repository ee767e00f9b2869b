/*
 * Renders a view picture at a working size and then fits it to the size asked for. RenderScaled
 * ties the steps together: it picks the working size, calls the renderer, converts the result and
 * chooses one of three scalings by comparing the two sizes. The caller's image is replaced even
 * when rendering fails.
 */
#include "panels/view/viewcapture.h"

#include <algorithm>

#include "base/bitmap/imageops.h"
#include "graphics/view/viewcontext.h"

namespace bvpnl {

namespace {

constexpr int kLowest = 256;
constexpr int kHighest = 512;

}  // namespace

std::optional<CaptureSize> CaptureWorkingSize(int width, int height) {
  // 100 x 50 becomes 400 x 200, and 1920 x 1080 becomes 480 x 270. A size such as 64 x 300 stays
  // as it is, because one side already ends the loop.
  if (width < 1 || height < 1) return std::nullopt;
  CaptureSize s{width, height};
  // Each loop ends: the first doubles positive sides toward 256 (at most 8
  // times), the second halves them toward 1.
  if (s.width < kLowest) {
    while (s.height < kLowest && s.width < kLowest) {
      s.width *= 2;
      s.height *= 2;
    }
  }
  if (s.width >= kHighest) {
    while (s.height >= kHighest && s.width >= kHighest) {
      s.width /= 2;
      s.height /= 2;
    }
  }
  return s;
}

CaptureScaling CaptureScalingFor(CaptureSize wanted, CaptureSize working) {
  if (wanted.width < working.width || wanted.height < working.height) return CaptureScaling::kShrink;
  if (wanted.width > working.width || wanted.height > working.height) return CaptureScaling::kResample;
  return CaptureScaling::kCopy;
}

void MakeEmptyCapture(bvgfx::CImage& image, int width, int height) {
  image.Destroy();
  // The negative height asks for top-down rows.
  image.Create(width < 1 ? 8 : width, -(height < 1 ? 8 : height), 32);
}

bool RenderScaled(const RenderToImage& render, int width, int height, const CQuaternion& orientation,
                  const CPoint3D& eye, double distance, double perspective, int32_t layer, bvgfx::CImage& image) {
  const std::optional<CaptureSize> working = CaptureWorkingSize(width, height);
  if (!working) {
    MakeEmptyCapture(image, 8, 8);
    return false;
  }
  CMatrix4D view;
  BvCmpntGfxCtxt::ViewFromOrientation(view, eye, orientation);
  bvgfx::CImage rendered, converted;
  // The test comes first because calling an empty std::function throws. A failure is only reported
  // through the return value.
  const bool ok = render && render(working->width, working->height, view, layer, perspective, distance, rendered);
  // The renderer hands over top-down BGRA rows already; the conversion
  // keeps the size and makes opaque black transparent.
  ResampleImage(rendered, working->width, working->height, false, false, false, false, 0xFF000000u, converted,
                1.0f);
  image.Destroy();
  switch (CaptureScalingFor({width, height}, *working)) {
    case CaptureScaling::kShrink: {
      // For 100 x 50 rendered at 400 x 200, t is 4 and the middle argument 2.
      const int t = std::max(1, working->width / width);
      ShrinkImage(converted, image, std::max(1, t / 2), t);
      break;
    }
    case CaptureScaling::kResample:
      ResampleImage(converted, width, height, false, false, false, false, 0, image, 1.0f);
      break;
    case CaptureScaling::kCopy:
      ResizeImageNearest(converted, width, height, image);
      break;
  }
  return ok;
}

}  // namespace bvpnl
