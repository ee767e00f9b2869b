// Packet labels: the format's conversions, flags, width and precision, and
// the owner component's "FmtPacket" text or claim.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instruments/scope/label.h"
#include "instruments/scope/packetevents.h"

namespace bvscope {
namespace {

struct LabelCase {
  const char* format;
  std::vector<uint8_t> bytes;
  uint32_t bits;
  const char* label;
};

TEST(ScopeLabel, ConversionsShowThePacketsBits) {
  const LabelCase cases[] = {
      {"[%.2x]", {0x0A}, 8, "[0a]"},
      {"%X", {0xAB, 0x0C}, 16, "CAB"},
      {"%b", {0b1011}, 4, "1011"},
      {"%b", {0}, 8, "0"},
      {"%+d", {0b1111}, 4, "-1"},
      {"%+d", {0b0111}, 4, "+7"},
      {"%d", {0xFF, 0xFF, 0xFF, 0xFF}, 32, "-1"},
      {"%u", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 40, "4294967295"},  // at most four bytes
      {"%u", {0x34, 0x12}, 12, "4660"},
      {"%c", {'A', 'B'}, 16, "BA"},
      {"%c", {'A', 0}, 16, ".A"},
      {"%c", {'A'}, 7, ""},  // fewer than 8 bits: no whole byte
      {"%s", {'h', 'i', 0, 'x'}, 32, "hi"},
      {"%s", {0}, 8, "."},
      {"%5.3x", {1}, 8, "  001"},
      {"%-5.3x", {1}, 8, "001  "},
      {"%05x", {0x1F}, 8, "0001f"},
      {"%99.99x", {1}, 8, "00000000000000000000000000000001"},  // width and precision stop at 32
      {"100%%", {1}, 8, "100%"},
      {"plain text", {0x55}, 8, "plain text"},
      {"", {0x55}, 8, ""},
      {"%e", {0x55}, 8, ""},  // no owner: nothing
      {"tail %", {1}, 8, "tail "},
      {"%n%p", {1}, 8, "np"},  // letters of C's printf are plain letters here
  };
  for (const LabelCase& c : cases) {
    std::string out;
    EXPECT_TRUE(FormatPacketLabel(c.bits, c.bytes.data(), c.format, 1, -10, 5, 0, out)) << c.format;
    EXPECT_EQ(out, c.label) << c.format;
  }
}

TEST(ScopeLabel, LongTextsAreCutAtTheBuffer) {
  std::vector<uint8_t> bytes(100, 'z');
  std::string out;
  FormatPacketLabel(800, bytes.data(), "%s", 1, 0, 0, 0, out);
  EXPECT_EQ(out, std::string(35, 'z'));
}

// An owner whose handler answers as told and notes what it was given.
class FmtHandler : public PacketEvents {
 public:
  int32_t FmtPacket(uint32_t owner, const FmtPacketArgs& args, std::string& text) override {
    seenOwner = owner;
    seen = args;
    text = reply;
    return result;
  }
  int32_t result = 0;
  std::string reply;
  uint32_t seenOwner = 0;
  FmtPacketArgs seen;
};

TEST(ScopeLabel, TheOwnersFmtPacketGivesTheTextOrClaimsThePacket) {
  FmtHandler handler;
  PacketEvents* previous = SetPacketEvents(&handler);
  const uint8_t bytes[] = {0x12, 0x03};
  std::string out;
  handler.reply = "start";
  EXPECT_TRUE(FormatPacketLabel(10, bytes, "<%.7e>", 41, -80, 30, 9, out));
  EXPECT_EQ(out, "<start>");
  EXPECT_EQ(handler.seenOwner, 9u);
  EXPECT_EQ(handler.seen.stream, 41u);
  EXPECT_EQ(handler.seen.timeOffset, -80);
  EXPECT_EQ(handler.seen.duration, 30u);
  EXPECT_EQ(handler.seen.bits, 10u);
  EXPECT_EQ(handler.seen.eventId, 7u);
  EXPECT_EQ(handler.seen.data, (std::vector<uint8_t>{0x12, 0x03}));
  handler.result = 1;
  out.clear();
  EXPECT_FALSE(FormatPacketLabel(10, bytes, "%x %e", 41, -80, 30, 9, out));
  SetPacketEvents(previous);
}

}  // namespace
}  // namespace bvscope
