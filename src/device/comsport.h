// The serial ports of the system, with each port's name, device description
// and USB identity, and the choice of the port that belongs to a target
// device's programmer.
//
// Port names. Projects and programmer parameters name ports "COM<n>". A
// Linux serial device gets its name by this fixed rule, so that a stored
// name keeps meaning the same device however many ports are plugged in:
//
//   /dev/ttyS<k>    COM<k + 1>      (k 0 to 99)
//   /dev/ttyUSB<k>  COM<k + 101>    USB serial adapters
//   /dev/ttyACM<k>  COM<k + 201>    USB modems (CDC ACM)
//   /dev/ttyAMA<k>  COM<k + 301>    on-chip UARTs of ARM boards
//
// Other ttys are not listed. `CComsPort::DevicePathFor` turns a name back
// into its device node.
#pragma once

#include <string>
#include <vector>

#include "platform/sys/serial.h"

namespace bvdev {

// Where the list of ports comes from: the system by default; tests give
// fixed lists.
class SerialPortSource {
 public:
  virtual ~SerialPortSource() = default;
  // False when the system's ports cannot be listed.
  virtual bool List(std::vector<bvsys::SerialPortInfo>& ports) = 0;
};

// The source every port list uses; null puts the system's back. Returns the
// previous one (null for the system's).
SerialPortSource* SetSerialPortSource(SerialPortSource* source);

}  // namespace bvdev

class CComsPort {
 public:
  struct PortIdentity {
    std::wstring vendorId;  // 4 upper-case hexadecimal digits, or empty
    std::wstring productId;
    bool known = false;  // both ids were found
  };
  struct PortDetails {
    std::wstring name;         // "COM101"
    std::wstring description;  // the USB product text, else "Communications Port"
    PortIdentity identity;
    std::string devicePath;  // "/dev/ttyUSB0"
  };

  // Rebuilds the list from the system; true when the system listed at least
  // one serial device (named or not).
  bool Refresh();
  // Refreshes, then picks the port of the identity (ids compared as
  // substrings), else the first whose description contains the text, else
  // the first port. False only with no ports.
  bool MatchPort(PortDetails& port, const std::wstring& description, const PortIdentity& identity);
  // Refreshes, then the port with exactly these ids.
  bool FindPort(const PortIdentity& identity, std::wstring& name);
  // Refreshes and copies the list; false (the array untouched) when the
  // refresh found nothing.
  bool GetPorts(std::vector<PortDetails>& ports);

  const std::vector<PortDetails>& Ports() const { return m_ports; }

  // The naming rule above: "COM<n>" of a kernel tty name, empty when the tty
  // gets no name; and the device node of a name, empty when it names none.
  static std::wstring PortNameFor(const std::string& kernel_name);
  static std::string DevicePathFor(const std::wstring& port_name);

 private:
  std::vector<PortDetails> m_ports;
};
