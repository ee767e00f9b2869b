// Panels of primitive components ready to draw, shared by the manager's
// graphics tests, the panel view's tests and their benchmarks. Header only:
// the programs that include it link the component layer.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "base/lock/timedlock.h"
#include "components/graphics/primitives.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/loadhost.h"
#include "components/model/treewalk.h"

namespace shapepanels {

// What the dispatcher's first "Property" and "Redraw" events do to each
// component of the panel, so that the graphics task builds them all. Under
// the component-tree lock: a real dispatcher may be running those events
// at the same time.
inline void PrepareForDrawing(BvCmpntMan& man) {
  ScopedLock hold(man.TreeLock());
  for (BvCmpnt* n = man.GetRoot(); n; n = bvcmp::NextBelow(n, man.GetRoot())) {
    if (auto* p = dynamic_cast<BvCmpntPrimitive*>(n)) {
      p->ReadProperties();
      p->WriteNode();
    }
    n->SetStateFlags(n->GetStateFlags() | bvcmp::kStateRedrawRun);
  }
}

// Reads the panel file at `path` (a "root" element holding the panel's
// root component) into `man`'s tree, prepared for drawing.
inline bool LoadPanelFile(BvCmpntMan& man, const std::string& path) {
  std::string bytes;
  if (!bvcmp::ReadWholeFile(path, bytes)) return false;
  const size_t from = bytes.find("<root>"), to = bytes.rfind("</root>");
  if (from == std::string::npos || to == std::string::npos || to < from + 6) return false;
  const std::string xml = "<root><components>" + bytes.substr(from + 6, to - from - 6) + "</components></root>";
  CBvArchive archive;
  if (!archive.AttachBuffer(xml.c_str(), CBvArchive::kLoad)) return false;
  man.Serialize(archive);
  PrepareForDrawing(man);
  return true;
}

// `count` shapes (boxes of side `size`) on a square grid `spacing` apart,
// centred on the origin, prepared for drawing; `reach` is the grid's side.
struct ShapeGrid {
  std::vector<BvCmpnt*> shapes;
  double reach = 0;
};

inline ShapeGrid AddShapeGrid(BvCmpntMan& man, int count, double size, double spacing) {
  ShapeGrid grid;
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  for (int i = 0; i < count; ++i) {
    auto* shape = new BvCmpnt_Shape;
    man.LinkChild(shape, man.GetRoot());
    shape->SetLocalScale(size, size, size);
    shape->SetLocalPosition((i % side - side / 2) * spacing, (i / side - side / 2) * spacing, 0);
    shape->ReadProperties();
    shape->WriteNode();
    shape->SetStateFlags(shape->GetStateFlags() | bvcmp::kStateRedrawRun);
    grid.shapes.push_back(shape);
  }
  grid.reach = spacing * side;
  return grid;
}

}  // namespace shapepanels
