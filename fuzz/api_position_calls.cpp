// Fuzz target: the position, maths, camera and collision calls of component
// macros, and their link bars, text labels and point clouds, on a small
// panel (a tank with its part "gauge", a lamp, two views so that the camera
// of the second exists). The input is a series of calls: a byte picks the
// call, then each argument takes what its type needs: handles pick a
// component (by handle or name), a handle made by an earlier call (position
// handles and overlays alike), 0 or a raw number; floats take eight bytes as
// a double (any bit pattern: NaN, infinities, denormals); arrays are of any
// element type, length and number of dimensions, passed whole or from an
// element on; other numbers take one byte, or four for an offset word, a
// count or a grid size. Handle objects made during an input are swept before
// the next.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/components/model/load_doubles.h"
#include "api/perform.h"
#include "api/tree.h"
#include "archive/archive.h"
#include "components/events/events.h"
#include "components/graphics/gfxwnd.h"
#include "components/graphics/mangfx.h"
#include "components/handles/handles.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "expression/machine/core.h"
#include "expression/machine/services.h"
#include "expression/values/cell.h"
#include "expression/values/var.h"
#include "support/hosted_manager.h"

namespace {

const wchar_t* const kDirectories[] = {L"Panel.Position", L"Panel.Position.Math", L"Panel.Position.Camera",
                                       L"Panel.Collision",  L"Panel.LinkBar",       L"Panel.TextLabel",
                                       L"Panel.PCloud"};

std::string Part(const char* name, const std::string& place, const std::string& children = "") {
  return std::string("<component class_type='built' codename='") + name + "'" + place +
         "><properties/><values/><events/><apis/><variables/>" + children + "<definition guid='{F-" + name +
         "}' vmin='1' vmaj='1' visiblename='' description='' expose=''/></component>";
}

std::string Panel() {
  const std::string place = cmpnttest::kPlace;
  return "<root><components><component class_type='root' codename='panel'" + place +
         "><properties/><values/><events/><apis/><variables/>" + Part("tank", place, Part("gauge", place)) +
         Part("lamp", place) + "</component></components></root>";
}

class ViewDouble : public CGfxWnd {
 public:
  bvgl::ClientSize GetClientSize() const override { return {32, 32}; }
  void Present(const bvgfx::CImage&) override {}
  void RequestRepaint() override {}
  int32_t GetLayer() const override { return 0; }
  bool IsShown() const override { return true; }
};

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool More(size_t n) const { return at_ + n <= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  double Double() {
    uint8_t bytes[8] = {};
    for (uint8_t& b : bytes) b = Byte();
    double d;
    std::memcpy(&d, bytes, sizeof d);
    return d;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

BVE_Var HandleVar(uint32_t h) { return BVE_Var(bve::kTypeHandle, BVE_Value(h)); }

uint32_t Word(Input& in) {
  uint32_t w = 0;
  for (int k = 0; k < 4; ++k) w = (w << 8) | in.Byte();
  return w;
}

// An array argument: floats, words, signed words or bytes, of 0 to 300
// elements in one or two dimensions (kept in `store`); the cell designates
// the whole array, one row of it or one element.
BVE_Cell PickArray(Input& in, std::vector<BVE_Var>& store) {
  static const uint32_t kTypes[] = {bve::kTypeFloat, bve::kTypeU32, bve::kTypeS32, bve::kTypeU8};
  const uint8_t shape = in.Byte();
  BVE_Var v(kTypes[shape % 4], BVE_Value(0u));
  const uint32_t rows = (shape & 4) ? 1 + in.Byte() % 8 : 0;
  const uint32_t length = in.Byte() % 301;
  if (rows) v.AddDimension(rows);
  v.AddDimension(length);
  const uint32_t count = std::min<uint32_t>(v.GetElementCount(), 64);
  for (uint32_t i = 0; i < count; ++i) v.SetElement(i, BVE_Value(double(int8_t(in.Byte()))));
  store.push_back(v);
  BVE_Cell cell(&store.back());
  if (rows && (shape & 8)) cell = BVE_Cell(1, (in.Byte() % rows) * length, &store.back());
  if ((shape & 16) && length) cell = BVE_Cell(rows ? 2 : 1, in.Byte() % length, &store.back());
  return cell;
}

// The handle argument a byte picks.
BVE_Var PickHandle(uint8_t pick, BvCmpntMan& man, const std::vector<uint32_t>& made, Input& in) {
  BvCmpnt* root = man.GetRoot();
  BvCmpnt* tank = root ? root->FirstChild() : nullptr;
  switch (pick % 8) {
    case 0: return HandleVar(tank ? tank->GetHandle() : 0);
    case 1: return HandleVar(root ? root->GetHandle() : 0);
    case 2: return BVE_Var(std::string("gauge"));
    case 3: return BVE_Var(std::string("lamp"));
    case 4: return HandleVar(0);
    case 5: return HandleVar(made.empty() ? 0 : made[in.Byte() % made.size()]);
    case 6: return BVE_Var(std::string("nothing"));
    default: return HandleVar(uint32_t(in.Byte()) * 2654435761u);
  }
}

}  // namespace

#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  static const bool registered = (RegisterBuiltInEvents(), true);
  (void)registered;
  std::vector<BvQuorvantApiLeaf*> calls;
  for (const wchar_t* path : kDirectories) {
    BvQuorvantApi* dir = BvQuorvantApi::FindByPath(&BvQuorvantApiRoot::Get(), path);
    for (BvQuorvantApi* node = dir ? dir->FirstChild() : nullptr; node; node = node->NextSibling())
      if (auto* leaf = dynamic_cast<BvQuorvantApiLeaf*>(node); leaf && bvapi::FindPerform(leaf->ClassName()))
        calls.push_back(leaf);
  }
  if (calls.empty()) return 0;
  std::vector<uint32_t> made;
  {
    testsupport::HostedManager man;
    cmpnttest::LoadHostDouble loads;
    bve::ComponentTree* const saved = bve::GetServices().components;
    bve::GetServices().components = &man;
    const std::string panel = Panel();
    CBvArchive archive;
    if (archive.AttachBuffer(panel.c_str(), CBvArchive::kLoad)) man.Serialize(archive);
    ViewDouble views[2];
    for (ViewDouble& v : views) man.Gfx().GetViewCtxt(&v, 1000);
    BvCmpnt* caller = man.GetRoot() ? man.GetRoot()->FirstChild() : nullptr;
    BVE_Core runtime;
    runtime.BindComponent(caller ? caller->View() : nullptr);

    Input in(data, size);
    for (int n = 0; n < 64 && in.More(2); ++n) {
      BvQuorvantApiLeaf* call = calls[in.Byte() % calls.size()];
      const uint32_t given = call->GetParamCount() ? in.Byte() % (call->GetParamCount() + 1) : 0;
      // Room for every argument: the cells point into these.
      std::vector<BVE_Var> args, arrays;
      args.reserve(given);
      arrays.reserve(given);
      std::vector<BVE_Cell> cells;
      for (uint32_t i = 0; i < given; ++i) {
        const uint32_t type = call->GetParamType(i);
        if (type & bve::kFlagArray) {
          cells.push_back(PickArray(in, arrays));
          continue;
        }
        if (type == bve::kTypeHandle)
          args.push_back(PickHandle(in.Byte(), man, made, in));
        else if (type == bve::kTypeFloat)
          args.push_back(BVE_Var(bve::kTypeFloat, BVE_Value(in.Double())));
        else if (in.Byte() & 1)
          args.push_back(BVE_Var(bve::kTypeU32, BVE_Value(Word(in))));
        else
          args.push_back(BVE_Var(type ? type : bve::kTypeU32, BVE_Value(uint32_t(in.Byte()))));
        cells.emplace_back(&args.back());
      }
      BVE_Var result;
      call->Perform(result, runtime, int32_t(cells.size()), cells.data());
      if (result.Type() == bve::kTypeHandle) made.push_back(uint32_t(result.GetUnsigned(0, false)));
    }
    for (ViewDouble& v : views) man.Gfx().ReleaseViewCtxt(&v);
    // The handles made go while their tree host lives.
    bvcmp::HandleRegistry& registry = bvcmp::HandleRegistry::Instance();
    registry.SetGeneration(registry.Generation() + 1 ? registry.Generation() + 1 : 1);
    uint32_t cursor = 0;
    registry.Sweep(registry.Generation(), cursor, bvcmp::kSweepAll, true);
    registry.DeleteReleased();
    bve::GetServices().components = saved;
  }
  return 0;
}
