// Coordinates typed into the pane's entry box, applied to the current view:
// the view's drag step takes the numbers, then every component the view's
// press took has its paste position brought up to date and its top-level
// subtree marked changed.
#pragma once

#include <string>
#include <vector>

class BvCmpnt;
class BvCmpntMan;
class BvCmpntPosition;

namespace bvpnl {

// What the entry needs of a view.
class TypedValueView {
 public:
  virtual ~TypedValueView() = default;
  virtual int ToolMode() const = 0;
  // The cursor mode word the drag step runs in (256, 128 or 32).
  virtual int HandleCursor() const = 0;
  // Whether the view has a handle axis (one number then moves along it).
  virtual bool HandleAxisSet() const = 0;
  // One drag step in `mode` that takes the typed numbers.
  virtual void TypedDragStep(int mode, const std::vector<double>& values) = 0;
  // The components the view's last press took, in order.
  virtual std::vector<BvCmpnt*> HitComponents() const = 0;
  virtual void UpdatePastePos(const std::string& key, const BvCmpntPosition& position) = 0;
  virtual BvCmpntMan* Manager() const = 0;
};

// Applies `text` when the view's tool is the interact tool and the
// typed-value flag is set. False when nothing was applied: the tool or the
// flag did not allow it, or the text was not acceptable (it then stays in
// the box).
bool ApplyTypedValue(TypedValueView& view, const std::wstring& text, bool typedValueFlag);

}  // namespace bvpnl
