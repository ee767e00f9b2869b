// The panel settings records, their defaults and the camera keys.
#include <gtest/gtest.h>

#include <cmath>

#include "panels/view/viewsettings.h"

namespace {

TEST(PanelSettings, DefaultsOfBothKinds) {
  const bvpnl::PanelSettings s3 = bvpnl::DefaultSettings(bvpnl::kPanel3D);
  EXPECT_EQ(s3.backgroundColour, 0x805020u);
  EXPECT_EQ(s3.lighting, 2);
  EXPECT_EQ(s3.tableSize, 0);
  const bvpnl::PanelSettings s2 = bvpnl::DefaultSettings(bvpnl::kPanel2D);
  EXPECT_EQ(s2.tableSize, 100);
  EXPECT_EQ(s2.tableColour, bvpnl::kNoColour);
  EXPECT_EQ(s2.tableLock, 2);
}

}  // namespace
