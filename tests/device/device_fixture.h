// Shared helpers of the device tests: fixture files and a guard that puts
// the process-wide port settings back after a test.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "device/portref.h"
#include "support/scoped_install.h"

inline std::string DeviceFixturePath(const char* name) {
  return std::string(BELVOR_TEST_DATA_DIR) + "/device/" + name;
}

inline std::string ReadDeviceFixture(const char* name) {
  std::ifstream in(DeviceFixturePath(name), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sets the register width and port/ADC counts for a test and restores them
// with the ADC width.
class PortSettings {
 public:
  PortSettings(int register_bits, int ports, int adcs = 0) {
    PortRef::SetRegisterBits(register_bits);
    PortRef::SetPortCount(ports);
    PortRef::SetAdcCount(adcs);
  }

 private:
  testsupport::ScopedInstall m_bits{&PortRef::SetRegisterBits, &PortRef::GetRegisterBits};
  testsupport::ScopedInstall m_adcBits{&PortRef::SetAdcBits, &PortRef::GetAdcBits};
  testsupport::ScopedInstall m_ports{&PortRef::SetPortCount, &PortRef::GetPortCount};
  testsupport::ScopedInstall m_adcs{&PortRef::SetAdcCount, &PortRef::GetAdcCount};
};

// Makes a port reference from its fields.
inline PortRef Ref(uint32_t index, uint32_t width, uint32_t offset) {
  return PortRef::Raw(index | (width << 17) | (offset << 24));
}
