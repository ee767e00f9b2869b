// Reads arbitrary bytes as a compressed archive container: without key,
// with key, and with a chunk filter. A successful unfiltered read must give a
// payload whose CRC is the header's, and the payload must survive a round
// trip through the writer. Watched reads (a watch that wants the output's
// head, one that bounds it) and reads that leave the checksum to the caller
// must agree with the plain one.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <zlib.h>

#include "archive/container.h"

namespace {

const uint8_t kKey[16] = {'f', 'u', 'z', 'z', '-', 'k', 'e', 'y', '-', '0', '1', '2', '3', '4', '5', '6'};
constexpr uint64_t kLimit = 8u << 20;

void Check(bool ok) {
  if (!ok) std::abort();
}

void Oracle(std::string_view input, const std::string& payload, const uint8_t* key) {
  const auto* p = reinterpret_cast<const uint8_t*>(input.data());
  uint32_t stored =
      uint32_t(p[8]) | (uint32_t(p[9]) << 8) | (uint32_t(p[10]) << 16) | (uint32_t(p[11]) << 24);
  uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size())));
  Check(crc == stored);
  if (payload.size() <= 65536) {
    std::string again;
    Check(ReadBvContainer(WriteBvContainer(payload, key), again, key) == 0);
    Check(again == payload);
  }
}

// Wants the output's first `want` bytes before it settles and accepts
// `bound` bytes; records what it sees.
class Watch : public BvOutputWatch {
 public:
  Watch(uint64_t want, uint64_t bound) : want_(want), bound_(bound) {}
  bool Take(const uint8_t* bytes, size_t size, bool) override {
    seen.append(reinterpret_cast<const char*>(bytes), size);
    return true;
  }
  uint64_t Bound() const override { return bound_; }
  bool Settled() const override { return seen.size() >= want_; }
  std::string Why() const override { return "bound"; }
  std::string seen;

 private:
  uint64_t want_, bound_;
};

void Watched(std::string_view input, const uint8_t* key, int plain, const std::string& payload) {
  const uint64_t want = (input.size() * 2654435761u) % (1u << 20);
  for (uint64_t bound : {UINT64_MAX, want}) {
    Watch watch(want, bound);
    CMemFile in(input), out;
    CBvArchiveZlib reader;
    reader.SetKey(key, key ? 32 : 0);
    reader.SetOutputLimit(kLimit);
    reader.SetOutputWatch(&watch);
    const int r = reader.Read(&in, &out);
    Check(r == 0 || r == 2 || r == 4 || r == 6 || r == 7 || r == 8);
    Check(watch.seen.size() <= out.GetLength() && watch.seen == out.Data().substr(0, watch.seen.size()));
    if (plain != 0) continue;
    if (bound == UINT64_MAX || payload.size() <= bound) {
      Check(r == 0);
      Check(out.Data() == payload && watch.seen == payload);
    } else {
      Check(r == 8);
      Check(out.GetLength() <= bound + 1);
    }
  }
  CMemFile in(input), out;
  CBvArchiveZlib reader;
  reader.SetKey(key, key ? 32 : 0);
  reader.SetOutputLimit(kLimit);
  reader.SetChecksumByCaller(true);
  const int r = reader.Read(&in, &out);
  Check(r == 0 || r == 2 || r == 4 || r == 6 || r == 7);
  if (plain == 0) {
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size()));
    Check(r == 0 && out.Data() == payload && reader.OutputCrc() == crc);
  }
  if (r == 0 && plain != 0) Check(plain == 6);  // only the output's checksum was wrong
}

}  // namespace

// The unit tests replay corpora through the same function under another name.
#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string payload;
  for (const uint8_t* key : {static_cast<const uint8_t*>(nullptr), kKey}) {
    int r = ReadBvContainer(input, payload, key, 0, 0, kLimit);
    Check(r == 0 || r == 2 || r == 4 || r == 6 || r == 7);
    Check(payload.size() <= kLimit);
    if (r == 0) Oracle(input, payload, key);
    // Through the reader's own buffer instead of in place: the same result
    // and the same bytes.
    CMemFile in(input), out;
    CStreamOnlyFile streamed(out);
    CBvArchiveZlib reader;
    reader.SetKey(key, key ? 32 : 0);
    reader.SetOutputLimit(kLimit);
    int r2 = reader.Read(&in, &streamed);
    Check(r2 == r);
    Check(out.Data() == payload);
    Watched(input, key, r, payload);
  }
  // A filter on the id of the first chunk.
  if (size >= 24) {
    uint32_t id = uint32_t(data[20]) | (uint32_t(data[21]) << 8) | (uint32_t(data[22]) << 16) |
                  (uint32_t(data[23]) << 24);
    int r = ReadBvContainer(input, payload, kKey, id & 0xFFFF, 0xFFFF, kLimit);
    Check(r == 0 || r == 2 || r == 4 || r == 6 || r == 7);
  }
  return 0;
}
