/*
 * Builds a small sysfs tree in a temporary folder and checks which serial ports
 * bvsys::ListSerialPorts finds in it. The root of the tree and the device folder are passed as
 * arguments, so the result does not depend on the hardware of the machine. Entries below class/tty
 * lead through symbolic links to the device folders, where the USB details are found.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/sys/serial.h"

namespace fs = std::filesystem;

// The sysfs reader on a tree laid out like the kernel's.
TEST(SerialSysfs, ListsHardwarePorts) {
  fs::path root = fs::temp_directory_path() / ("belvor_sysfs_" + std::to_string(::getpid()));
  fs::remove_all(root);
  // Makes the parent folders itself and ends the text with a newline, as sysfs attributes do; the
  // values expected below come without it.
  auto write = [](const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text << "\n";
  };
  // A USB adapter: the tty's device is the interface's port below the USB device.
  fs::path usb = root / "devices/pci0000:00/usb1/1-1";
  write(usb / "idVendor", "0403");
  write(usb / "idProduct", "6001");
  write(usb / "product", "FT232R USB UART");
  write(usb / "manufacturer", "FTDI");
  // The id files lie two levels above the tty folder, so the reader has to climb from the device
  // to find them.
  fs::create_directories(usb / "1-1:1.0/ttyUSB0");
  fs::create_directories(root / "bus/usb-serial/drivers/ftdi_sio");
  // The driver name expected below is the last part of this link's target.
  fs::create_directory_symlink(root / "bus/usb-serial/drivers/ftdi_sio", usb / "1-1:1.0/ttyUSB0/driver");
  fs::create_directories(root / "class/tty/ttyUSB0");
  fs::create_directory_symlink(usb / "1-1:1.0/ttyUSB0", root / "class/tty/ttyUSB0/device");
  // A UART with a chip and one without.
  fs::path uarts = root / "devices/platform/serial8250";
  fs::create_directories(uarts);
  for (const char* name : {"ttyS0", "ttyS1"}) {
    fs::create_directories(root / "class/tty" / name);
    fs::create_directory_symlink(uarts, root / "class/tty" / name / "device");
  }
  write(root / "class/tty/ttyS0/type", "4");
  write(root / "class/tty/ttyS1/type", "0");
  // A virtual console without a device.
  fs::create_directories(root / "class/tty/tty1");

  std::vector<bvsys::SerialPortInfo> ports;
  ASSERT_TRUE(bvsys::ListSerialPorts(ports, root.string(), "/dev"));
  // Of four tty entries two remain: ttyS1 goes because its type is 0, tty1 because it has no
  // device. The ports come sorted by name, so ttyS0 is ahead of ttyUSB0 although it was created
  // later.
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].kernel_name, "ttyS0");
  EXPECT_TRUE(ports[0].vendor_id.empty());
  EXPECT_EQ(ports[1].kernel_name, "ttyUSB0");
  EXPECT_EQ(ports[1].device_node, "/dev/ttyUSB0");
  EXPECT_EQ(ports[1].driver, "ftdi_sio");
  EXPECT_EQ(ports[1].vendor_id, "0403");
  EXPECT_EQ(ports[1].product_id, "6001");
  EXPECT_EQ(ports[1].product, "FT232R USB UART");
  EXPECT_EQ(ports[1].manufacturer, "FTDI");
  EXPECT_FALSE(bvsys::ListSerialPorts(ports, (root / "missing").string()));
  fs::remove_all(root);
}
