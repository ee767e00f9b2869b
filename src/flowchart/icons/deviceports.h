// The open document's target device as the layers below the icons reach it:
// port names resolved against the device's ports and reads and writes of
// "$PORTx" taken from and given to its port state table (the expression
// compiler and the machine), and the code generator it names (the reformer's
// rule loader). The program installs these adapters at start-up; they follow
// the open document (bvflow::OpenTargetDeviceNow) on every use.
#pragma once

#include <cstdint>
#include <string>

#include "expression/compiler/services.h"
#include "expression/machine/services.h"
#include "expression/reformer/rule_loader.h"

class PMPICDevice;

namespace bvflow {

class DevicePortState : public bve::CompileTarget, public bve::TargetDevice {
 public:
  // Null: the device of the open document (bvflow::OpenTargetDeviceNow()),
  // looked up on every use.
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
// The same for a compile (bve::CompilerServices::target).
bve::CompileTarget* OpenTargetCompilePorts();

// The code generator that the open document's device names, for the
// reformer's rule loader (bve::SetCodeGeneratorSource).
class OpenTargetGenerator : public bve::CodeGeneratorSource {
 public:
  bool GetGeneratorFile(std::wstring& file) override;
};

}  // namespace bvflow
