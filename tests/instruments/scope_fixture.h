// A recorder on a small simulated chip: four 8-bit ports and four
// analogue channels with their value histories, and one group.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "device/chipstate.h"
#include "device/portref.h"
#include "instruments/scope/group.h"
#include "instruments/scope/history.h"
#include "instruments/scope/manager.h"
#include "instruments/scope/stream.h"

namespace bvscope::testing {

class ScopeFixture : public ::testing::Test {
 protected:
  ScopeFixture() {
    manager.SetChip({4, 4, 8});
    group = manager.AddGroup(L"group", 0);
  }

  // The port's value from the time on.
  void Port(uint32_t port, uint64_t time, uint32_t value) {
    ports.SetPortValue(time, PortRef::FromIndex(port), value);
  }
  void Analog(uint32_t channel, uint64_t time, float value) { analogs.SetAdcValue(time, channel, value); }
  // A square wave on bit 0 of the port: low from `from`, high half a period
  // later, and so on, `cycles` times.
  void Square(uint32_t port, uint64_t from, uint32_t period, int cycles) {
    for (int i = 0; i < cycles; ++i) {
      Port(port, from + uint64_t(i) * period, 0);
      Port(port, from + uint64_t(i) * period + period / 2, 1);
    }
  }
  // A live stream of bit 0 of the port.
  BvScopeStream* Bit0(uint32_t port, const wchar_t* name = L"bit") {
    BvScopeStream* s = group->AddStream(name);
    s->AddPort(port | (1u << 17), 1, false, false);
    return s;
  }
  InputHistories Inputs() const { return {&ports, &analogs}; }
  std::vector<double> RingValues(const BvScopeStream& s) const {
    std::vector<double> out;
    uint32_t n = 0;
    const double* older = s.GetRingSegment(false, n);
    out.insert(out.end(), older, older + n);
    const double* newer = s.GetRingSegment(true, n);
    out.insert(out.end(), newer, newer + n);
    return out;
  }

  ChipStateTable ports{4, ChipStateTable::kPorts};
  ChipStateTable analogs{4, ChipStateTable::kAdc};
  BvScopeManager manager;
  BvScopeGroup* group = nullptr;
};

}  // namespace bvscope::testing
