// What the data recorder's calls need of the open project: its recorder
// and the present state of its simulated device (the time, the port and
// analogue histories, the port and channel counts). The program installs
// the open document's (document/engineservices.cpp); without one the calls
// find the recorder of the open document and no device, and every call that
// needs the present time does nothing.
#pragma once

#include <cstdint>

class ChipStateTable;

namespace bvscope {
class BvScopeManager;
}

namespace bvinst {

struct RecorderDevice {
  // The simulation time in microseconds.
  uint64_t now = 0;
  const ChipStateTable* ports = nullptr;
  const ChipStateTable* analogs = nullptr;
  uint32_t portCount = 0;
  uint32_t analogCount = 0;
  uint32_t registerBits = 8;
};

class RecorderSource {
 public:
  virtual ~RecorderSource() = default;
  // The open document's recorder, or null.
  virtual bvscope::BvScopeManager* Recorder();
  // False without an open project or device.
  virtual bool Device(RecorderDevice& out) = 0;
};

// The installed source, else one with the current recorder and no device.
RecorderSource& CurrentRecorderSource();
// Installs a source (null: the default back); answers the previous one.
RecorderSource* SetRecorderSource(RecorderSource* source);

}  // namespace bvinst
