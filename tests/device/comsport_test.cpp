/*
 * Checks how serial ports get their COM names and how a device finds the port of its programmer,
 * with no real hardware involved. A fake source supplies the port list in place of the system's.
 * CComsPort turns kernel names into COM names, drops a port it can't name and searches the rest by
 * description or by USB ids. The last test takes the same path through PMPICDevice: load, read the
 * build tools, then select the port.
 */
#include <gtest/gtest.h>

#include "device/comsport.h"
#include "device/picdevice.h"
#include "device_fixture.h"
#include "platform/sys/serial.h"
#include "support/scoped_install.h"

namespace {

class FakePorts : public bvdev::SerialPortSource {
 public:
  bool List(std::vector<bvsys::SerialPortInfo>& ports) override {
    ports = list;
    return ok;
  }
  std::vector<bvsys::SerialPortInfo> list;
  bool ok = true;
};

bvsys::SerialPortInfo Port(const char* name, const char* vid, const char* pid, const char* product) {
  bvsys::SerialPortInfo p;
  p.kernel_name = name;
  p.device_node = std::string("/dev/") + name;
  p.vendor_id = vid;
  p.product_id = pid;
  p.product = product;
  return p;
}

class SerialPorts : public ::testing::Test {
 protected:
  // Declared before the guard, so it is destroyed after it and the installed pointer stays valid
  // until the guard is done.
  FakePorts m_fake;
  testsupport::ScopedInstall m_installed{&bvdev::SetSerialPortSource, &m_fake};
};

}  // namespace

// Each driver prefix has its own block of 100 names: ttyS starts at COM1, ttyUSB at COM101, ttyACM
// at COM201 and ttyAMA at COM301. So ttyUSB3 gives 101 + 3 = COM104, while ttyS100 would run into
// the next block and gets no name.
TEST(SerialPortNames, Rule) {
  struct Case {
    const char* kernel;
    const wchar_t* name;
  } cases[] = {
      {"ttyS0", L"COM1"},     {"ttyS99", L"COM100"},  {"ttyUSB0", L"COM101"}, {"ttyUSB3", L"COM104"},
      {"ttyACM0", L"COM201"}, {"ttyAMA1", L"COM302"}, {"ttyS100", L""},       {"ttyUSB", L""},
      {"tty0", L""},          {"ttyUSB1x", L""},      {"console", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CComsPort::PortNameFor(c.kernel), c.name) << c.kernel;
    // A name must also lead back to the device node it came from.
    if (*c.name) {
      EXPECT_EQ(CComsPort::DevicePathFor(c.name), std::string("/dev/") + c.kernel);
    }
  }
  EXPECT_EQ(CComsPort::DevicePathFor(L"com101"), "/dev/ttyUSB0");
  EXPECT_EQ(CComsPort::DevicePathFor(L"COM0"), "");
  // The four blocks end at COM400.
  EXPECT_EQ(CComsPort::DevicePathFor(L"COM401"), "");
  EXPECT_EQ(CComsPort::DevicePathFor(L"LPT1"), "");
}

TEST_F(SerialPorts, Matching) {
  m_fake.list = {Port("ttyS0", "", "", ""), Port("ttyUSB0", "04d8", "", "Half"),
                 Port("ttyUSB1", "04d8", "000a", "PICkit Serial"), Port("ttyACM0", "2341", "0043", "Uno"),
                 Port("pts0", "", "", "")};
  CComsPort ports;
  EXPECT_TRUE(ports.Refresh());
  ASSERT_EQ(ports.Ports().size(), 4u);  // pts0 has no name
  EXPECT_EQ(ports.Ports()[0].description, L"Communications Port");
  EXPECT_FALSE(ports.Ports()[1].identity.known);  // a vendor id without a product id
  EXPECT_EQ(ports.Ports()[1].identity.vendorId, L"04D8");
  EXPECT_EQ(ports.Ports()[1].identity.productId, L"");
  EXPECT_TRUE(ports.Ports()[2].identity.known);

  CComsPort::PortDetails port;
  CComsPort::PortIdentity id{L"04D", L"000A", true};  // ids compare as substrings here
  // ttyUSB0 has the same vendor id but an empty product id, so the search passes it and stops at
  // ttyUSB1.
  EXPECT_TRUE(ports.MatchPort(port, L"", id));
  EXPECT_EQ(port.name, L"COM102");
  EXPECT_EQ(port.devicePath, "/dev/ttyUSB1");
  EXPECT_TRUE(ports.MatchPort(port, L"Uno", CComsPort::PortIdentity{}));
  EXPECT_EQ(port.name, L"COM201");
  EXPECT_TRUE(ports.MatchPort(port, L"uno", CComsPort::PortIdentity{}));  // case matters: the first port
  EXPECT_EQ(port.name, L"COM1");
  std::wstring name;
  EXPECT_FALSE(ports.FindPort(id, name));  // exact ids only
  EXPECT_TRUE(ports.FindPort(CComsPort::PortIdentity{L"2341", L"0043", true}, name));
  EXPECT_EQ(name, L"COM201");
  EXPECT_FALSE(ports.FindPort(CComsPort::PortIdentity{L"FFFF", L"0001", true}, name));

  std::vector<CComsPort::PortDetails> copy(1);
  m_fake.list.clear();
  // GetPorts asks the source again by itself, so the emptied list shows without a call to Refresh.
  EXPECT_FALSE(ports.GetPorts(copy));
  EXPECT_EQ(copy.size(), 1u);  // left as it was
  EXPECT_FALSE(ports.MatchPort(port, L"", id));
}

TEST_F(SerialPorts, DeviceSelectsItsPort) {
  PortSettings settings(8, 0);
  m_fake.list = {Port("ttyS0", "", "", ""), Port("ttyUSB2", "04d8", "000a", "PICkit Serial")};
  PMPICDevice d;
  std::wstring error;
  ASSERT_EQ(d.LoadText(L"SCADA", L"", ReadDeviceFixture("basic.xml"), error), 0);
  EXPECT_EQ(d.GetPortList(), nullptr);  // the load reads no build tools
  d.ReadBuild();
  EXPECT_TRUE(d.ReadCommInfo(error));
  // ttyUSB2 is 101 + 2. The programmer's parameters get the same name in lower case.
  EXPECT_EQ(d.GetCommPort(), L"COM103");
  EXPECT_EQ(d.GetBuildInfo().programmer.params, L"-p com103 -b 9600");
  std::vector<CComsPort::PortDetails> ports;
  EXPECT_TRUE(d.GetSystemPorts(ports));
  EXPECT_EQ(ports.size(), 2u);
  PMPICDevice copy;
  copy.CopyFrom(d);
  // The copy has a port list without a ReadBuild of its own.
  EXPECT_NE(copy.GetPortList(), nullptr);
}
