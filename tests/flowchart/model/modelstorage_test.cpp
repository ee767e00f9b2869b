#include "flowchart/model/modelstorage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using bvflow::ModelStorage;

constexpr size_t kBlock = ModelStorage::kBlockSize;

// Objects of every size a model object has, each filled with its own byte:
// every one is aligned to 16 and keeps its bytes while the others are
// written, so no two overlap.
TEST(ModelStorage, ObjectsAreAlignedAndApart) {
  struct Made {
    unsigned char* p;
    size_t size;
  };
  std::vector<Made> made;
  const size_t sizes[] = {0, 1, 8, 15, 16, 17, 88, 120, 136, 224, 240, 1000, kBlock / 2, kBlock, 3 * kBlock};
  for (int round = 0; round < 40; ++round) {
    for (size_t size : sizes) {
      auto* p = static_cast<unsigned char*>(ModelStorage::Allocate(size));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
      std::memset(p, int(made.size() & 0xFF), size);
      made.push_back({p, size});
    }
  }
  for (size_t i = 0; i < made.size(); ++i)
    for (size_t k = 0; k < made[i].size; ++k)
      ASSERT_EQ(made[i].p[k], (i & 0xFF)) << "object " << i << " of " << made[i].size << " bytes, byte " << k;
  for (const Made& m : made) ModelStorage::Release(m.p);
  ModelStorage::Release(nullptr);
}

// A block goes back when its last object goes and its thread has moved
// on, whichever thread deletes the objects, and not before; an object
// larger than a block has one of its own, which goes back with it.
TEST(ModelStorage, BlocksGoBackWithTheirLastObject) {
  ModelStorage::ReleaseCurrent();
  const size_t before = ModelStorage::BlocksInUse();

  // Three blocks' worth of small objects.
  std::vector<void*> small;
  for (size_t made = 0; made < 3 * kBlock; made += 128) small.push_back(ModelStorage::Allocate(120));
  const size_t filled = ModelStorage::BlocksInUse() - before;
  EXPECT_GE(filled, 3u);
  EXPECT_LE(filled, 4u);

  void* large = ModelStorage::Allocate(2 * kBlock);
  EXPECT_EQ(ModelStorage::BlocksInUse(), before + filled + 1);
  ModelStorage::Release(large);
  EXPECT_EQ(ModelStorage::BlocksInUse(), before + filled);

  // Another thread deletes every object but the first and the last: the
  // blocks between go back, the first stays for its object, the last for
  // its object and the thread filling it.
  void* const first = small.front();
  void* const last = small.back();
  std::thread other([&] {
    for (size_t i = 1; i + 1 < small.size(); ++i) ModelStorage::Release(small[i]);
  });
  other.join();
  EXPECT_EQ(ModelStorage::BlocksInUse(), before + 2);
  ModelStorage::Release(first);
  EXPECT_EQ(ModelStorage::BlocksInUse(), before + 1);
  ModelStorage::Release(last);
  EXPECT_EQ(ModelStorage::BlocksInUse(), before + 1);
  ModelStorage::ReleaseCurrent();
  EXPECT_EQ(ModelStorage::BlocksInUse(), before);
}

// A thread that ends lets its block go; the objects made there outlive it.
TEST(ModelStorage, AnEndingThreadLetsItsBlockGo) {
  const size_t before = ModelStorage::BlocksInUse();
  void* p = nullptr;
  std::thread maker([&] {
    p = ModelStorage::Allocate(64);
    std::memset(p, 0x5A, 64);
  });
  maker.join();
  EXPECT_EQ(ModelStorage::BlocksInUse(), before + 1);
  EXPECT_EQ(static_cast<unsigned char*>(p)[63], 0x5A);
  ModelStorage::Release(p);
  EXPECT_EQ(ModelStorage::BlocksInUse(), before);
}

}  // namespace
