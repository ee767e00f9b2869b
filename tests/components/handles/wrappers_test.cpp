// Handle wrappers over fake instrument objects: the wrapped object is ended
// once, unless it retires itself; lookups through either handle.
#include "components/handles/wrappers.h"

#include <gtest/gtest.h>

namespace {

using bvcmp::HandleTag;

// The counts live outside the fakes, in the test body, so a test can still read them after the
// fake that raised them is gone. They have to outlive each fake that points to them.
struct Ends {
  int deleted = 0;
  int retired = 0;
};

// kRetires picks the answer of Retire(). With false the wrapper's end deletes the object, with
// true the object survives its wrapper and the test deletes it.
template <HandleTag kTag, bool kRetires>
class FakeInstrument : public bvcmp::WrappableObject {
 public:
  static constexpr HandleTag kHandleTag = kTag;
  explicit FakeInstrument(Ends* ends) : ends_(ends) {}
  ~FakeInstrument() override { ++ends_->deleted; }
  bool Retire() override {
    if (kRetires) ++ends_->retired;
    return kRetires;
  }

 private:
  Ends* ends_;
};

using FakeSound = FakeInstrument<HandleTag::SoundObject, false>;
using FakeConsole = FakeInstrument<HandleTag::ConsoleBuffer, true>;
using FakeGroup = FakeInstrument<HandleTag::ScopeGroup, true>;
using FakeStream = FakeInstrument<HandleTag::ScopeStream, true>;

class Wrapping : public ::testing::Test {
 protected:
  // The registry is one shared instance, so wrappers left by one test would still be there for the
  // next. The sweep runs first, then the released objects are deleted.
  void TearDown() override {
    uint32_t cursor = 0;
    HandleSweep(0, cursor, bvcmp::kSweepAll, true);
    DeleteReleasedHandleObjects();
  }
};

TEST_F(Wrapping, ASoundIsEndedOnceWithItsWrapper) {
  Ends ends;
  auto* sound = new FakeSound(&ends);
  auto* wrapper = new BvHandleWrapper<FakeSound>(sound);
  // The handle is copied because the sound can't be asked for it once the wrapper has deleted it.
  const uint32_t own = sound->ownHandle;
  ASSERT_NE(own, 0u);
  EXPECT_EQ(wrapper->WrappedHandle(), own);
  EXPECT_EQ(wrapper->Get(), sound);
  EXPECT_EQ(HandleToObject<FakeSound>(own), sound);
  delete wrapper;
  EXPECT_EQ(ends.deleted, 1);
  // The sound's destructor freed its handle.
  EXPECT_EQ(HandleObjectOf(own), nullptr);
}

TEST_F(Wrapping, ARetiringObjectIsLeftToItsManager) {
  Ends ends;
  auto* stream = new FakeStream(&ends);
  delete new BvHandleWrapper<FakeStream>(stream);
  EXPECT_EQ(ends.retired, 1);
  EXPECT_EQ(ends.deleted, 0);
  EXPECT_EQ(HandleToObject<FakeStream>(stream->ownHandle), stream);
  delete stream;
}

TEST_F(Wrapping, AWrapperOutlivesItsObjectHarmlessly) {
  Ends ends;
  auto* console = new FakeConsole(&ends);
  auto* wrapper = new BvHandleWrapper<FakeConsole>(console);
  // The object goes first here. The wrapper then answers null, and its own end neither retires nor
  // deletes anything, so the counts stay at 0 and 1.
  delete console;
  EXPECT_EQ(wrapper->Get(), nullptr);
  delete wrapper;
  EXPECT_EQ(ends.retired, 0);
  EXPECT_EQ(ends.deleted, 1);
}

TEST_F(Wrapping, TheExWrapperRecordsOnlyTheHandleItHadWhenMade) {
  Ends ends;
  auto* group = new FakeGroup(&ends);
  auto* wrapper = new BvHandleWrapperEx<FakeGroup>(group);
  // No handle of its own yet when it was made.
  EXPECT_EQ(group->wrapperHandle, 0u);
  // AddRef gives the wrapper its handle, and the two getters then answer that same one. The
  // object's field stays 0 because it is filled only at construction.
  const uint32_t h = wrapper->AddRef();
  EXPECT_NE(h, 0u);
  EXPECT_EQ(wrapper->GetHandle(), h);
  EXPECT_EQ(wrapper->NewHandle(), h);
  EXPECT_EQ(group->wrapperHandle, 0u);
  // A field that another wrapper wrote is left alone.
  group->wrapperHandle = h + 100;
  // The field holds h + 100, not the wrapper's own h, so the destructor leaves it as it is.
  delete wrapper;
  EXPECT_EQ(group->wrapperHandle, h + 100);
  EXPECT_EQ(ends.retired, 1);
  delete group;
}

TEST_F(Wrapping, AnExWrapperClearsItsOwnHandleFromTheObject) {
  Ends ends;
  auto* group = new FakeGroup(&ends);
  auto* wrapper = new BvHandleWrapperEx<FakeGroup>(group);
  // The test writes the field by hand, since the constructor had no handle to record. The
  // destructor finds its own handle there and sets it to 0.
  group->wrapperHandle = wrapper->GetHandle();
  delete wrapper;
  EXPECT_EQ(ends.retired, 1);
  EXPECT_EQ(group->wrapperHandle, 0u);
  delete group;
}

TEST_F(Wrapping, LookupsAcceptTheWrappersHandleOrTheObjectsOwn) {
  Ends ends;
  auto* group = new FakeGroup(&ends);
  auto* wrapper = new BvHandleWrapperEx<FakeGroup>(group);
  const uint32_t wh = wrapper->GetHandle();
  EXPECT_EQ(HandleToWrapped<FakeGroup>(group->ownHandle), group);
  EXPECT_EQ(HandleToWrapped<FakeGroup>(wh), group);
  EXPECT_EQ(HandleToWrapper<FakeGroup>(wh), wrapper);
  // Another kind of wrapper or object is no match.
  EXPECT_EQ(HandleToWrapper<FakeStream>(wh), nullptr);
  EXPECT_EQ(HandleToWrapped<FakeStream>(wh), nullptr);
  EXPECT_EQ(HandleToWrapped<FakeStream>(group->ownHandle), nullptr);
  EXPECT_EQ(HandleToWrapped<FakeGroup>(0), nullptr);
  delete wrapper;
  delete group;
}

TEST_F(Wrapping, TheCollectorEndsAWrapperThatNoOneHolds) {
  Ends soundEnds, streamEnds;
  auto* sound = new FakeSound(&soundEnds);
  auto* stream = new FakeStream(&streamEnds);
  auto* soundWrapper = new BvHandleWrapperEx<FakeSound>(sound);
  auto* streamWrapper = new BvHandleWrapperEx<FakeStream>(stream);
  // GetHandle gives a handle without holding a reference, whereas AddRef holds one. That
  // difference decides which wrapper the first two sweeps end.
  soundWrapper->GetHandle();
  const uint32_t sh = streamWrapper->AddRef();
  const uint32_t g = bvcmp::HandleRegistry::Instance().Generation();
  // The sweeps run at generations g + 1 and g + 2, each from cursor 0 and each followed by the
  // deletion of what was released.
  for (uint32_t i = 1; i <= 2; ++i) {
    uint32_t cursor = 0;
    HandleSweep(g + i, cursor, 1 << 20, false);
    DeleteReleasedHandleObjects();
  }
  EXPECT_EQ(soundEnds.deleted, 1);
  // The referenced stream wrapper stays until its reference goes.
  EXPECT_EQ(HandleToWrapped<FakeStream>(sh), stream);
  // With the reference gone, the sweeps at g + 3 and g + 4 end the wrapper. The stream retires
  // instead of being deleted, so the test deletes it.
  HandleRelease(sh);
  for (uint32_t i = 3; i <= 4; ++i) {
    uint32_t cursor = 0;
    HandleSweep(g + i, cursor, 1 << 20, false);
    DeleteReleasedHandleObjects();
  }
  EXPECT_EQ(streamEnds.retired, 1);
  EXPECT_EQ(streamEnds.deleted, 0);
  EXPECT_EQ(HandleToWrapped<FakeStream>(sh), nullptr);
  delete stream;
}

}  // namespace
