// What the nodes of a tree and the tree tool's own windows (the border with
// the horizontal scroll bar, the column header) need of the tree tool that
// shows them. The tree tool implements it; tests use doubles.
#pragma once

namespace bvui {
class Window;
}

namespace bvtree {

class CMacroTreeNode;
class MacroTreeHeader;

class MacroTreeToolHost {
 public:
  virtual ~MacroTreeToolHost() = default;

  // A replacement for a node the framework made (a class of the tool's own),
  // or the node itself. A replacement is made with SubstituteNode, which
  // deletes the node it replaces.
  virtual CMacroTreeNode* WrapNode(CMacroTreeNode* node) { return node; }

  // The view of the current style, when the current style index is below
  // 16 and below the number of styles and that view exists; else null.
  virtual bvui::Window* ActiveView() { return nullptr; }
  // The column header of the active view, or null.
  virtual const MacroTreeHeader* ActiveHeader() { return nullptr; }
  // The width of the active view's own content, in pixels.
  virtual int ActiveContentWidth() { return 0; }
  // Whether the active view's vertical scroll range is not empty.
  virtual bool ActiveHasVerticalRange() { return false; }

  // The horizontal offset of the columns, and laying out the current view
  // again after it changed.
  virtual int HorizontalOffset() const { return 0; }
  virtual void SetHorizontalOffset(int offset) { (void)offset; }
};

}  // namespace bvtree
