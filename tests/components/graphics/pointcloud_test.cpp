// Point clouds: grids as triangle strips, grid points and colours, unit
// scaling, and the block arrays that hold the data.
#include "components/graphics/pointcloud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "components/manager/cmpntman.h"
#include "support/hosted_manager.h"

namespace {

class PointCloud : public ::testing::Test {
 protected:
  // n points (i, 10 i, 100 i).
  void Values(size_t n) {
    x.clear();
    y.clear();
    z.clear();
    for (size_t i = 0; i < n; ++i) {
      x.push_back(float(i));
      y.push_back(float(10 * i));
      z.push_back(float(100 * i));
    }
  }

  testsupport::HostedManager man;
  std::vector<float> x, y, z;
};

TEST_F(PointCloud, GridsAreCutToWholeRowsAndStoredAsStrips) {
  struct Case {
    int width;
    size_t points;
    size_t count, stride;
  };
  const Case cases[] = {
      {4, 10, 8, 8},   // 2 rows, one strip
      {0, 10, 18, 2},  // every point its own row
      {4, 5, 0, 8},    // one row: no strip
      {3, 9, 12, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.points);
    bvcmp::BvCmpntPointCloud cloud(man);
    Values(c.points);
    ASSERT_TRUE(cloud.SetGrid(x.data(), y.data(), z.data(), 1, c.width, c.points));
    EXPECT_EQ(cloud.Count(), c.count);
    EXPECT_EQ(cloud.Stride(), c.stride);
  }
  // Strip k: row k, column j then row k + 1, column j.
  bvcmp::BvCmpntPointCloud cloud(man);
  Values(9);
  cloud.SetGrid(x.data(), y.data(), z.data(), 1, 3, 9);
  EXPECT_EQ(cloud.Point(0).x, 0);
  EXPECT_EQ(cloud.Point(1).x, 3);
  EXPECT_EQ(cloud.Point(2).x, 1);
  EXPECT_EQ(cloud.Point(6).x, 3);
  EXPECT_EQ(cloud.Point(7).x, 6);
  EXPECT_EQ(cloud.Point(7).z, 600);
}

TEST_F(PointCloud, GridPointChangesOneSlotOnRowZeroAndTwoInside) {
  bvcmp::BvCmpntPointCloud cloud(man);
  Values(9);
  cloud.SetGrid(x.data(), y.data(), z.data(), 1, 3, 9);
  const CPoint3D p(-1, -1, -1);
  cloud.SetGridPoint(1, 0, p);
  EXPECT_EQ(cloud.Point(2).x, -1);
  cloud.SetGridPoint(1, 1, p);
  EXPECT_EQ(cloud.Point(8).x, -1);  // strip 1, first of column 1
  EXPECT_EQ(cloud.Point(3).x, -1);  // strip 0, second of column 1
  // Out of the grid: nothing changes.
  for (auto [column, row] : {std::pair{3, 0}, std::pair{-1, 0}, std::pair{0, -1}, std::pair{0, 9}})
    cloud.SetGridPoint(column, row, CPoint3D(50, 50, 50));
  for (size_t i = 0; i < cloud.Count(); ++i) EXPECT_NE(cloud.Point(i).x, 50) << i;
}

TEST_F(PointCloud, ColoursPerGridPointAndBackToTheWholeColour) {
  bvcmp::BvCmpntPointCloud cloud(man);
  Values(6);
  cloud.SetGrid(x.data(), y.data(), z.data(), 1, 2, 6);  // 3 rows of 2
  // Grid point r, c gets value r * 2 + c (red r * 2 + c).
  const std::vector<uint32_t> values = {0, 1, 2, 3, 4, 5};
  ASSERT_TRUE(cloud.SetColors(values.data(), values.size()));
  for (size_t i = 0; i < cloud.Count(); ++i)
    EXPECT_FLOAT_EQ(float(cloud.Colour(i).x * 255), cloud.Point(i).x) << i;
  EXPECT_TRUE(cloud.State() & bvcmp::BvCmpntPointCloud::kPointColours);
  cloud.SetColor(0x000000FF);
  EXPECT_FALSE(cloud.State() & bvcmp::BvCmpntPointCloud::kPointColours);
  EXPECT_EQ(cloud.WholeColour().x, 1.0);
  // Without values: per-point colours on, each the whole colour (never a
  // value read from an empty array).
  ASSERT_TRUE(cloud.SetColors(nullptr, 0));
  EXPECT_TRUE(cloud.State() & bvcmp::BvCmpntPointCloud::kPointColours);
  for (size_t i = 0; i < cloud.Count(); ++i) EXPECT_EQ(cloud.Colour(i).x, 1.0) << i;
}

TEST_F(PointCloud, UnitScaleMapsOntoMinusOneToOne) {
  struct Case {
    std::vector<float> values;
    std::vector<float> scaled;
    double centre, range;
  };
  const Case cases[] = {
      {{2, 4, 6}, {-1, 0, 1}, 4, 4},
      {{3, 3}, {0, 0}, 3, 0},
      {{}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<float> v = c.values;
    double centre = -9, range = -9;
    bvcmp::BvCmpntPointCloud::UnitScale(v.data(), 1, v.size(), centre, range);
    EXPECT_EQ(v, c.scaled);
    EXPECT_EQ(centre, c.centre);
    EXPECT_EQ(range, c.range);
  }
}

TEST_F(PointCloud, BlockArraysGrowInBlocksAndKeepElementsInPlace) {
  bvcmp::BvBlockArray<CPoint3D> array;
  array.Resize(10);
  EXPECT_GE(array.Capacity(), 10u + 0);
  array[9] = CPoint3D(9, 9, 9);
  const size_t big = bvcmp::BvBlockArray<CPoint3D>::kBlock + 100;
  array.Resize(big);
  EXPECT_EQ(array[9].x, 9);
  array[big - 1] = CPoint3D(1, 2, 3);
  EXPECT_EQ(array[big - 1].y, 2);
  EXPECT_EQ(array.RunFrom(bvcmp::BvBlockArray<CPoint3D>::kBlock - 1), 1u);
}

TEST_F(PointCloud, NormalsOfAFlatGridFaceAlongZ) {
  bvcmp::BvCmpntPointCloud cloud(man);
  ASSERT_TRUE(cloud.SetGridFlat(CPoint3D(0, 0, 0), CPoint3D(1, 0, 0), CPoint3D(0, 1, 0), 3, 2));
  ASSERT_TRUE(cloud.ComputeNormals());
  for (size_t i = 0; i < cloud.Count(); ++i) {
    EXPECT_DOUBLE_EQ(std::fabs(cloud.Normal(i).z), 1.0) << i;
  }
}

}  // namespace
