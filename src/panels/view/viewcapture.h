// Pictures of a panel view at any size: the component manager renders the
// view's layer with the view's camera into an off-screen image at a working
// size of about 256 to 511 pixels across, and the result is scaled to the
// size asked for. Small pictures are rendered larger and shrunk by a whole
// factor, so that each pixel averages a block (supersampling); large ones
// are rendered at most 511 across and enlarged.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "graphics/geometry/matrix.h"
#include "graphics/geometry/point.h"
#include "graphics/geometry/quaternion.h"
#include "platform/gfx/bitmap.h"

namespace bvpnl {

struct CaptureSize {
  int width = 0;
  int height = 0;
  bool operator==(const CaptureSize&) const = default;
};

// The size a picture of width x height is rendered at: a width below 256
// doubles both sides while the height is below 256, until the width
// reaches 256; then a width of 512 or more halves both while the height is
// 512 or more, until the width drops below 512. None for a side below 1.
std::optional<CaptureSize> CaptureWorkingSize(int width, int height);

// How the rendered picture becomes the one asked for.
enum class CaptureScaling { kShrink, kResample, kCopy };
CaptureScaling CaptureScalingFor(CaptureSize wanted, CaptureSize working);

// Renders `layer` seen through `view` into `image` at width x height
// pixels; true when rendered.
using RenderToImage = std::function<bool(int width, int height, const CMatrix4D& view, int32_t layer,
                                         double perspective, double distance, bvgfx::CImage& image)>;

// The picture of a camera (orientation, eye, distance to the target,
// perspective value) at width x height in `image` (32 bits a pixel,
// top-down). A side below 1 is refused: false, and `image` an empty 8 x 8
// picture. Otherwise the result is the renderer's; the scaling runs on
// whatever it left.
bool RenderScaled(const RenderToImage& render, int width, int height, const CQuaternion& orientation,
                  const CPoint3D& eye, double distance, double perspective, int32_t layer, bvgfx::CImage& image);

// An empty (all zero) 32-bit picture; sides below 1 give 8.
void MakeEmptyCapture(bvgfx::CImage& image, int width, int height);

}  // namespace bvpnl
