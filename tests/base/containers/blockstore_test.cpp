#include "base/containers/blockstore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// A store whose threads start with blocks of 256 bytes, doubling up to 4 KB.
struct SmallFirstTag {};
constexpr size_t kBlock = 4096;
constexpr size_t kFirst = 256;
using Store = bv::BlockStore<SmallFirstTag, kBlock, 16, kFirst>;

// Runs `body` on a thread of its own, which has made nothing in the store.
template <class Body>
void OnFreshThread(Body body) {
  std::thread t(body);
  t.join();
}

// Objects of every size, on a thread whose blocks still grow and on one
// whose blocks are whole, each filled with its own byte: every one is
// aligned to the grain and keeps its bytes while the others are written,
// and each block goes back with its last object.
TEST(BlockStore, GrowingBlocksKeepObjectsApartAndGoBackWithThem) {
  const size_t before = Store::BlocksInUse();
  struct Made {
    unsigned char* p;
    size_t size;
  };
  std::vector<Made> made;
  const size_t sizes[] = {0,   1,   15,  16,   17,   100,  150,  176,    177,
                          190, 400, 900, 1000, 2000, 3000, 4000, kBlock, 3 * kBlock};
  OnFreshThread([&] {
    for (int round = 0; round < 6; ++round) {
      for (size_t size : sizes) {
        auto* p = static_cast<unsigned char*>(Store::Allocate(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
        std::memset(p, int(made.size() & 0xFF), size);
        made.push_back({p, size});
      }
    }
  });
  for (size_t i = 0; i < made.size(); ++i)
    for (size_t k = 0; k < made[i].size; ++k)
      ASSERT_EQ(made[i].p[k], (i & 0xFF)) << "object " << i << " of " << made[i].size << " bytes, byte " << k;
  // Freed out of order, from another thread than the one that made them.
  for (size_t i = 0; i < made.size(); i += 2) Store::Release(made[i].p, made[i].size);
  for (size_t i = 1; i < made.size(); i += 2) Store::Release(made[i].p, made[i].size);
  EXPECT_EQ(Store::BlocksInUse(), before);
}

// The objects of one size that a thread's blocks take one after another: a
// block of 256 bytes first, each next one twice the size before, up to the
// full size; an object that does not fit the next size takes a block of the
// size it fits, and the blocks after it go on from there.
TEST(BlockStore, AThreadsBlocksDoubleUpToTheFullSize) {
  struct Case {
    const char* what;
    std::vector<size_t> sizes;     // made in this order, none released
    std::vector<size_t> perBlock;  // objects each new block took
  };
  // A block holds its head (16 bytes) and objects up to its size less 64.
  const Case cases[] = {
      {"16-byte objects", std::vector<size_t>(1000, 16), {11, 27, 59, 123, 251, 251, 251, 27}},
      {"one object too large for the next block first",
       [] {
         std::vector<size_t> s{1000};
         s.insert(s.end(), 300, 16);
         return s;
       }(),
       {1 + 60, 240}},
  };
  for (const Case& c : cases) {
    std::vector<size_t> perBlock;
    std::vector<void*> objects;
    OnFreshThread([&] {
      size_t blocks = Store::BlocksInUse();
      for (size_t size : c.sizes) {
        objects.push_back(Store::Allocate(size));
        if (Store::BlocksInUse() != blocks) {
          blocks = Store::BlocksInUse();
          perBlock.push_back(0);
        }
        ++perBlock.back();
      }
    });
    EXPECT_EQ(perBlock, c.perBlock) << c.what;
    for (void* p : objects) Store::Release(p);
  }
}

}  // namespace
