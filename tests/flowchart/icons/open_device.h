// The open document's target device for the icon tests: an 8-bit device
// described in the test, reached by the compiles and the machine as the
// program reaches it while the object lives.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device/chipstate.h"
#include "device/picdevice.h"
#include "expression/compiler/services.h"
#include "expression/machine/services.h"
#include "flowchart/icons/deviceports.h"
#include "flowchart/model/modelservices.h"
#include "support/scoped_install.h"

namespace runtest {

// The open document with its device, installed with the adapters of the
// program that reach the device (the compile's and the machine's ports) and
// put back after the test, with the process-wide port settings.
class OpenDevice : public bvflow::ProjectDocument {
 public:
  OpenDevice() {
    m_installs.Add(&PortRef::SetRegisterBits, &PortRef::GetRegisterBits);
    m_installs.Add(&PortRef::SetPortCount, &PortRef::GetPortCount);
    m_installs.Add(bvflow::GetModelServices().document, this);
    m_installs.Add(bve::GetCompilerServices().target, &bvflow::OpenTargetCompilePorts);
    m_installs.Add(bve::GetServices().activeDevice, &bvflow::OpenTargetPortState);
  }
  const PMPICDevice* GetTargetDevice() const override { return device.get(); }

  // An 8-bit device: port A with pins 0-7, port B with pins 0-3, port C
  // without pins, port D with pin 0; with the interrupts given (the inside
  // of its "interrupts" element).
  void Load(const std::string& interrupts = "") {
    std::string pins;
    for (int b = 0; b < 8; ++b)
      pins += "<pin name='A" + std::to_string(b) + "' port='0' bit='" + std::to_string(b) + "'/>";
    for (int b = 0; b < 4; ++b)
      pins += "<pin name='B" + std::to_string(b) + "' port='1' bit='" + std::to_string(b) + "'/>";
    pins += "<pin name='D0' port='3' bit='0'/>";
    const std::string xml =
        "<qvd><device product='SCADA' name='X' bits='8'><clock master_divider='4'/><pins>" + pins +
        "</pins><interrupts>" + interrupts + "</interrupts></device></qvd>";
    PMPICDevice described;
    std::wstring error;
    ASSERT_EQ(described.LoadText(L"SCADA", L"", xml, error), 0) << error;
    ASSERT_TRUE(described.ReadPins(error)) << error;
    // The copy sizes its port state table for the ports read.
    device = std::make_unique<PMPICDevice>();
    device->CopyFrom(described);
    ASSERT_NE(device->GetPortTable(), nullptr);
    ASSERT_GE(device->GetPortTable()->GetCount(), 2u);
  }

  std::unique_ptr<PMPICDevice> device;

 private:
  testsupport::InstallList m_installs;
};

}  // namespace runtest
