/*
 * Builds the list of serial ports from the sysfs tty folder. ListSerialPorts filters the entries,
 * fills in node and driver, and has ReadUsbIds climb the device tree for the USB texts. Only after
 * sorting, and only on the real sysfs, does AddDatabaseNames fill the names still empty.
 */
#include "platform/sys/serial.h"

#include <libudev.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace bvsys {

namespace {

namespace fs = std::filesystem;

// The first line of a small sysfs attribute file, without its line end.
std::string ReadAttr(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  // A missing or unreadable attribute reads as empty, so callers need no check of their own.
  if (!in || !std::getline(in, line)) return std::string();
  if (line.size() > 256) line.resize(256);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// Walks up from the tty's device to the USB device that holds the ids.
void ReadUsbIds(const fs::path& device, const fs::path& sys_root, SerialPortInfo& port) {
  std::error_code ec;
  // The links must be resolved first: the parents of the unresolved path are folders of the tty
  // class, not the devices above the port.
  fs::path dir = fs::canonical(device, ec);
  if (ec) return;
  const fs::path root = fs::canonical(sys_root, ec);
  // With a port at 1-2/1-2:1.0/ttyUSB0, the interface folder 1-2:1.0 has no idVendor, so the walk
  // goes on to 1-2, which has one. It ends at the sysfs root or after 16 levels, leaving the
  // fields empty for a port that is not USB.
  for (int depth = 0; depth < 16 && !dir.empty() && dir != root && dir != dir.root_path(); ++depth) {
    if (fs::exists(dir / "idVendor", ec)) {
      port.vendor_id = ReadAttr(dir / "idVendor");
      port.product_id = ReadAttr(dir / "idProduct");
      port.manufacturer = ReadAttr(dir / "manufacturer");
      port.product = ReadAttr(dir / "product");
      return;
    }
    dir = dir.parent_path();
  }
}

struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};

// Names from the hardware database for ports whose device gave none.
void AddDatabaseNames(std::vector<SerialPortInfo>& ports, const fs::path& class_dir) {
  std::unique_ptr<udev, UdevDeleter> u(udev_new());
  if (!u) return;
  for (SerialPortInfo& port : ports) {
    if (!port.product.empty() && !port.manufacturer.empty()) continue;
    std::string path = (class_dir / port.kernel_name).string();
    std::unique_ptr<udev_device, UdevDeleter> d(udev_device_new_from_syspath(u.get(), path.c_str()));
    if (!d) continue;
    auto prop = [&](const char* name) {
      const char* v = udev_device_get_property_value(d.get(), name);
      return std::string(v ? v : "");
    };
    // Each field is filled on its own, so a text the device gave is never replaced.
    if (port.product.empty()) port.product = prop("ID_MODEL_FROM_DATABASE");
    if (port.manufacturer.empty()) port.manufacturer = prop("ID_VENDOR_FROM_DATABASE");
  }
}

}  // namespace

bool ListSerialPorts(std::vector<SerialPortInfo>& ports, const std::string& sysfs_root,
                     const std::string& dev_root) {
  ports.clear();
  const fs::path class_dir = fs::path(sysfs_root) / "class" / "tty";
  std::error_code ec;
  fs::directory_iterator it(class_dir, ec);
  if (ec) return false;
  for (const auto& entry : it) {
    const fs::path tty = entry.path();
    const fs::path device = tty / "device";
    if (!fs::exists(device, ec)) continue;
    // A tty without a "type" file stays in the list; only a file that reads 0 drops it.
    if (fs::exists(tty / "type", ec) && ReadAttr(tty / "type") == "0") continue;
    SerialPortInfo port;
    port.kernel_name = tty.filename().string();
    port.device_node = (fs::path(dev_root) / port.kernel_name).string();
    // The link's last component is the driver's name; without a link the field stays empty.
    fs::path driver = fs::read_symlink(device / "driver", ec);
    if (!ec) port.driver = driver.filename().string();
    ReadUsbIds(device, sysfs_root, port);
    ports.push_back(std::move(port));
  }
  // The order is by characters, so "ttyUSB10" comes before "ttyUSB2".
  std::sort(ports.begin(), ports.end(),
            [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.kernel_name < b.kernel_name; });
  // libudev looks at the system's own sysfs, so a tree at another root gets no database names.
  if (fs::equivalent(sysfs_root, "/sys", ec)) AddDatabaseNames(ports, class_dir);
  return true;
}

}  // namespace bvsys
