// The ports of the target device as the expression compiler and the machine
// reach them: port names resolved against the device's ports, reads and
// writes of "$PORTx" taken from and given to the device's port state table.
#pragma once

#include <cstdint>
#include <string>

#include "expression/compiler/services.h"
#include "expression/machine/services.h"

class PMPICDevice;

namespace bvflow {

class DevicePortState : public bve::CompileTarget, public bve::TargetDevice {
 public:
  // Null: the device of the open document (bvflow::OpenTarget()), looked up
  // on every use.
  explicit DevicePortState(const PMPICDevice* device = nullptr) : m_device(device) {}

  // The device served now; null when there is none.
  const PMPICDevice* Device() const;

  uint32_t PortCount() const override;
  uint32_t PortWidth() const override { return RegisterBits(); }
  uint32_t RegisterBits() const override;
  uint32_t RegisterMask() const override;
  uint32_t ParsePortRef(const std::wstring& text) const override;
  // The referred bits shifted down; nothing without a port table.
  uint32_t TakeBits(uint32_t ref) override;
  // Writes at the device's time stamp; false when nothing changed.
  bool SetBits(uint32_t ref, uint32_t value, uint32_t mask) override;

 private:
  const PMPICDevice* m_device;
};

// The open document's device, for the machine's service hook
// (bve::Services::activeDevice): null while no device with a port state
// table is open.
bve::TargetDevice* OpenTargetPortState();
// The same for a compile (bve::CompileProject::Target).
bve::CompileTarget* OpenTargetCompilePorts();

}  // namespace bvflow
