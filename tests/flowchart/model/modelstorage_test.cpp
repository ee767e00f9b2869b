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

// An object released with its size on the thread filling its block leaves
// its room to that thread's next object of the size (the last one made gives
// its bytes back to the free end); released on another thread, or without
// its size, its room is not made again. Either way the block goes back once
// its objects are gone and the thread has moved on.
TEST(ModelStorage, RoomsReleasedWhileFillingServeTheNextObjects) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under the address checker no room is made again";
#endif
  enum class Where { Here, OtherThread };
  struct Case {
    const char* what;
    size_t released;  // index of the object released, of the three made
    bool sized;
    Where where;
    size_t next;  // size of the next object
    bool reused;  // whether it takes the released object's room
  } cases[] = {
      {"last made, same size", 2, true, Where::Here, 48, true},
      {"last made, smaller", 2, true, Where::Here, 16, true},
      {"last made, larger", 2, true, Where::Here, 200, true},
      {"between others, same size", 1, true, Where::Here, 48, true},
      {"between others, same size once rounded", 1, true, Where::Here, 40, true},
      {"between others, another size", 1, true, Where::Here, 64, false},
      {"size not given", 1, false, Where::Here, 48, false},
      {"last made, size not given", 2, false, Where::Here, 48, false},
      {"on another thread", 1, true, Where::OtherThread, 48, false},
      {"last made, on another thread", 2, true, Where::OtherThread, 48, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelStorage::ReleaseCurrent();
    const size_t before = ModelStorage::BlocksInUse();
    void* made[3];
    for (void*& p : made) {
      p = ModelStorage::Allocate(48);
      std::memset(p, 0x11, 48);
    }
    void* const gone = made[c.released];
    const size_t size = c.sized ? 48 : 0;
    if (c.where == Where::Here) {
      ModelStorage::Release(gone, size);
    } else {
      std::thread([&] { ModelStorage::Release(gone, size); }).join();
    }
    void* next = ModelStorage::Allocate(c.next);
    EXPECT_EQ(next == gone, c.reused);
    std::memset(next, 0x22, c.next);
    for (void* p : made) {
      if (p == gone) continue;
      for (size_t k = 0; k < 48; ++k) ASSERT_EQ(static_cast<unsigned char*>(p)[k], 0x11);
      ModelStorage::Release(p, 48);
    }
    ModelStorage::Release(next, c.next);
    EXPECT_EQ(ModelStorage::BlocksInUse(), before + 1) << "the thread still fills its block";
    ModelStorage::ReleaseCurrent();
    EXPECT_EQ(ModelStorage::BlocksInUse(), before);
  }
}

// Objects made and released by turns on the filling thread, some of them
// released by another thread while it fills: the rooms taken again never
// overlap a live object, and the blocks all go back at the end.
TEST(ModelStorage, RoomsTakenAgainStayApartFromLiveObjects) {
  ModelStorage::ReleaseCurrent();
  const size_t before = ModelStorage::BlocksInUse();
  struct Live {
    unsigned char* p;
    size_t size;
    unsigned char fill;
  };
  std::vector<Live> live;
  std::vector<Live> toOther;
  const size_t sizes[] = {16, 32, 48, 96, 16, 208, 32};
  for (size_t i = 0; i < 6000; ++i) {
    const size_t size = sizes[i % 7];
    auto* p = static_cast<unsigned char*>(ModelStorage::Allocate(size));
    const auto fill = static_cast<unsigned char>(i);
    std::memset(p, fill, size);
    live.push_back({p, size, fill});
    // Release one of the recent objects: the last made, or one a few back.
    if (i % 3 == 2) {
      const size_t back = (i / 3) % 4;
      if (back < live.size()) {
        const size_t at = live.size() - 1 - back;
        const Live gone = live[at];
        live.erase(live.begin() + ptrdiff_t(at));
        if (i % 5 == 0) {
          toOther.push_back(gone);
        } else {
          ModelStorage::Release(gone.p, gone.size);
        }
      }
    }
  }
  std::thread([&] {
    for (const Live& g : toOther) ModelStorage::Release(g.p, g.size);
  }).join();
  for (const Live& l : live)
    for (size_t k = 0; k < l.size; ++k) ASSERT_EQ(l.p[k], l.fill) << "object of " << l.size << " bytes, byte " << k;
  std::thread([&] {
    for (const Live& l : live) ModelStorage::Release(l.p, l.size);
  }).join();
  EXPECT_EQ(ModelStorage::BlocksInUse(), before + 1);
  ModelStorage::ReleaseCurrent();
  EXPECT_EQ(ModelStorage::BlocksInUse(), before);
}

}  // namespace
