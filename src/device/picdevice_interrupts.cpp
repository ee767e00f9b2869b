// PMPICDevice: the interrupt definitions of the description, their lookups,
// the expansion of interrupt code templates and timer rates.
#include "base/text/numbers.h"
#include <cmath>

#include "device/numtext.h"
#include "device/picdevice.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"

using namespace bvdev;

namespace {

// ORs a port's mask word into a port-numbered buffer, least significant
// byte first.
void OrPortMask(std::vector<uint8_t>& buffer, int32_t port, uint32_t mask) {
  // For 16-bit registers, port 2 and mask 0x0180 OR 0x80 into byte 4 and 0x01 into byte 5. The
  // buffer never grows: bytes past its end are dropped. The port must not be negative, as the cast
  // would make it a huge index.
  size_t bytes = static_cast<size_t>(PortRef::GetRegisterBytes());
  size_t at = static_cast<size_t>(port) * bytes;
  for (size_t b = 0; b < bytes && at + b < buffer.size(); ++b)
    buffer[at + b] |= static_cast<uint8_t>(Shr(mask, 8 * b));
}

}  // namespace

// Builds each interrupt in a local and moves it into m_interrupts once it is complete, so a
// failure leaves the earlier ones in the list and adds nothing of the faulty one. The list is not
// cleared first.
bool PMPICDevice::ReadInterrupts(std::wstring& error) {
  XMLTokenNode* first = FindDescriptionPath(L"device.interrupts.interrupt");
  for (XMLTokenNode* e = first; e; e = e->NextSameNamedNode()) {
    BvDeviceInterrupt irq;
    const XMLTokenAttr* name = e->FindAttribute(L"name");
    const XMLTokenAttr* ident = e->FindAttribute(L"ident");
    if (!name) {
      error = LoadStringText(txt::kDescriptionMissingItem) + L" <device.interrupts.interrupt>:name";
      return false;
    }
    if (!ident) {
      error = LoadStringText(txt::kDescriptionMissingItem) + L" <device.interrupts.interrupt>:ident";
      return false;
    }
    irq.name = name->Value();
    irq.ident = ident->Value();
    irq.enableCode = GetXmlAttrText(e, L"enable", L"");
    irq.disableCode = GetXmlAttrText(e, L"disable", L"");
    irq.handlerCode = GetXmlAttrText(e, L"handler", L"");
    irq.globalCode = GetXmlAttrText(e, L"global", L"");

    // Ident for the next pin that gives none: after a pin with ident 4 it is 5. The sum below is
    // made unsigned because signed overflow is undefined.
    int32_t running = 0;
    for (XMLTokenNode* m = e->FindPath(L"map.pin"); m; m = m->NextSameNamedNode()) {
      int32_t port = GetXmlAttrNumber(m, L"port", -1);
      int32_t bit = GetXmlAttrNumber(m, L"bit", -1);
      int32_t id = GetXmlAttrNumber(m, L"ident", running);
      if (port == -1 || bit == -1 || id == -1) {
        error = LoadStringText(txt::kDescriptionInvalidValue) +
                FormatIds(L" <device.interrupts.interrupt.map.pin>:port[%d,%d]", {port, bit});
        return false;
      }
      BvDeviceInterrupt::MapPin pin;
      pin.port = PortRef::FromIndex(static_cast<uint32_t>(port));
      pin.bit = bit;
      pin.ident = id;
      irq.pinMap.push_back(pin);
      running = static_cast<int32_t>(static_cast<uint32_t>(id) + 1);
    }
    // Called with the pin map complete and before the ioc entries below, which only add bits to
    // the mask buffers.
    irq.SpreadIocMasks();
    irq.changeConfig = GetXmlAttrNumber(e->FindChild(L"ioc"), L"config", 0);

    struct Edge {
      const wchar_t* path;
      const wchar_t* text;
      std::vector<uint8_t>* mask;
    } edges[2] = {{L"ioc.rising", L" <device.interrupts.interrupt.ioc.rising>:port[%d]", &irq.risingMask},
                  {L"ioc.falling", L" <device.interrupts.interrupt.ioc.falling>:port[%d]", &irq.fallingMask}};
    for (const Edge& edge : edges) {
      for (XMLTokenNode* c = e->FindPath(edge.path); c; c = c->NextSameNamedNode()) {
        int32_t port = GetXmlAttrNumber(c, L"port", -1);
        // A missing mask reads as -1, which selects every bit of the port.
        uint32_t mask = static_cast<uint32_t>(GetXmlAttrNumber(c, L"mask", -1));
        // The mask buffers hold 32 ports: a port outside them is refused.
        if (port < 0 || port >= BvDeviceInterrupt::kMaskPorts) {
          error = LoadStringText(txt::kDescriptionInvalidValue) + FormatIds(edge.text, {port});
          return false;
        }
        OrPortMask(*edge.mask, port, mask);
      }
    }

    if (XMLTokenNode* timer = e->FindChild(L"timer")) {
      irq.timerOverflow = GetXmlAttrNumber(timer, L"overflow", 256);
      irq.extendedRange = GetXmlAttrNumber(timer, L"extrange", 0);
    }

    if (XMLTokenNode* options = e->FindChild(L"options")) {
      int t = 0;
      for (XMLTokenNode* table = options->FirstChild(); table; table = table->NextSibling()) {
        if (table->IsText()) continue;
        // t is the next free index in optionTables, so the limit has to be tested before a table
        // is stored. This failure shows its own message box and leaves error as it was.
        if (t == BvDeviceInterrupt::kMaxOptionTables) {
          AppMessageBox(FormatIds(LoadStringText(txt::kDescriptionTooManyTables),
                                  {BvDeviceInterrupt::kMaxOptionTables}),
                        MB_OK);
          return false;
        }
        // Remembered by position counted from 1: a prescale element in second place gives
        // prescaleTable = 2 and is stored in optionTables[1]. An element with another name still
        // takes a place in the count.
        if (table->NameIs(L"edge"))
          irq.edgeTable = t + 1;
        else if (table->NameIs(L"bitcount"))
          irq.bitCountTable = t + 1;
        else if (table->NameIs(L"prescale"))
          irq.prescaleTable = t + 1;
        else if (table->NameIs(L"postscale"))
          irq.postscaleTable = t + 1;
        else if (table->NameIs(L"rollover"))
          irq.rolloverTable = t + 1;
        BvDeviceInterrupt::OptionTable& out = irq.optionTables[static_cast<size_t>(t)];
        out.name = GetXmlAttrText(table, L"name", L"");
        for (XMLTokenNode* entry = table->FindChild(L"entry"); entry; entry = entry->NextSameNamedNode()) {
          if (out.entries.size() == BvDeviceInterrupt::kMaxOptionEntries) {
            error = LoadStringText(txt::kDescriptionTooManyEntries) + L" <device.interrupts.interrupt." +
                    table->Name() + L".entry>";
            return false;
          }
          out.entries.push_back({GetXmlAttrText(entry, L"name", L""), GetXmlAttrText(entry, L"value", L"")});
        }
        irq.optionTableCount = ++t;
      }
    }
    m_interrupts.push_back(std::move(irq));
  }
  return true;
}

// Fills the caller's object and returns a reference to that same object; a bad index gives a
// default interrupt.
BvDeviceInterrupt& PMPICDevice::GetInterrupt(BvDeviceInterrupt& out, int index) const {
  out = index >= 0 && index < GetInterruptCount() ? m_interrupts[static_cast<size_t>(index)]
                                                  : BvDeviceInterrupt();
  return out;
}

int PMPICDevice::FindInterrupt(const std::wstring& ident) const {
  for (size_t i = 0; i < m_interrupts.size(); ++i) {
    if (m_interrupts[i].ident == ident) return static_cast<int>(i);
  }
  return -1;
}

// The order of the interrupts decides, not that of the patterns: the first ident that matches is
// taken.
int PMPICDevice::FindInterruptByPattern(const std::wstring& patterns) const {
  for (size_t i = 0; i < m_interrupts.size(); ++i) {
    if (MatchPatternList(patterns, m_interrupts[i].ident)) return static_cast<int>(i);
  }
  return -1;
}

// Replaces the %p and %ioc placeholders of a template with values worked out from the pins the
// interrupt supports and the user's choices, maskhi for rising and masklo for falling edges. The
// masks are built on a copy, as the caller's interrupt is const.
std::wstring PMPICDevice::ExpandInterruptCode(const std::wstring& code, const BvDeviceInterrupt& interrupt,
                                              const CustomInterrupt& choices) const {
  BvDeviceInterrupt irq = interrupt;
  irq.BuildIocMasks();
  std::vector<uint8_t> s1, s2;
  irq.MapPinBits(choices.maskhi.data(), choices.maskhi.size(), s1);
  irq.MapPinBits(choices.masklo.data(), choices.masklo.size(), s2);
  // Bytes past the mask buffers (ports beyond the 32 they hold) read as 0.
  constexpr auto at = &BvDeviceInterrupt::MaskByte;

  std::wstring result = code;
  uint32_t count = 0, value = 0;
  size_t pos = 0;
  const size_t bytes = static_cast<size_t>(PortRef::GetRegisterBits() / 8);
  for (size_t i = 0; i < m_ports.size(); ++i) {
    // ReadPins keeps port n at index n, gaps included, so the index gives the letter.
    const std::wstring letter(1, static_cast<wchar_t>(L'A' + i));
    uint32_t th = 0, tl = 0, tm = 0, tv = 0;
    for (size_t k = 0; k < bytes; ++k) {
      const std::wstring x = L"%p" + letter + bvtext::DecimalText(static_cast<int64_t>(k));
      uint32_t r = at(irq.risingMask, pos + k), f = at(irq.fallingMask, pos + k);
      uint32_t a = at(s1, pos + k), b = at(s2, pos + k);
      // h and l are the chosen pins that support a rising or a falling edge, m the pins that
      // support either, v the chosen ones among m. With r = 0x0F, f = 0x30, a = 0x11 and b = 0x10:
      // h = 0x01, l = 0x10, m = 0x3F, v = 0x11.
      uint32_t h = r & a, l = f & b, m = r | f, v = (a | b) & m;
      bvtext::ReplaceAll(result, x + L"h", bvtext::Hex0xText(h, true));
      bvtext::ReplaceAll(result, x + L"l", bvtext::Hex0xText(l, true));
      bvtext::ReplaceAll(result, x + L"m", bvtext::Hex0xText(m, true));
      bvtext::ReplaceAll(result, x + L"v", bvtext::Hex0xText(v, true));
      bvtext::ReplaceAll(result, x + L"?", bvtext::DecimalText(v != 0));
      th |= Shl(h, 8 * k);
      tl |= Shl(l, 8 * k);
      tm |= Shl(m, 8 * k);
      tv |= Shl(v, 8 * k);
      // Packs the choices without gaps: only pins in m take up a bit of value. Starting from zero,
      // m = 0xF0 with v = 0x90 gives the four bits 1001, so value = 9 and count = 4.
      for (int bit = 0; bit < 8; ++bit) {
        if (!((m >> bit) & 1)) continue;
        value |= Shl((v >> bit) & 1, count);
        ++count;
      }
    }
    const std::wstring y = L"%p" + letter + L"*";
    bvtext::ReplaceAll(result, y + L"m", bvtext::Hex0xText(tm, true));
    bvtext::ReplaceAll(result, y + L"v", bvtext::Hex0xText(tv, true));
    bvtext::ReplaceAll(result, y + L"h", bvtext::Hex0xText(th, true));
    bvtext::ReplaceAll(result, y + L"l", bvtext::Hex0xText(tl, true));
    bvtext::ReplaceAll(result, y + L"?", bvtext::DecimalText(tv != 0));
    pos += bytes;
  }
  bvtext::ReplaceAll(result, L"%iocb", bvtext::DecimalText(count));
  bvtext::ReplaceAll(result, L"%iocm", bvtext::Hex0xText((1u << (count % 32)) - 1, true));
  bvtext::ReplaceAll(result, L"%iocv", bvtext::DecimalText(value));
  return result;
}

// A counter_bits of 0 or more divides by that power of two, a negative one by rollover. At 16 MHz
// with masterDivider 4, prescale 8, postscale 1 and 8 bits: 16000000 / 4 / 8 / 256 = 1953.125 per
// second.
double PMPICDevice::GetTimerRate(double clock, double prescale, int counter_bits, double postscale,
                                 double rollover) const {
  double r = clock / static_cast<double>(m_clock.masterDivider) / prescale / postscale;
  return counter_bits >= 0 ? r / std::ldexp(1.0, counter_bits) : r / rollover;
}
