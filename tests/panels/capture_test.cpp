// Pictures of a view at any size: the working size the manager renders at,
// how the rendered picture becomes the one asked for, and sizes that are
// refused (a hidden or zero-size view, a caller passing 0) instead of
// looping or dividing by zero.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "panels/view/viewcapture.h"

namespace bvpnl {
namespace {

TEST(CaptureWorkingSize, RendersNear256To511Across) {
  struct Row {
    int width, height;
    std::optional<CaptureSize> working;
    CaptureScaling scaling;
  };
  const Row rows[] = {
      {100, 100, CaptureSize{400, 400}, CaptureScaling::kShrink},
      {24, 24, CaptureSize{384, 384}, CaptureScaling::kShrink},
      {1000, 800, CaptureSize{500, 400}, CaptureScaling::kResample},
      {300, 100, CaptureSize{300, 100}, CaptureScaling::kCopy},
      {100, 300, CaptureSize{100, 300}, CaptureScaling::kCopy},
      {1, 1, CaptureSize{256, 256}, CaptureScaling::kShrink},
      {200, 1, CaptureSize{400, 2}, CaptureScaling::kShrink},
      {512, 512, CaptureSize{256, 256}, CaptureScaling::kResample},
      {4096, 300, CaptureSize{4096, 300}, CaptureScaling::kCopy},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.width << " x " << r.height);
    const std::optional<CaptureSize> working = CaptureWorkingSize(r.width, r.height);
    ASSERT_EQ(working.has_value(), r.working.has_value());
    EXPECT_EQ(*working, *r.working);
    EXPECT_EQ(CaptureScalingFor({r.width, r.height}, *working), r.scaling);
  }
}

TEST(CaptureWorkingSize, SidesBelowOneAreRefused) {
  const std::pair<int, int> rows[] = {{0, 0}, {0, 100}, {100, 0}, {-1, -1}, {-5, 300}, {300, -2147483647 - 1}};
  for (auto [w, h] : rows) EXPECT_FALSE(CaptureWorkingSize(w, h).has_value()) << w << " x " << h;
}

// A renderer that records what it was asked for and paints 2 x 2 blocks
// alternately white and black.
struct FakeRenderer {
  std::vector<CaptureSize> asked;
  bool result = true;
  RenderToImage Function() {
    return [this](int w, int h, const CMatrix4D&, int32_t, double, double, bvgfx::CImage& out) {
      asked.push_back({w, h});
      out.Create(w, -h, 32);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.SetPixel32(x, y, ((x / 2 + y / 2) % 2) ? 0xFFFFFFFFu : 0xFF000000u);
      return result;
    };
  }
};

TEST(RenderScaled, EachRequestEndsAtItsSizeFromOneRender) {
  const std::pair<int, int> rows[] = {{100, 100}, {24, 24}, {1000, 800}, {300, 100}, {100, 300}};
  for (auto [w, h] : rows) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    FakeRenderer renderer;
    bvgfx::CImage image;
    EXPECT_TRUE(RenderScaled(renderer.Function(), w, h, CQuaternion(), CPoint3D(0, 0, 300), 300, 1, 0, image));
    ASSERT_EQ(renderer.asked.size(), 1u);
    EXPECT_EQ(renderer.asked[0], *CaptureWorkingSize(w, h));
    EXPECT_EQ(image.GetWidth(), w);
    EXPECT_EQ(image.GetHeight(), h);
    EXPECT_EQ(image.GetBPP(), 32);
  }
}

TEST(RenderScaled, ShrinkingAveragesBlocks) {
  // 100 x 100 renders at 400 and shrinks by 4: each pixel averages a block
  // of the checker, neither white nor black.
  FakeRenderer renderer;
  bvgfx::CImage image;
  ASSERT_TRUE(RenderScaled(renderer.Function(), 100, 100, CQuaternion(), CPoint3D(), 1, 0, 0, image));
  const uint32_t pixel = image.GetPixel32(50, 50);
  const uint32_t red = (pixel >> 16) & 0xFF;
  EXPECT_GT(red, 40u);
  EXPECT_LT(red, 215u);
}

TEST(RenderScaled, AFailedRenderIsReportedAndStillScaled) {
  FakeRenderer renderer;
  renderer.result = false;
  bvgfx::CImage image;
  EXPECT_FALSE(RenderScaled(renderer.Function(), 24, 24, CQuaternion(), CPoint3D(), 1, 0, 0, image));
  EXPECT_EQ(image.GetWidth(), 24);
  // Without a renderer at all (no manager) the picture is blank.
  EXPECT_FALSE(RenderScaled(RenderToImage(), 300, 100, CQuaternion(), CPoint3D(), 1, 0, 0, image));
  EXPECT_EQ(image.GetWidth(), 300);
  EXPECT_EQ(image.GetPixel32(10, 10), 0u);
}

TEST(RenderScaled, SizesBelowOneGiveAnEmptyEightByEightWithoutRendering) {
  const std::pair<int, int> rows[] = {{0, 0}, {0, 24}, {24, 0}, {-3, -3}};
  for (auto [w, h] : rows) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    FakeRenderer renderer;
    bvgfx::CImage image;
    EXPECT_FALSE(RenderScaled(renderer.Function(), w, h, CQuaternion(), CPoint3D(), 1, 0, 0, image));
    EXPECT_TRUE(renderer.asked.empty());
    EXPECT_EQ(image.GetWidth(), 8);
    EXPECT_EQ(image.GetHeight(), 8);
    EXPECT_EQ(image.GetPixel32(3, 3), 0u);
  }
}

}  // namespace
}  // namespace bvpnl
