// Fuzz target: the target device loader. Every input either loads as a
// device description or is refused; a loaded device then has every section
// read (pins, build tools, memory, configuration words), its code templates
// expanded, its configuration text written and read back, its state tables
// written through the references of its pins, and the text forms of those
// references must read back as the same references.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "device/picdevice.h"
#include "support/scoped_install.h"
#include "uiseam/appmessagebox.h"

namespace {

// Answers every box without keeping it.
class NoBoxes : public MessageBoxBackend {
 public:
  int Show(const std::wstring&, uint32_t, int) override { return IDOK; }
};

void Exercise(PMPICDevice& d) {
  std::wstring error;
  d.GetClock();
  d.ReadBuild();
  d.ReadMemory();
  d.GetTestIcdPins();
  d.GetInlineCode(L"start");
  if (d.ReadConfiguration()) {
    std::wstring text = d.GetConfigText();
    d.SetConfigText(text);
    d.GetConfigCode();
    std::vector<std::wstring> names;
    std::vector<int32_t> values;
    for (int i = 0; i < d.GetConfigBitCount(); ++i) d.GetConfigOptions(d.GetConfigBit(i), names, values);
    d.ResetConfigToDefaults();
  }
  if (!d.ReadPins(error)) return;
  ChipStateTable* ports = d.GetPortTable();
  for (int i = 0; i < d.GetPinCount(); ++i) {
    const PMPICDevice::PinInfo& pin = d.GetPinInfo(i);
    if (!pin.ref.IsValid()) continue;
    std::wstring text = FormatPortRef(false, pin.ref);
    // Port letters run from A to Z; further indexes have no text form of their own.
    if (pin.ref.GetIndex() < 26 && pin.ref.GetSelector() == 0 && ParsePortRef(text) != pin.ref.Copy(false)) {
      std::abort();
    }
    if (ports) {
      ports->SetPortBits(static_cast<uint64_t>(i), pin.ref, 1, 1);
      ports->TakeBits(pin.ref);
      ports->GetPendingBits(pin.ref);
    }
    d.GetPortPinMask(pin.ref);
  }
  CustomInterrupt choices;
  BvDeviceInterrupt irq;
  for (int i = 0; i < d.GetInterruptCount(); ++i) {
    d.ExpandInterruptCode(L"%pA0m %pA0v %pB*h %iocb %iocm %iocv", d.GetInterrupt(irq, i), choices);
  }
}

}  // namespace

// The unit tests replay corpora through the same function under another name.
#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  static NoBoxes boxes;
  testsupport::ScopedInstall installed(&SetMessageBoxBackend, &boxes);
  {
    PMPICDevice d;
    std::wstring error;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    int result = d.LoadText(L"SCADA", L"", text, error);
    if (result != 0 && result != 2 && result != 4 && result != 5) std::abort();
    if (result == 0) {
      Exercise(d);
      PMPICDevice copy;
      copy.CopyFrom(d);
      Exercise(copy);
    } else if (d.GetDescriptionXml() && result != 4) {
      std::abort();  // a refused description leaves the device reset
    }
  }
  return 0;
}
