// Serial ports of the system, as the kernel lists them under
// /sys/class/tty: every tty backed by a device (a UART, a USB serial
// adapter, a USB modem), with its driver, the USB vendor and product ids of
// the USB device it belongs to, and the maker's texts of that device.
#pragma once

#include <string>
#include <vector>

namespace bvsys {

struct SerialPortInfo {
  std::string kernel_name;  // "ttyUSB0"
  std::string device_node;  // "/dev/ttyUSB0"
  std::string driver;       // "ftdi_sio", "cdc_acm", "serial8250", ...
  std::string vendor_id;    // 4 hexadecimal digits as the device gives them; empty when not USB
  std::string product_id;
  std::string manufacturer;  // USB strings, else the hardware database's names
  std::string product;
};

// Lists the serial ports found under `sysfs_root`/class/tty in name order.
// A tty without a device link (virtual consoles, pseudo terminals) is not a
// port; nor is a UART whose "type" reads 0 (the driver found no chip there).
// With the real /sys the USB names missing from the device are taken from
// the hardware database (libudev) when it knows them. `dev_root` prefixes the
// device nodes. False when the folder cannot be listed.
bool ListSerialPorts(std::vector<SerialPortInfo>& ports, const std::string& sysfs_root = "/sys",
                     const std::string& dev_root = "/dev");

}  // namespace bvsys
