// An open project for the QVD and Tree call tests: a document whose target
// device is loaded from a description text, installed as the open one.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "device/picdevice.h"
#include "device/portref.h"
#include "flowchart/model/modelservices.h"
#include "support/scoped_install.h"

namespace apitest {

// The example project's description.
inline constexpr const char* kExampleDescription =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<description>\n"
    "  <device product=\"SCADA\" family=\"SCADA\" name=\"Panel\" file=\"Panel\" namealt=\"Panel\" bits=\"32\" "
    "proglang=\"C\">\n"
    "    <adc bits=\"10\"/>\n"
    "    <clock master_divider=\"1\" max_speed=\"20000000\" prescale_bits=\"1\" fixed=\"0\" default=\"1000000\"\n"
    "           value=\"1000000\"/>\n"
    "  </device>\n"
    "</description>\n";

class DeviceDocument : public bvflow::ProjectDocument {
 public:
  const PMPICDevice* GetTargetDevice() const override { return device; }
  PMPICDevice* GetTargetDeviceToUse() override { return device; }
  PMPICDevice* device = nullptr;
};

// Loads `description` into its own device and opens it for the calls.
class OpenDevice {
 public:
  explicit OpenDevice(const std::string& description = kExampleDescription) {
    std::wstring error;
    EXPECT_EQ(device.LoadText(L"SCADA", L"", description, error), 0) << testing::PrintToString(error);
    document.device = &device;
  }

  // The device's load sets the program-wide port widths: put back after.
  testsupport::ScopedInstall bits{&PortRef::SetRegisterBits, &PortRef::GetRegisterBits};
  testsupport::ScopedInstall adcBits{&PortRef::SetAdcBits, &PortRef::GetAdcBits};
  testsupport::ScopedInstall ports{&PortRef::SetPortCount, &PortRef::GetPortCount};
  testsupport::ScopedInstall adcs{&PortRef::SetAdcCount, &PortRef::GetAdcCount};
  PMPICDevice device;
  DeviceDocument document;
  testsupport::ScopedInstall open{bvflow::GetModelServices().document, &document};
};

}  // namespace apitest
