// The data recorder calls performed as the API-call instruction does, on a
// recorder of a small simulated chip (four 8-bit ports, four analogue
// channels) that the fixture installs as the open project's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../api/direct_calls.h"
#include "components/handles/handles.h"
#include "device/chipstate.h"
#include "device/portref.h"
#include "expression/values/types.h"
#include "expression/values/var.h"
#include "instruments/calls/recordersource.h"
#include "instruments/scope/group.h"
#include "instruments/scope/manager.h"
#include "instruments/scope/stream.h"

namespace rectest {

using apitest::Array;
using apitest::Bool;
using apitest::Float;
using apitest::Handle;
using apitest::Perform;
using apitest::S32;
using apitest::Text;
using apitest::U32;
using apitest::UnsignedOf;
using bvscope::BvScopeGroup;
using bvscope::BvScopeStream;

inline std::vector<double> Floats(const BVE_Var& v) {
  std::vector<double> out;
  for (uint32_t i = 0; i < v.GetElementCount(); ++i) out.push_back(v.GetFloat(i, false));
  return out;
}

class RecorderCalls : public ::testing::Test, public bvinst::RecorderSource {
 protected:
  void SetUp() override {
    manager.SetChip({4, 4, 8});
    manager.SetTickPeriod(1.0 / 4000000.0);
    previousPorts_ = PortRef::GetPortCount();
    PortRef::SetPortCount(4);
    previous_ = bvinst::SetRecorderSource(this);
  }
  void TearDown() override {
    // The wrappers end their objects while the recorder still exists.
    for (uint32_t h : made_) delete BvHandleObject::FromHandle(h);
    manager.PurgeRetired();
    bvinst::SetRecorderSource(previous_);
    PortRef::SetPortCount(previousPorts_);
  }

  bvscope::BvScopeManager* Recorder() override { return &manager; }
  bool Device(bvinst::RecorderDevice& out) override {
    if (!deviceOpen) return false;
    out.now = now;
    out.ports = &ports;
    out.analogs = &analogs;
    out.portCount = 4;
    out.analogCount = 4;
    out.registerBits = 8;
    return true;
  }

  BVE_Var Call(const wchar_t* path, std::vector<BVE_Var> args) { return Perform(path, args); }
  uint64_t Number(const wchar_t* path, std::vector<BVE_Var> args) { return UnsignedOf(Call(path, std::move(args))); }
  // The call with argument `at` a variable the caller keeps (an array or a
  // by-reference output), written back into it.
  BVE_Var CallWith(const wchar_t* path, std::vector<BVE_Var> args, size_t at, BVE_Var& var) {
    args.insert(args.begin() + ptrdiff_t(at), var);
    BVE_Var result = Perform(path, args);
    var = args[at];
    return result;
  }

  uint32_t AddGroup(const std::string& name = "group") {
    const uint32_t h = uint32_t(Number(L"DataRecorder.AddGroup", {Text(name)}));
    if (h) made_.push_back(h);
    return h;
  }
  uint32_t AddStream(uint32_t group, const std::string& name = "stream") {
    const uint32_t h = uint32_t(Number(L"DataRecorder.AddStream", {Handle(group), Text(name)}));
    if (h) made_.push_back(h);
    return h;
  }
  uint32_t AddBuffer(uint32_t group, double clockStep, uint32_t samples) {
    const uint32_t h =
        uint32_t(Number(L"DataRecorder.AddBuffer", {Handle(group), Text("buffer"), Float(clockStep), U32(samples)}));
    if (h) made_.push_back(h);
    return h;
  }
  // A stream of bit 0 of port 0.
  uint32_t Bit0Stream(uint32_t group) {
    const uint32_t s = AddStream(group, "bit");
    EXPECT_EQ(Number(L"DataRecorder.AddPort", {Handle(s), U32(0), U32(1)}), 1u);
    return s;
  }
  static BvScopeStream* StreamOf(uint32_t h) { return HandleToWrapped<BvScopeStream>(h); }
  static BvScopeGroup* GroupOf(uint32_t h) { return HandleToWrapped<BvScopeGroup>(h); }

  void Port(uint32_t port, uint64_t time, uint32_t value) { ports.SetPortValue(time, PortRef::FromIndex(port), value); }
  // Bit 0 of the port low from `from`, high half a period later, `cycles`
  // times.
  void Square(uint32_t port, uint64_t from, uint32_t period, int cycles) {
    for (int i = 0; i < cycles; ++i) {
      Port(port, from + uint64_t(i) * period, 0);
      Port(port, from + uint64_t(i) * period + period / 2, 1);
    }
  }

  ChipStateTable ports{4, ChipStateTable::kPorts};
  ChipStateTable analogs{4, ChipStateTable::kAdc};
  bvscope::BvScopeManager manager;
  uint64_t now = 10000;
  bool deviceOpen = true;

 private:
  bvinst::RecorderSource* previous_ = nullptr;
  int previousPorts_ = 0;
  std::vector<uint32_t> made_;
};

}  // namespace rectest
