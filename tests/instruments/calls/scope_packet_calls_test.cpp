// The data recorder's packet calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instruments/scope/decoder.h"
#include "recorder_calls.h"

namespace rectest {
namespace {

// Each test here works on one fresh stream over bit 0, adds packets through the macro calls and
// reads them back straight from the recorder's stream object. Offsets are relative to the device
// clock in now, so with now at 10000 an offset of -100 means tick 9900.
class RecorderPackets : public RecorderCalls {
 protected:
  void SetUp() override {
    RecorderCalls::SetUp();
    now = 10000;
    stream = Bit0Stream(AddGroup());
  }
  std::vector<std::string> Labels() const {
    std::vector<std::string> out;
    // Keeps the order in which the stream holds its packets, so comparing labels also checks the
    // sorting.
    for (const auto& p : StreamOf(stream)->Packets()) out.push_back(p.label);
    return out;
  }
  void AddPacket(int32_t offset, uint32_t duration, const std::string& label) {
    Call(L"DataRecorder.AddPacket", {Handle(stream), S32(offset), U32(duration), Text(label)});
  }
  void StepPackets(int32_t offset, uint32_t duration, double period, uint32_t mask, uint32_t bits, uint32_t flags) {
    Call(L"DataRecorder.AddStepPackets",
         {Handle(stream), S32(offset), U32(duration), Float(period), U32(mask), U32(bits), U32(flags)});
  }
  uint32_t stream = 0;
};

TEST_F(RecorderPackets, FormatOfANewStreamAndOfNothing) {
  BVE_Var fore = U32(1), back = U32(1);
  // The calls write the two colours back into this vector, which is why it is a named variable and
  // is used again after SetPacketFmt.
  std::vector<BVE_Var> args{Handle(stream), fore, back};
  EXPECT_EQ(Perform(L"DataRecorder.GetPacketFmt", args).ToString(), "[%.2x]");
  EXPECT_EQ(UnsignedOf(args[1]), 0x000000C0u);
  EXPECT_EQ(UnsignedOf(args[2]), 0x40FFE0A0u);
  Call(L"DataRecorder.SetPacketFmt", {Handle(stream), Text("<%d>"), U32(0x11), U32(0x22)});
  EXPECT_EQ(Perform(L"DataRecorder.GetPacketFmt", args).ToString(), "<%d>");
  EXPECT_EQ(UnsignedOf(args[1]), 0x11u);
  EXPECT_EQ(UnsignedOf(args[2]), 0x22u);
  // For a handle that names no stream the colours are set to 0, not left at the 5 passed in.
  std::vector<BVE_Var> none{Handle(0x7FFF0002), U32(5), U32(5)};
  EXPECT_EQ(Perform(L"DataRecorder.GetPacketFmt", none).ToString(), "");
  EXPECT_EQ(UnsignedOf(none[1]), 0u);
  EXPECT_EQ(UnsignedOf(none[2]), 0u);
}

TEST_F(RecorderPackets, AddPacketOnlyInThePast) {
  struct Case {
    int32_t offset;
    uint32_t duration;
    bool added;
  } cases[] = {{0, 50, false}, {100, 50, false}, {-100, 0x80000000, false}, {-100, 50, true}};
  // The one accepted case must stay last, because its packet is what the checks after the loop
  // read. The duration 0x80000000 is negative as a signed number and is refused.
  for (const Case& c : cases) {
    // Empties the stream so that the size below counts this case alone.
    Call(L"DataRecorder.ClearAllPackets", {Handle(stream)});
    AddPacket(c.offset, c.duration, "p");
    ASSERT_EQ(StreamOf(stream)->Packets().size(), c.added ? 1u : 0u) << c.offset;
  }
  const auto& packet = *StreamOf(stream)->Packets().begin();
  EXPECT_EQ(packet.start, now - 100);
  EXPECT_EQ(packet.end, now - 50);
  EXPECT_EQ(packet.label, "p");
  EXPECT_EQ(packet.foreColor, 0x000000C0u);
  EXPECT_EQ(packet.backColor, 0x40FFE0A0u);
}

// Packets are sorted by start. Of two with the same start, the one added later comes first.
TEST_F(RecorderPackets, PacketsOfTheSameStartNewestFirst) {
  AddPacket(-100, 10, "later start");
  AddPacket(-200, 10, "first");
  AddPacket(-200, 10, "second");
  EXPECT_EQ(Labels(), (std::vector<std::string>{"second", "first", "later start"}));
}

// A span of 800 sampled each 100 ticks gives eight bits, just one packet. Both packets start at
// the same tick, so the inverted one, added second, is listed first.
TEST_F(RecorderPackets, StepDecodingOfAHighLine) {
  Port(0, 1000, 1);
  StepPackets(-800, 800, 100, 0xFF, 8, 0);
  StepPackets(-800, 800, 100, 0xFF, 8, bvscope::Packet_Invert);
  EXPECT_EQ(Labels(), (std::vector<std::string>{"[00]", "[ff]"}));
}

TEST_F(RecorderPackets, StepDecodingRefusals) {
  Port(0, 1000, 1);
  struct Case {
    const char* what;
    int32_t offset;
    uint32_t duration;
    double period;
    uint32_t mask;
  } cases[] = {{"period below 1", -800, 800, 0.5, 0xFF},
               {"mask 0", -800, 800, 100, 0},
               {"start at now", 0, 800, 100, 0xFF},
               {"negative duration", -800, 0x80000000, 100, 0xFF}};
  // The stream is not cleared between cases, so a packet wrongly added by one case would fail the
  // later ones too.
  for (const Case& c : cases) {
    StepPackets(c.offset, c.duration, c.period, c.mask, 8, 0);
    EXPECT_TRUE(StreamOf(stream)->Packets().empty()) << c.what;
  }
}

TEST_F(RecorderPackets, SyncDecodingNeedsItsClock) {
  // The clock rises at 9050, 9150 and so on up to 9950. These ten rises fill one 8-bit packet, and
  // the two bits left over make none.
  Square(1, 9000, 100, 10);
  const uint32_t clock = AddStream(AddGroup(), "clock");
  Number(L"DataRecorder.AddPort", {Handle(clock), U32(1), U32(1)});
  Port(0, 1000, 1);
  auto sync = [&](uint32_t clockHandle) {
    Call(L"DataRecorder.AddSyncPackets", {Handle(stream), S32(-1000), U32(1000), Handle(clockHandle),
                                          U32(bvscope::Find_LowHigh), U32(0xFF), U32(8), U32(0)});
  };
  sync(0x7FFF0003);
  EXPECT_TRUE(StreamOf(stream)->Packets().empty());
  sync(clock);
  EXPECT_EQ(Labels(), (std::vector<std::string>{"[ff]"}));
}

TEST_F(RecorderPackets, ClearPacketsBySpan) {
  AddPacket(-2000, 500, "ends before");  // ends at now-1500
  AddPacket(-1500, 500, "ends at S");    // ends at now-1000
  AddPacket(-1200, 500, "across S");
  AddPacket(-1000, 100, "starts at S");
  // With S at now-1000 and no duration, a packet goes if it starts before S and ends at S or
  // later. One that starts exactly at S stays.
  Call(L"DataRecorder.ClearPackets", {Handle(stream), S32(-1000), U32(0)});
  EXPECT_EQ(Labels(), (std::vector<std::string>{"ends before", "starts at S"}));
  // A negative duration clears nothing, although the start lies before both packets.
  Call(L"DataRecorder.ClearPackets", {Handle(stream), S32(-5000), U32(0x80000000)});
  EXPECT_EQ(Labels().size(), 2u);
  Call(L"DataRecorder.ClearPackets", {Handle(stream), S32(-5000), U32(10000)});
  EXPECT_TRUE(Labels().empty());
}

}  // namespace
}  // namespace rectest
