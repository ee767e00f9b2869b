// Drawing contexts whose op lists and batches the tests can read: an
// immediate context whose lists are InspectList objects.
#pragma once

#include <cstdint>

#include "graphics/context/buffered.h"
#include "graphics/context/immediate.h"

class InspectList : public GfxContextBuffered {
 public:
  using GfxContextBuffered::GfxContextBuffered;
  using GfxContextBase::colours;
  using GfxContextBase::colourSet;
  using GfxContextBase::currentMode;
  using GfxContextBase::currentShape;
  using GfxContextBase::doubleArgs;
  using GfxContextBase::ids;
  using GfxContextBase::intArgs;
  using GfxContextBase::matrices;
  using GfxContextBase::normals;
  using GfxContextBase::ops;
  using GfxContextBase::ReadPositions;
  using GfxContextBase::ShapeInfo;
  using GfxContextBase::shapes;
  using GfxContextBase::SkipArguments;
  using GfxContextBase::texCoords;
  using GfxContextBase::texGenPlanes;
  using GfxContextBase::vertices;
};

class InspectImmediate : public GfxContextImmediate {
 public:
  explicit InspectImmediate(bool hardware = false) : GfxContextImmediate(hardware) {}
  GfxContextBuffered* CreateBuffered() override { return new InspectList(this, hardware); }

  // The list of an id, null for none.
  InspectList* List(int id) {
    const auto found = lists->byId.find(static_cast<uint32_t>(id));
    return found != lists->byId.end() ? static_cast<InspectList*>(found->second) : nullptr;
  }
  int32_t EnableCount(int capability) const { return stateBlock->enableCount[capability]; }
  double DepthOffset() const { return stateBlock->depthOffset; }

  using GfxContextBase::colours;
  using GfxContextBase::currentMode;
  using GfxContextBase::currentShape;
  using GfxContextBase::normals;
  using GfxContextBase::ops;
  using GfxContextBase::recording;
  using GfxContextBase::shapes;
  using GfxContextBase::texCoords;
  using GfxContextBase::vertices;
  // The last list id handed out.
  int32_t& lastListId = lists->lastId;
};
