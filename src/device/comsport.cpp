/*
 * Lists serial ports under stable COM names and picks the one that fits a wanted USB identity or
 * description. Each query first rebuilds the member list from the current source, which is the
 * system unless another was installed, and drops devices whose kernel name has no COM name. The
 * choice falls back from identity to description to the first port, so a caller that needs an
 * exact device has to compare the ids afterwards, as FindPort does. The list has no lock of its
 * own.
 */
#include "base/text/numbers.h"
#include "device/comsport.h"

#include <atomic>
#include <cstdint>

#include "base/text/convert.h"
#include "platform/sys/ascii.h"
#include "device/numtext.h"

namespace {

class SystemPorts : public bvdev::SerialPortSource {
 public:
  bool List(std::vector<bvsys::SerialPortInfo>& ports) override { return bvsys::ListSerialPorts(ports); }
};

SystemPorts g_system;
std::atomic<bvdev::SerialPortSource*> g_source{nullptr};

struct Family {
  const char* prefix;
  int first;  // COM number of device 0
};
// The first numbers lie kFamilySize apart, so the ranges never overlap and a COM number leads back
// to one device. A new family needs its own free block of 100.
constexpr Family kFamilies[] = {{"ttyS", 1}, {"ttyUSB", 101}, {"ttyACM", 201}, {"ttyAMA", 301}};
constexpr int kFamilySize = 100;

std::wstring UpperHex(const std::string& id) { return bvsys::AsciiUpperText(Utf8ToUtf16(id)); }

// The decimal number that makes up the whole text; -1 when there is none.
int WholeNumber(std::string_view text) {
  // Six digits at most keep n below 1000000, so the sum cannot overflow an int.
  if (text.empty() || text.size() > 6) return -1;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

namespace bvdev {

SerialPortSource* SetSerialPortSource(SerialPortSource* source) { return g_source.exchange(source); }

}  // namespace bvdev

// "ttyUSB3" gives 101 + 3, "COM104". A name such as "ttySAC0" matches the prefix "ttyS", but its
// rest "AC0" is no number, so it gets no name.
std::wstring CComsPort::PortNameFor(const std::string& kernel_name) {
  for (const Family& f : kFamilies) {
    std::string_view prefix(f.prefix);
    if (kernel_name.compare(0, prefix.size(), prefix) != 0) continue;
    int k = WholeNumber(std::string_view(kernel_name).substr(prefix.size()));
    if (k < 0 || k >= kFamilySize) return std::wstring();
    return L"COM" + bvtext::DecimalText(f.first + k);
  }
  return std::wstring();
}

// Reverses PortNameFor, with "COM" in either case: "com104" falls in the range from 101 and gives
// "/dev/ttyUSB3". A rest that is no number yields -1, which lies in no range.
std::string CComsPort::DevicePathFor(const std::wstring& port_name) {
  if (port_name.size() < 4) return std::string();
  for (int i = 0; i < 3; ++i) {
    if (bvsys::AsciiUpper(port_name[i]) != L"COM"[i]) return std::string();
  }
  int n = WholeNumber(Utf16ToUtf8(port_name.substr(3)));
  for (const Family& f : kFamilies) {
    if (n >= f.first && n < f.first + kFamilySize)
      return "/dev/" + std::string(f.prefix) + std::to_string(n - f.first);
  }
  return std::string();
}

// The old list is gone even when listing fails. The result counts the devices found, not those
// kept, so it can be true while Ports() is empty.
bool CComsPort::Refresh() {
  m_ports.clear();
  bvdev::SerialPortSource* source = g_source.load();
  if (!source) source = &g_system;
  std::vector<bvsys::SerialPortInfo> found;
  if (!source->List(found)) return false;
  for (const bvsys::SerialPortInfo& info : found) {
    PortDetails port;
    port.name = PortNameFor(info.kernel_name);
    if (port.name.empty()) continue;
    port.devicePath = info.device_node;
    port.description = Utf8ToUtf16(info.product.empty() ? std::string("Communications Port") : info.product);
    if (!info.vendor_id.empty()) {
      port.identity.vendorId = UpperHex(info.vendor_id);
      if (!info.product_id.empty()) {
        port.identity.productId = UpperHex(info.product_id);
        port.identity.known = true;
      }
    }
    m_ports.push_back(std::move(port));
  }
  return !found.empty();
}

// The result of Refresh is not needed, since the check for an empty list covers a failure too. An
// identity is used only when known, because an empty id would be found in every string.
bool CComsPort::MatchPort(PortDetails& port, const std::wstring& description, const PortIdentity& identity) {
  Refresh();
  const PortDetails* match = nullptr;
  if (identity.known) {
    for (const PortDetails& p : m_ports) {
      if (p.identity.vendorId.find(identity.vendorId) != std::wstring::npos &&
          p.identity.productId.find(identity.productId) != std::wstring::npos) {
        match = &p;
        break;
      }
    }
  }
  if (!match && !description.empty()) {
    for (const PortDetails& p : m_ports) {
      if (p.description.find(description) != std::wstring::npos) {
        match = &p;
        break;
      }
    }
  }
  if (m_ports.empty()) return false;
  port = match ? *match : m_ports.front();
  return true;
}

bool CComsPort::FindPort(const PortIdentity& identity, std::wstring& name) {
  PortDetails port;
  if (!MatchPort(port, std::wstring(), identity)) return false;
  if (port.identity.vendorId != identity.vendorId || port.identity.productId != identity.productId)
    return false;
  name = port.name;
  return true;
}

bool CComsPort::GetPorts(std::vector<PortDetails>& ports) {
  if (!Refresh()) return false;
  ports = m_ports;
  return true;
}
