// Shared helpers of the device tests: fixture files and a guard that puts
// the process-wide port settings back after a test.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "device/portref.h"

inline std::string DeviceFixturePath(const char* name) {
  return std::string(BELVOR_TEST_DATA_DIR) + "/device/" + name;
}

inline std::string ReadDeviceFixture(const char* name) {
  std::ifstream in(DeviceFixturePath(name), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sets the register width and port/ADC counts for a test and restores them.
class PortSettings {
 public:
  PortSettings(int register_bits, int ports, int adcs = 0)
      : m_bits(PortRef::GetRegisterBits()),
        m_adcBits(PortRef::GetAdcBits()),
        m_ports(PortRef::GetPortCount()),
        m_adcs(PortRef::GetAdcCount()) {
    PortRef::SetRegisterBits(register_bits);
    PortRef::SetPortCount(ports);
    PortRef::SetAdcCount(adcs);
  }
  ~PortSettings() {
    PortRef::SetRegisterBits(m_bits);
    PortRef::SetAdcBits(m_adcBits);
    PortRef::SetPortCount(m_ports);
    PortRef::SetAdcCount(m_adcs);
  }

 private:
  int m_bits, m_adcBits, m_ports, m_adcs;
};

// Makes a port reference from its fields.
inline PortRef Ref(uint32_t index, uint32_t width, uint32_t offset) {
  return PortRef::Raw(index | (width << 17) | (offset << 24));
}
