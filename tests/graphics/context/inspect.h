// Drawing contexts whose op lists and batches the tests can read: an
// immediate context whose lists are InspectList objects.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <vector>

#include "graphics/context/buffered.h"
#include "graphics/context/immediate.h"

// One of a context's arrays read as it is held at the moment (growing or
// sealed): its entries, and the room it takes (the vector's capacity while
// it grows, its count once sealed).
template <class T>
class InspectArray {
 public:
  using value_type = T;
  using iterator = const T*;
  using const_iterator = const T*;

  InspectArray(std::function<std::span<const T>()> read, std::function<size_t()> room)
      : read_(std::move(read)), room_(std::move(room)) {}
  InspectArray(const InspectArray&) = delete;
  InspectArray& operator=(const InspectArray&) = delete;

  size_t size() const { return read_().size(); }
  bool empty() const { return read_().empty(); }
  size_t capacity() const { return room_(); }
  const T& operator[](size_t i) const { return read_()[i]; }
  const T* begin() const { return read_().data(); }
  const T* end() const { return read_().data() + read_().size(); }
  operator std::vector<T>() const { return {begin(), end()}; }
  friend bool operator==(const InspectArray& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::function<std::span<const T>()> read_;
  std::function<size_t()> room_;
};

// The arrays of an inspected context under their names.
#define INSPECT_ARRAY(Type, name)                                                     \
  InspectArray<Type> name{[this] { return View().name; },                            \
                          [this] { return open ? open->name.capacity() : View().name.size(); }};
#define INSPECT_ARRAYS GFX_CONTEXT_ARRAYS(INSPECT_ARRAY)

class InspectList : public GfxContextBuffered {
 public:
  using GfxContextBuffered::GfxContextBuffered;
  using GfxContextBase::colourSet;
  using GfxContextBase::currentMode;
  using GfxContextBase::currentShape;
  using GfxContextBase::ReadPositions;
  using GfxContextBase::ShapeInfo;
  using GfxContextBase::SkipArguments;
  INSPECT_ARRAYS
  // The arrays are sealed in one block, which holds their entries alone.
  bool Sealed() const { return packed != nullptr && !open; }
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

  using GfxContextBase::currentMode;
  using GfxContextBase::currentShape;
  using GfxContextBase::recording;
  INSPECT_ARRAYS
  // The last list id handed out.
  int32_t& lastListId = lists->lastId;
};
