// What the tree windows' tests share: a shown parent window, and a tree
// tool double that names a view, a header and the scroll state.
#pragma once

#include <QWidget>
#include <QWindow>

#include "tree/header.h"
#include "tree/toolhost.h"
#include "ui/uitest.h"
#include "ui/win/window.h"

namespace treetest {

class Parent : public bvui::Window {
 public:
  bool Make(int width = 400, int height = 200) {
    if (!Create(nullptr, {0, 0, width, height})) return false;
    ShowWindow(SW_SHOW);
    return uitest::ShownAndActive(*this);
  }
};

// The tool as its border and header see it.
struct Tool : bvtree::MacroTreeToolHost {
  bvui::Window* view = nullptr;
  const bvtree::MacroTreeHeader* header = nullptr;
  int contentWidth = 0;
  bool verticalRange = false;
  int offset = 0;
  int layouts = 0;

  bvui::Window* ActiveView() override { return view; }
  const bvtree::MacroTreeHeader* ActiveHeader() override { return header; }
  int ActiveContentWidth() override { return contentWidth; }
  bool ActiveHasVerticalRange() override { return verticalRange; }
  int HorizontalOffset() const override { return offset; }
  void SetHorizontalOffset(int x) override {
    offset = x;
    ++layouts;
  }
};

}  // namespace treetest
