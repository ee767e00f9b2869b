/*
 * Checks how interrupt descriptions are read, looked up and turned into code. The tests load XML
 * into a PMPICDevice and copy single records out as BvDeviceInterrupt. These hold option tables, a
 * pin map and edge masks. Masks come in two layouts, by port and bit or in compact numbering with
 * one bit per map pin, and the code expansion depends on converting between them. Reader errors
 * come back as text, except for one that opens a message box, which must appear on the interface
 * thread even when a worker does the loading.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "device/picdevice.h"
#include "device_fixture.h"
#include "platform/sys/thread.h"
#include "support/scoped_install.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"

namespace {

// The two pins make ports A and B known to ReadPins, and the master divider of 4 enters the timer
// rates.
std::string WithInterrupts(const std::string& interrupts, int bits = 8) {
  return "<qvd><device product='S' name='X1' bits='" + std::to_string(bits) +
         "'><clock master_divider='4'/><pins><pin port='0' bit='0'/><pin port='1' "
         "bit='0'/></pins><interrupts>" +
         interrupts + "</interrupts></device></qvd>";
}

// The reader looks up its message words by these ids, so the expected errors below are built from
// them.
std::wstring Strings(uint32_t id) {
  switch (id) {
    case 21383: return L"Invalid";
    case 21384: return L"Missing";
    case 21385: return L"Too many";
    case 21468: return L"At most %d option tables";
    default: return std::wstring();
  }
}

class Interrupts : public ::testing::Test {
 protected:
  // The lookup is shared by the whole process, so TearDown has to remove it again.
  void SetUp() override { SetStringLookup(&Strings); }
  void TearDown() override { SetStringLookup(nullptr); }
  PortSettings m_settings{8, 0};
  // Records the boxes instead of showing them. It is declared before its guard so that it outlives
  // the installed pointer.
  HeadlessMessageBox m_boxes;
  testsupport::ScopedInstall m_installedBoxes{&SetMessageBoxBackend, &m_boxes};
};

}  // namespace

TEST_F(Interrupts, FixtureRecords) {
  PMPICDevice d;
  std::wstring error;
  ASSERT_EQ(d.LoadText(L"SCADA", L"", ReadDeviceFixture("basic.xml"), error), 0) << error;
  // Plain names compare with case. Patterns take alternatives separated by "|", with "*" and "?"
  // as wildcards: in "X|TMR*" the first part matches nothing and the second finds TMR0.
  EXPECT_EQ(d.FindInterrupt(L"TMR0"), 1);
  EXPECT_EQ(d.FindInterrupt(L"tmr0"), -1);
  EXPECT_EQ(d.FindInterruptByPattern(L"X|TMR*"), 1);
  EXPECT_EQ(d.FindInterruptByPattern(L"IO?"), 2);
  EXPECT_EQ(d.FindInterruptByPattern(L"none"), -1);

  BvDeviceInterrupt irq;
  d.GetInterrupt(irq, 0);
  EXPECT_EQ(irq.name, L"External");
  EXPECT_EQ(irq.enableCode, L"INTE = 1;");
  EXPECT_EQ(irq.timerOverflow, 0);  // no "timer" element
  d.GetInterrupt(irq, 1);
  EXPECT_EQ(irq.timerOverflow, 256);
  EXPECT_EQ(irq.optionTableCount, 2);
  EXPECT_EQ(irq.prescaleTable, 1);
  EXPECT_EQ(irq.edgeTable, 0);
  ASSERT_EQ(irq.optionTables[0].entries.size(), 2u);
  EXPECT_EQ(irq.optionTables[0].entries[1].name, L"1:4");
  EXPECT_EQ(irq.optionTables[1].name, L"Source");
  d.GetInterrupt(irq, 2);
  ASSERT_EQ(irq.pinMap.size(), 4u);
  // The idents number the pins of the map and may have gaps; here 2 to 4 have no entry.
  int idents[] = {0, 1, 5, 6};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(irq.pinMap[static_cast<size_t>(i)].ident, idents[i]);
  ASSERT_EQ(irq.GetMaskBufferSize(), 64u);  // 2 bytes x 32 ports
  // Each port takes two bytes here, so port p starts at index 2 * p and port B at 2. The value
  // 0x09 means bits 0 and 3.
  EXPECT_EQ(irq.risingMask[2], 0x09);       // port B, byte 0
  EXPECT_EQ(irq.risingMask[3], 0x00);
  EXPECT_EQ(irq.fallingMask[0], 0xFF);  // port A: every bit without a mask
  EXPECT_EQ(irq.fallingMask[1], 0xFF);
  EXPECT_EQ(irq.changeConfig, 1);
  // There is no interrupt 7. The record is cleared, so the ident and pins of interrupt 2, read
  // into the same variable, don't linger.
  d.GetInterrupt(irq, 7);
  EXPECT_TRUE(irq.ident.empty());
  EXPECT_TRUE(irq.pinMap.empty());
}

TEST_F(Interrupts, ReaderErrors) {
  std::string entries;
  for (int i = 0; i < 129; ++i) entries += "<entry name='e' value='1'/>";
  struct Case {
    std::string xml;
    const wchar_t* error;
  } cases[] = {
      {"<interrupt ident='A'/>", L"Missing <device.interrupts.interrupt>:name"},
      {"<interrupt name='A'/>", L"Missing <device.interrupts.interrupt>:ident"},
      {"<interrupt name='A' ident='A'><map><pin bit='1'/></map></interrupt>",
       L"Invalid <device.interrupts.interrupt.map.pin>:port[-1,1]"},
      {"<interrupt name='A' ident='A'><ioc><rising mask='1'/></ioc></interrupt>",
       L"Invalid <device.interrupts.interrupt.ioc.rising>:port[-1]"},
      {"<interrupt name='A' ident='A'><ioc><falling/></ioc></interrupt>",
       L"Invalid <device.interrupts.interrupt.ioc.falling>:port[-1]"},
      // The masks hold 32 ports: port 32 is refused, not written past them.
      {"<interrupt name='A' ident='A'><ioc><rising port='32'/></ioc></interrupt>",
       L"Invalid <device.interrupts.interrupt.ioc.rising>:port[32]"},
      {"<interrupt name='A' ident='A'><ioc><falling port='-7'/></ioc></interrupt>",
       L"Invalid <device.interrupts.interrupt.ioc.falling>:port[-7]"},
      {"<interrupt name='A' ident='A'><options><Edge name='e'>" + entries + "</Edge></options></interrupt>",
       L"Too many <device.interrupts.interrupt.Edge.entry>"},
  };
  // A missing port reads as -1 and is shown in the brackets, for a map pin together with its bit:
  // [-1,1]. These failures return 4 with a text and open no box.
  for (const Case& c : cases) {
    PMPICDevice d;
    std::wstring error;
    EXPECT_EQ(d.LoadText(L"SCADA", L"", WithInterrupts(c.xml), error), 4) << c.xml;
    EXPECT_EQ(error, c.error);
  }
  EXPECT_TRUE(m_boxes.Boxes().empty());
  // An empty name and ident are accepted; a port 31 is the last one.
  PMPICDevice d;
  std::wstring error;
  EXPECT_EQ(d.LoadText(L"SCADA", L"",
                       WithInterrupts("<interrupt name='' ident=''><ioc><rising port='31'/></ioc>"
                                      "</interrupt>"),
                       error),
            0);
}

TEST_F(Interrupts, NinthOptionTableShowsItsBox) {
  std::string tables;
  for (int i = 0; i < 9; ++i) tables += "<option name='t'/>";
  PMPICDevice d;
  // Filled beforehand to show that this failure leaves the text alone: the result is 4, but the
  // reason goes to a message box.
  std::wstring error = L"unchanged";
  EXPECT_EQ(d.LoadText(
                L"SCADA", L"",
                WithInterrupts("<interrupt name='A' ident='A'><options>" + tables + "</options></interrupt>"),
                error),
            4);
  EXPECT_EQ(error, L"unchanged");
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  // The limit replaces the %d of string 21468.
  EXPECT_EQ(m_boxes.Boxes()[0].text, L"At most 8 option tables");
}

// A description loaded on a background worker shows its box through the
// interface thread.
TEST_F(Interrupts, BoxFromWorkerGoesToInterfaceThread) {
  std::string tables;
  for (int i = 0; i < 9; ++i) tables += "<option name='t'/>";
  const std::string xml =
      WithInterrupts("<interrupt name='A' ident='A'><options>" + tables + "</options></interrupt>");
  // Written by whichever thread shows the box and compared at the end with the test's own thread,
  // hence atomic.
  std::atomic<uint32_t> shown_on{0};
  m_boxes.SetAnswer([&](const std::wstring&, uint32_t) {
    shown_on = bvsys::GetCurrentThreadId();
    return IDOK;
  });
  // Makes the test's thread the interface thread. A box requested by another thread is handed to
  // m_boxes when Pump runs here.
  InterfaceThreadMessageBox marshal(m_boxes, bvsys::GetCurrentThreadId());
  std::atomic<int> result{-1};
  {
    testsupport::ScopedInstall installed(&SetMessageBoxBackend, &marshal);
    std::thread worker([&] {
      PMPICDevice d;
      std::wstring error;
      result = d.LoadText(L"SCADA", L"", xml, error);
    });
    // The box can appear only through Pump, so this thread has to keep pumping while the worker
    // loads; joining first would leave the request unanswered. The value -1 means the load is
    // still running.
    while (result == -1) {
      marshal.Pump();
      std::this_thread::yield();
    }
    // Joined inside the block, so the worker has ended before the guard puts the old backend back.
    worker.join();
  }
  EXPECT_EQ(result, 4);
  EXPECT_EQ(shown_on, bvsys::GetCurrentThreadId());
}

TEST_F(Interrupts, ExpandCode) {
  PMPICDevice d;
  std::wstring error;
  ASSERT_EQ(d.LoadText(L"SCADA", L"",
                       WithInterrupts("<interrupt name='C' ident='IOC'><map>"
                                      "<pin port='0' bit='0'/><pin port='1' bit='0'/>"
                                      "<pin port='1' bit='2'/></map><ioc config='1'>"
                                      "<rising port='0' mask='1'/><rising port='1' mask='1'/>"
                                      "<falling port='1' mask='4'/></ioc></interrupt>"),
                       error),
            0)
      << error;
  ASSERT_TRUE(d.ReadPins(error));  // ports A and B
  BvDeviceInterrupt irq;
  d.GetInterrupt(irq, 0);
  CustomInterrupt choices;
  EXPECT_EQ(choices.trigger, 3);
  EXPECT_EQ(choices.prescale, -1);
  // Cleared so that the two bits set below are the only ones chosen.
  choices.maskhi.fill(0);
  choices.masklo.fill(0);
  choices.maskhi[1] = 0x01;  // port B bit 0 chosen for rising edges
  choices.masklo[1] = 0x04;  // port B bit 2 for falling edges
  // The rising pins are compact bits 0 and 1 and the falling pin is bit 2, so the mask (m) is 0x7.
  // The chosen pins are bits 1 and 2, so the value (v) is 0x6. Both fit in byte 0, which port A
  // reads; port B reads byte 1 and gets 0. Port C has no pin in this device, so its placeholder
  // stays as text.
  const std::wstring code =
      L"A:%pA0m,%pA0v,%pA0?|B:%pB0h,%pB0l,%pB0m,%pB0v|%pB*m %pB*?|%pC*m|%iocb %iocm %iocv";
  // The masks are taken in compact numbering (bits 0 to 2 are the three map
  // pins) before the port placeholders read them byte by byte.
  EXPECT_EQ(d.ExpandInterruptCode(code, irq, choices), L"A:0x7,0x6,1|B:0x0,0x0,0x0,0x0|0x0 0|%pC*m|3 0x7 6");
}

TEST_F(Interrupts, MaskConversions) {
  // With 8-bit registers a port takes one byte, so the index into a mask is the port number.
  PortSettings settings(8, 4);
  BvDeviceInterrupt irq;
  irq.pinMap.push_back({PortRef::FromIndex(1), 2, 0});
  irq.pinMap.push_back({PortRef::FromIndex(0), 7, 1});
  irq.pinMap.push_back({PortRef::FromIndex(3), 300, 2});  // outside the buffer: skipped
  irq.risingMask[1] = 0x04;                               // port B bit 2
  irq.risingMask[0] = 0x81;                               // port A bits 0 and 7
  // Port B bit 2 has ident 0 and port A bit 7 has ident 1, which together give 0x03.
  irq.BuildIocMasks();
  EXPECT_EQ(irq.risingMask[0], 0x03);  // compact bits 0 and 1; port A bit 0 is no map pin
  EXPECT_EQ(irq.risingMask[1], 0x00);
  // The way back restores only pins in the map: port A returns as 0x80, not 0x81, because its bit
  // 0 was dropped above.
  irq.SpreadIocMasks();
  EXPECT_EQ(irq.risingMask[0], 0x80);
  EXPECT_EQ(irq.risingMask[1], 0x04);
  std::vector<uint8_t> compact;
  uint8_t port_bits[2] = {0x80, 0x00};
  // Port A bit 7 has ident 1, so the result is 1 << 1.
  irq.MapPinBits(port_bits, 2, compact);
  EXPECT_EQ(compact[0], 0x02);
}

TEST_F(Interrupts, TimerRate) {
  PMPICDevice d;
  std::wstring error;
  ASSERT_EQ(d.LoadText(L"SCADA", L"", WithInterrupts(""), error), 0);
  // The clock is divided by the master divider 4 and by the 4 passed in: 8000000 / 16 = 500000
  // counts per second. Eight timer bits overflow after 256 counts, which gives 1953.125.
  EXPECT_DOUBLE_EQ(d.GetTimerRate(8000000, 4, 8, 1, 0), 1953.125);
  // A count of 250 takes the place of the timer's width: 500000 / 250 = 2000.
  EXPECT_DOUBLE_EQ(d.GetTimerRate(8000000, 4, -1, 1, 250), 2000.0);
}
