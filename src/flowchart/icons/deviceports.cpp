/*
 * Forwards port queries, reads and writes to a device fetched through Device() at each call, with
 * zero or false as the answer when it is absent. One static adapter, bound to no device, serves
 * both the compiler and the machine.
 */
#include "flowchart/icons/deviceports.h"

#include "device/chipstate.h"
#include "device/picdevice.h"
#include "device/portref.h"
#include "flowchart/model/portvars.h"

namespace bvflow {

const PMPICDevice* DevicePortState::Device() const {
  return m_device ? m_device : OpenTargetDeviceNow();
}

uint32_t DevicePortState::PortCount() const {
  const PMPICDevice* device = Device();
  const int count = device ? device->GetPortRecordCount() : 0;
  // A negative count would wrap to a huge unsigned number, so it becomes 0.
  return count > 0 ? uint32_t(count) : 0;
}

uint32_t DevicePortState::RegisterBits() const { return uint32_t(PortRef::GetRegisterBits()); }

uint32_t DevicePortState::RegisterMask() const { return GetRegisterMask(); }

uint32_t DevicePortState::ParsePortRef(const std::wstring& text) const {
  // The leading :: picks the free function; without it the member would call itself. The mask
  // clears bit 31 of the result.
  return ::ParsePortRef(text).Value() & 0x7FFFFFFFu;
}

uint32_t DevicePortState::TakeBits(uint32_t ref) {
  const PMPICDevice* device = Device();
  ChipStateTable* table = device ? device->GetPortTable() : nullptr;
  return table ? table->TakeBits(PortRef::Complete(ref)) : 0;
}

bool DevicePortState::SetBits(uint32_t ref, uint32_t value, uint32_t mask) {
  const PMPICDevice* device = Device();
  ChipStateTable* table = device ? device->GetPortTable() : nullptr;
  // A non-null table implies a non-null device, so the && also guards the time stamp call.
  return table && table->SetPortBits(device->GetTimeStamp(), PortRef::Complete(ref), value, mask);
}

namespace {

DevicePortState& OpenState() {
  static DevicePortState state;
  return state;
}

}  // namespace

bve::TargetDevice* OpenTargetPortState() {
  const PMPICDevice* device = OpenState().Device();
  return device && device->GetPortTable() ? &OpenState() : nullptr;
}

// Unlike OpenTargetPortState, this needs no port table.
bve::CompileTarget* OpenTargetCompilePorts() { return OpenState().Device() ? &OpenState() : nullptr; }

bool OpenTargetGenerator::GetGeneratorFile(std::wstring& file) {
  const PMPICDevice* device = OpenTargetDeviceNow();
  // On failure the caller's string stays untouched.
  if (!device) return false;
  file = device->GetBuildInfo().generatorFile;
  return true;
}

}  // namespace bvflow
