// PMPICDevice: the port, pin and ADC channel records of "device.pins".
#include "device/numtext.h"
#include "device/picdevice.h"
#include "uiseam/texts.h"

using namespace bvdev;

namespace {

const PMPICDevice::PortInfo kNoPort{};
const PMPICDevice::PinInfo kNoPin{};
const PMPICDevice::AdcInfo kNoAdc{PortRef(), 0};

}  // namespace

// Highest port number plus one, so ports without pins below it count too. The last record has its
// ref set, because ReadPins adds records only up to the port it is about to fill.
int PMPICDevice::GetPortCount() const {
  return m_ports.empty() ? 0 : static_cast<int>(m_ports.back().ref.GetIndex()) + 1;
}

const PMPICDevice::PortInfo& PMPICDevice::GetPortInfo(int index) const {
  return index >= 0 && index < GetPortRecordCount() ? m_ports[static_cast<size_t>(index)] : kNoPort;
}

const PMPICDevice::PinInfo& PMPICDevice::GetPinInfo(int index) const {
  return index >= 0 && index < GetPinCount() ? m_pins[static_cast<size_t>(index)] : kNoPin;
}

const PMPICDevice::AdcInfo& PMPICDevice::GetAdcInfo(uint32_t channel) const {
  channel &= 0xFFF;
  return channel < m_adcs.size() ? m_adcs[channel] : kNoAdc;
}

// Shifted down to the reference's own bit 0: pinMask 0xF3 seen through 4 bits at offset 4 gives
// 0xF. Unknown ports and ports without pins give 0.
uint32_t PMPICDevice::GetPortPinMask(PortRef ref) const {
  if (!ref.IsValid()) return 0;
  const PortInfo& port = GetPortInfo(static_cast<int>(ref.GetIndex()));
  if (!port.ref.IsValid()) return 0;
  return Shr(port.pinMask, ref.GetOffset()) & ref.GetMask();
}

bool PMPICDevice::ReadPins(std::wstring& error) {
  m_ports.clear();
  m_pins.clear();
  m_adcs.clear();
  XMLTokenNode* pins = FindDescriptionPath(L"device.pins");
  if (!pins) {
    PortRef::SetPortCount(0);
    PortRef::SetAdcCount(0);
    FitStateTables();
    return true;
  }
  // Drops what was read so far, so a failed read leaves no ports, pins or channels behind.
  auto fail = [&](uint32_t id, const std::wstring& suffix) {
    error = LoadStringText(id) + suffix;
    m_ports.clear();
    m_pins.clear();
    m_adcs.clear();
    PortRef::SetPortCount(0);
    PortRef::SetAdcCount(0);
    return false;
  };
  m_info.sides = GetXmlAttrNumber(pins, L"sides", 2);
  // Negative counts lift the upper limit in the PortRef checks until the real counts are set after
  // the loop.
  PortRef::SetPortCount(-1);
  PortRef::SetAdcCount(-1);
  int32_t k = 0;
  for (XMLTokenNode* e = pins->FindChild(L"pin"); e; e = e->NextSameNamedNode(), ++k) {
    int32_t port = GetXmlAttrNumber(e, L"port", -1);
    int32_t bit = GetXmlAttrNumber(e, L"bit", -1);
    // A pin is either on no port at all or on a port bit that a 32-bit port
    // value can hold.
    bool no_port = port == -1 && bit == -1;
    if (!no_port && (port == -1 || bit == -1 || port < 0 || bit < 0 || bit >= 32)) {
      return fail(txt::kDescriptionBadPin, FormatIds(L" <device.pins.pin>:port[%d,%d]", {port, bit}));
    }
    PinInfo pin;
    pin.adc = static_cast<uint32_t>(GetXmlAttrNumber(e, L"adc", -1)) & 0xFFF;
    if (!no_port) pin.ref = PortRef::MakePin(static_cast<uint32_t>(port), static_cast<uint32_t>(bit));
    pin.name = GetXmlAttrText(e, L"name", L"");
    pin.caption = GetXmlAttrText(e, L"caption", L"");
    m_pins.push_back(pin);
    uint32_t index = pin.ref.GetIndex();
    if (index != PortRef::kNone) {
      uint32_t bitmask = 1u << bit;
      if (index < m_ports.size() && (m_ports[index].pinMask & bitmask)) {
        return fail(txt::kDescriptionDuplicate, FormatIds(L" <device.pins.pin>:port[%d,%d]", {port, bit}));
      }
      // Ports may come in any order: a first pin on port 3 also creates blank records for 0 to 2,
      // which stay blank unless a later pin fills them.
      if (index >= m_ports.size()) m_ports.resize(index + 1);
      PortInfo& record = m_ports[index];
      // Turns the pin reference into one for the whole port: the mask drops width and offset, then
      // the register width goes in at bit 17. Any pin of port 1 with 8-bit registers gives
      // 0x100001.
      record.ref = PortRef::Raw((pin.ref.Value() & 0x8001FFFFu) |
                                (static_cast<uint32_t>(PortRef::GetRegisterBits() & 0x7F) << 17));
      record.pinMask |= bitmask;
    }
    if (pin.adc != PortRef::kNone) {
      // A pin of -1 marks a channel that exists only because the table was enlarged past it, so it
      // can still be claimed.
      if (pin.adc < m_adcs.size() && m_adcs[pin.adc].pin != -1) {
        return fail(txt::kDescriptionDuplicate,
                    FormatIds(L" <device.pins.pin>:adc[%d]", {static_cast<int64_t>(pin.adc)}));
      }
      if (pin.adc >= m_adcs.size()) m_adcs.resize(pin.adc + 1);
      m_adcs[pin.adc] = AdcInfo{pin.ref, k};
    }
  }
  PortRef::SetPortCount(static_cast<int>(m_ports.size()));
  PortRef::SetAdcCount(static_cast<int>(m_adcs.size()));
  FitStateTables();
  return true;
}
