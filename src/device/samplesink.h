// Where the device state tables hand their samples: the data scope of the
// in-circuit tools. The scope registers itself while its pane exists; the
// tables call it from whichever thread wrote the value.
#pragma once

#include <cstdint>

namespace bvdev {

class DeviceSampleSink {
 public:
  virtual ~DeviceSampleSink() = default;
  // One value of a channel (a port index or an ADC channel) at a time.
  virtual void AddSample(uint32_t channel, uint64_t time, double value) = 0;
  // The changed bits of a port below 32 and their new values at a time.
  virtual void AddPortBits(uint32_t port, uint32_t changed, uint64_t time, uint32_t bits) = 0;
};

// Installs the program-wide sink (null: none) and returns the previous one.
// When it returns, no call into the previous sink is running any more, so a
// pane may unregister and then be destroyed.
DeviceSampleSink* SetDeviceSampleSink(DeviceSampleSink* sink);

}  // namespace bvdev
