// The open document's target device for the icon tests: an 8-bit device
// described in the test, installed as the open target, the compile's
// project and the machine's active device while the object lives.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device/chipstate.h"
#include "device/picdevice.h"
#include "expression/compiler/services.h"
#include "expression/machine/services.h"
#include "flowchart/icons/deviceports.h"
#include "flowchart/model/portvars.h"

namespace runtest {

// The device of the open document and the compile's view of the project,
// both put back after the test, with the process-wide port settings.
class OpenDevice : public bvflow::OpenTargetDevice, public bve::CompileProject {
 public:
  explicit OpenDevice(bve::ComponentView* panel)
      : m_panel(panel),
        m_bits(PortRef::GetRegisterBits()),
        m_ports(PortRef::GetPortCount()),
        m_previousOpen(bvflow::OpenTarget()),
        m_previousProject(bve::GetCompilerServices().currentProject),
        m_previousDevice(bve::GetServices().activeDevice) {
    bvflow::OpenTarget() = this;
    s_current = this;
    bve::GetCompilerServices().currentProject = [] { return static_cast<bve::CompileProject*>(s_current); };
    bve::GetServices().activeDevice = &bvflow::OpenTargetPortState;
  }
  ~OpenDevice() override {
    bve::GetServices().activeDevice = m_previousDevice;
    bve::GetCompilerServices().currentProject = m_previousProject;
    s_current = nullptr;
    bvflow::OpenTarget() = m_previousOpen;
    PortRef::SetRegisterBits(m_bits);
    PortRef::SetPortCount(m_ports);
  }
  const PMPICDevice* GetTargetDevice() const override { return device.get(); }
  bve::ComponentView* PanelRoot() override { return m_panel; }
  bve::CompileTarget* Target() override { return bvflow::OpenTargetCompilePorts(); }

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
  static inline OpenDevice* s_current = nullptr;
  bve::ComponentView* m_panel;
  int m_bits, m_ports;
  bvflow::OpenTargetDevice* m_previousOpen;
  bve::CompileProject* (*m_previousProject)();
  bve::TargetDevice* (*m_previousDevice)();
};

}  // namespace runtest
