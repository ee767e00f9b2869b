// A banner and a column header as the X server shows them, compared with
// the stored picture: aligned and stacked banner rows in the fixed-pitch
// font, and header cells scrolled sideways with the last one filling the
// rest.
#include <gtest/gtest.h>

#include "support/screenshot.h"
#include "tree/banner.h"
#include "tree/header.h"
#include "tree/tree_parent.h"
#include "ui/uitest.h"

namespace {

class TreeWindowsScreenshot : public uitest::ScreenTest {};

TEST_F(TreeWindowsScreenshot, BannerAndHeader) {
  if (IsSkipped()) return;
  treetest::Parent window;
  ASSERT_TRUE(window.Make(360, 200));

  bvtree::MacroTreeHeader header(nullptr);
  ASSERT_TRUE(header.Create(&window, {10, 10, 350, 30}));
  header.SetColumnTitle(0, L"Name");
  header.SetColumnTitle(1, L"Value");
  header.SetColumnTitle(2, L"Type with a long title");
  header.SetColumnWidth(0, 120);
  header.SetColumnWidth(1, 80);
  header.SetOrigin(-20);
  header.ShowWindow(SW_SHOW);

  bvtree::CMacroTreeBanner aligned;
  ASSERT_TRUE(aligned.Create(&window, {10, 40, 350, 110}, 1));
  aligned.SetText(L"Pin\nPort\nFunction", L"RB0\nPORTB\nInterrupt on change, a text too long for the banner");

  bvtree::CMacroTreeBanner stacked;
  ASSERT_TRUE(stacked.Create(&window, {10, 120, 350, 190}, 2));
  stacked.SetAlignLabels(false);
  stacked.SetText(L"Macro", L"Main");

  shottest::Compare(shottest::Grab(window.Widget()), "tree", "banner_header");
}

}  // namespace
