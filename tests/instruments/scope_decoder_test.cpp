// Overlay packets and packet decoding: the list order, step and sync
// decoding with their flags, resynchronisation and the owner's events.
#include <thread>

#include "instruments/scope/decoder.h"
#include "instruments/scope/packetevents.h"
#include "scope_fixture.h"

namespace bvscope::testing {
namespace {

// Draws bit patterns into the simulated ports and checks the packets that DecodePackets makes of
// them. A decoding test adds a stream, writes its port's history, builds a request with Step and
// compares labels and start times; the sync tests swap the period for a clock stream. PacketList
// is also tested alone. The last tests install a handler for the owner's events that takes the
// recorder's lock from another thread or deletes the stream in mid-decode. Requests take kNow as
// the present, so a window of 1000 starts at 9000.
constexpr uint64_t kNow = 10000;

class DecoderTest : public ScopeFixture {
 protected:
  // Bit values on bit 0 of the port, one every `period` from `from`; low
  // after them.
  void Bits(uint32_t port, uint64_t from, uint32_t period, std::initializer_list<int> bits) {
    uint64_t t = from;
    for (int b : bits) {
      Port(port, t, uint32_t(b));
      t += period;
    }
    // Ends the last bit. With {1, 0, 1} from 9000 and period 10 the port goes low at 9030;
    // otherwise the final 1 would hold on and read as further ones.
    Port(port, t, 0);
  }
  // Builds a request that steps by a period of 10, without a clock. The duration bounds the
  // window: 1000 reaches up to now, 80 is just one packet of 8 bits.
  DecodeRequest Step(uint32_t mask, uint32_t bits, uint32_t flags, uint32_t duration = 1000) {
    DecodeRequest r;
    r.histories = Inputs();
    r.now = kNow;
    r.start = kNow - 1000;
    r.duration = duration;
    r.period = 10;
    r.mask = mask;
    r.bitsPerPacket = bits;
    r.packetFlags = flags;
    return r;
  }
  std::vector<std::string> Labels(const BvScopeStream& s) const {
    std::vector<std::string> out;
    for (const BvScopePacket& p : s.Packets()) out.push_back(p.label);
    return out;
  }
};

TEST_F(DecoderTest, StepDecodingResyncsAtTheNextRisingEdge) {
  BvScopeStream* s = Bit0(0);
  Bits(0, 9000, 10, {1, 0, 1, 0, 0, 1, 0, 1});  // 0xa5, most significant bit first
  Bits(0, 9200, 10, {1, 1, 0, 0, 0, 0, 1, 1});  // 0xc3
  ASSERT_TRUE(DecodePackets(*s, Step(0xFF, 8, Packet_ResyncLoHi)));
  // The first packet ends at 9080 and the port stays low until 9200, so the edge there starts the
  // second packet and the gap yields none.
  EXPECT_EQ(Labels(*s), (std::vector<std::string>{"[a5]", "[c3]"}));
  const BvScopePacket& first = *s->Packets().begin();
  EXPECT_EQ(first.start, 9000u);
  EXPECT_EQ(first.duration, 80u);
  EXPECT_EQ(first.end, 9080u);
  EXPECT_EQ(first.backColor, s->PacketBackColor());
  EXPECT_EQ(first.foreColor, s->PacketForeColor());
  EXPECT_EQ(std::next(s->Packets().begin())->start, 9200u);
}

struct BitCase {
  uint32_t mask;
  uint32_t flags;
  const char* format;
  std::initializer_list<int> bits;
  const char* label;
};

TEST_F(DecoderTest, MasksOrderAndInversionShapeTheStoredBits) {
  // Mask bit 0 stands for the first bit read: 0x0F keeps the first four, 0xF0 the last four, 0101
  // = 5. The bits 1, 0, 0, 0 make 8 with the first one highest and 1 with it lowest. Inverting
  // 1011 = 0x0b as a whole byte gives 0xf4.
  const BitCase cases[] = {
      {0x0F, 0, "%b", {1, 0, 1, 1, 1, 1, 1, 1}, "1011"},          // four positions stored of eight
      {0x0F, Packet_LSBF, "%u", {1, 0, 0, 0, 1, 1, 1, 1}, "1"},   // least significant first
      {0x0F, 0, "%u", {1, 0, 0, 0, 1, 1, 1, 1}, "8"},
      {0x0F, Packet_Invert, "%x", {1, 0, 1, 1, 0, 0, 0, 0}, "f4"},  // the whole byte inverted
      {0xF0, 0, "%x", {1, 1, 1, 1, 0, 1, 0, 1}, "5"},
  };
  for (const BitCase& c : cases) {
    BvScopeStream* s = Bit0(0);
    // Each case writes from 9000 again, so the history of the case before has to go first.
    ports.ResetPorts(0);
    Bits(0, 9000, 10, c.bits);
    s->SetPacketFmt(c.format, 0, 0);
    ASSERT_TRUE(DecodePackets(*s, Step(c.mask, 8, c.flags, 80)));
    EXPECT_EQ(Labels(*s), std::vector<std::string>{c.label}) << c.format << " flags " << c.flags;
    // Keeps the group empty between cases, so the stream is at index 0 each time.
    group->DeleteStreamAt(0);
  }
}

TEST_F(DecoderTest, SyncDecodingReadsTheDataAtTheClocksEdges) {
  BvScopeStream* clock = Bit0(0, L"clock");
  BvScopeStream* data = Bit0(1, L"data");
  Square(0, 9000, 20, 8);                              // rising edges at 9010, 9030, ..., 9150
  Bits(1, 9005, 20, {1, 0, 1, 1, 0, 1, 1, 0});         // each bit holds over its edge
  DecodeRequest r = Step(0xF, 4, Packet_PreStep);
  // Step has set a period of 10. It is cleared so that the clock's edges alone pace the decoding.
  r.period = 0;
  r.clocks[0] = clock;
  r.clockCount = 1;
  r.searchFlags = Find_LowHigh;
  data->SetPacketFmt("%x", 0, 0);
  ASSERT_TRUE(DecodePackets(*data, r));
  // The edges from 9010 to 9070 read 1011 = b, those from 9090 to 9150 read 0110 = 6. The second
  // packet therefore starts at the fifth edge.
  EXPECT_EQ(Labels(*data), (std::vector<std::string>{"b", "6"}));
  EXPECT_EQ(data->Packets().begin()->start, 9010u);
  EXPECT_EQ(std::next(data->Packets().begin())->start, 9090u);
}

TEST_F(DecoderTest, WithoutAClockEdgeOnlyAPartialPacketIsAdded) {
  BvScopeStream* clock = Bit0(0, L"clock");  // flat: no edge at all
  BvScopeStream* data = Bit0(1, L"data");
  for (uint32_t flags : {0u, uint32_t(Packet_Partial)}) {
    data->Packets().ClearPackets();
    DecodeRequest r = Step(0xFF, 8, flags);
    r.period = 0;
    r.clocks[0] = clock;
    r.clockCount = 1;
    r.searchFlags = Find_LowHigh;
    // Finding no edge is not a refusal: the call succeeds either way, and the flag alone decides
    // whether the unfinished packet is kept.
    ASSERT_TRUE(DecodePackets(*data, r));
    EXPECT_EQ(data->Packets().size(), flags ? 1u : 0u) << flags;
  }
}

TEST_F(DecoderTest, RefusedRequestsAddNothing) {
  BvScopeStream* s = Bit0(0);
  Bits(0, 9000, 10, {1, 1, 1, 1});
  std::vector<DecodeRequest> refused(5, Step(0xFF, 8, 0));
  // The subtraction wraps, being unsigned, but the distance back from now is still 2 << 32.
  refused[0].start = kNow - (uint64_t(2) << 32);  // two high words back
  refused[1].clockCount = 1;                      // its clock is missing
  refused[2].period = 0;                          // neither clock nor period
  refused[3].period = -10;
  refused[4].mask = 0;
  for (size_t i = 0; i < refused.size(); ++i) {
    EXPECT_FALSE(DecodePackets(*s, refused[i])) << i;
    EXPECT_TRUE(s->Packets().empty()) << i;
  }
}

TEST_F(DecoderTest, PacketsKeepStartOrderAndRangesClearByTheirSpan) {
  PacketList list;
  auto packet = [](uint64_t start, uint64_t end, const char* label) {
    BvScopePacket p;
    p.start = start;
    p.end = end;
    p.label = label;
    return p;
  };
  list.Insert(packet(100, 150, "a"));
  list.Insert(packet(300, 350, "c"));
  list.Insert(packet(200, 250, "b"));
  list.Insert(packet(200, 220, "b2"));  // the newest of equal starts first
  std::vector<std::string> labels;
  for (const auto& p : list) labels.push_back(p.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"a", "b2", "b", "c"}));
  // Looks for the first start at or after the time, so "b", already running at 201, is passed
  // over.
  EXPECT_EQ(list.FindPacket(201)->label, "c");
  // With true the end counts instead: "b2" ended at 220, while "b" runs to 250 and still covers
  // 221.
  EXPECT_EQ(list.FindPacket(221, true)->label, "b");
  EXPECT_EQ(list.FindPacket(400), list.end());
  // Duration 0: the packets that start before the time and end at or after it.
  list.ClearPacketRange(240, 0);
  labels.clear();
  for (const auto& p : list) labels.push_back(p.label);
  // Only "b" spans 240; "b2" was over at 220 and "c" starts at 300.
  EXPECT_EQ(labels, (std::vector<std::string>{"a", "b2", "c"}));
  list.ClearPacketRange(0, 1000);
  EXPECT_TRUE(list.empty());
}

// A "ResyncPacket" and "FmtPacket" handler that calls back into the
// recorder from another thread, as a component's macro may.
class CallingBack : public PacketEvents {
 public:
  explicit CallingBack(BvScopeManager& manager) : m_manager(manager) {}
  int32_t ResyncPacket(uint32_t, const ResyncPacketArgs& args) override {
    resyncs.push_back(args);
    // ANDed, so one failed attempt stays visible after later good ones.
    lockFree &= OtherThreadGetsTheLock();
    return step;
  }
  int32_t FmtPacket(uint32_t, const FmtPacketArgs& args, std::string& text) override {
    lockFree &= OtherThreadGetsTheLock();
    text = "#" + std::to_string(args.data.empty() ? 0 : args.data[0]);
    if (deleteFrom) deleteFrom->DeleteStreamAt(0);
    return 0;
  }
  // Asks from a second thread, since the calling thread might be let into a lock it already holds.
  // The time limit turns a held lock into a failed check instead of a hang.
  bool OtherThreadGetsTheLock() {
    bool got = false;
    std::thread other([&] {
      got = m_manager.Lock().TryEnter(5000);
      if (got) m_manager.Lock().Unlock();
    });
    other.join();
    return got;
  }
  BvScopeManager& m_manager;
  std::vector<ResyncPacketArgs> resyncs;
  int32_t step = 0;
  bool lockFree = true;
  BvScopeGroup* deleteFrom = nullptr;
};

TEST_F(DecoderTest, TheOwnersEventsRunWithTheRecordersLockFree) {
  BvScopeGroup* owned = manager.AddGroup(L"owned", 77);
  // Bit0 adds to whatever group points at, so the owned group takes its place for that one call.
  std::swap(group, owned);
  BvScopeStream* s = Bit0(0);
  std::swap(group, owned);
  Bits(0, 9000, 10, {1, 0, 1, 0, 0, 1, 0, 1});
  Bits(0, 9100, 10, {0, 0, 0, 0, 1, 1, 1, 1});
  CallingBack handler(manager);
  handler.step = 20;  // each packet begins 20 after the previous one ends
  PacketEvents* previous = SetPacketEvents(&handler);
  s->SetPacketFmt("%e", 0, 0);
  // The decoder has to let go of this lock around each event and hold it again on return, as the
  // Unlock below relies on it.
  manager.Lock().Lock();  // as a script call holds it
  const bool decoded = DecodePackets(*s, Step(0xFF, 8, Packet_ResyncEv, 200));
  manager.Lock().Unlock();
  SetPacketEvents(previous);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(handler.lockFree);
  EXPECT_EQ(Labels(*s), (std::vector<std::string>{"#165", "#15"}));
  ASSERT_FALSE(handler.resyncs.empty());
  EXPECT_EQ(handler.resyncs[0].stream, s->Handle());
  // The first packet ended at 9080, which is 920 before now, and 120 remain of the window that
  // ends at 9200.
  EXPECT_EQ(handler.resyncs[0].timeOffset, -920);
  EXPECT_EQ(handler.resyncs[0].duration, 120u);
  EXPECT_EQ(handler.resyncs[0].period, 10u);
  // 9080 plus the handler's step of 20.
  EXPECT_EQ(std::next(s->Packets().begin())->start, 9100u);
}

TEST_F(DecoderTest, AStreamDeletedByAHandlerEndsTheDecode) {
  BvScopeGroup* owned = manager.AddGroup(L"owned", 77);
  std::swap(group, owned);
  BvScopeStream* s = Bit0(0);
  std::swap(group, owned);
  Bits(0, 9000, 10, {1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1});
  CallingBack handler(manager);
  handler.deleteFrom = owned;
  PacketEvents* previous = SetPacketEvents(&handler);
  s->SetPacketFmt("%e", 0, 0);
  // Twelve bits would make three packets, but the handler deletes the stream while the first is
  // being formatted. The decode must stop there without touching it, and still reports success.
  // From here on s points to a deleted stream, so only the group is checked.
  EXPECT_TRUE(DecodePackets(*s, Step(0xFF, 4, 0, 120)));
  SetPacketEvents(previous);
  EXPECT_EQ(owned->GetStreamCount(), 0);
}

}  // namespace
}  // namespace bvscope::testing
