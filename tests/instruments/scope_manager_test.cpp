// Groups and the manager: the sampling cycle, the notices to the views,
// removal and the retired lists.
#include <utility>

#include "scope_fixture.h"

namespace bvscope::testing {
namespace {

// A view that keeps what it was told.
class RecordingView : public BvScopeView {
 public:
  // The manager asks this before it posts. Once it answers false the view is dropped, and a later
  // true does not bring it back.
  bool IsAlive() const override { return alive; }
  // Keeps code and parameter in arrival order, so a test can compare the whole sequence at once.
  void PostNotice(uint32_t code, uint32_t parameter) override { notices.emplace_back(code, parameter); }
  bool alive = true;
  std::vector<std::pair<uint32_t, uint32_t>> notices;
};

class ManagerTest : public ScopeFixture {};

TEST_F(ManagerTest, SamplingFillsTheRingsWithTheValuesAtTheSampleTimes) {
  manager.SetSampleStep(100);
  BvScopeStream* s = group->AddStream(L"port");
  // The channel word holds the port number in its low bits and the width from bit 17 up: here port
  // 0, 8 bits wide.
  s->AddPort(0 | (8u << 17), 0xFF, false, false);
  for (uint32_t i = 1; i <= 40; ++i) Port(0, i * 100, i);
  manager.Sample(&ports, &analogs, 2050);  // aligned to 2000: a full refresh
  std::vector<double> ring = RingValues(*s);
  // 2050 is cut to 2000, so the samples lie at 100, 200 and so on to 2000: 2000 / 100 = 20 values,
  // oldest first.
  ASSERT_EQ(ring.size(), 20u);
  EXPECT_EQ(ring.front(), 1);  // the sample at 100
  EXPECT_EQ(ring.back(), 20);  // the sample at 2000
  // The next cycle adds only the new samples.
  manager.Sample(&ports, &analogs, 2350);
  ring = RingValues(*s);
  // 2350 is cut to 2300, which adds the samples at 2100, 2200 and 2300 to the 20 already held.
  ASSERT_EQ(ring.size(), 23u);
  EXPECT_EQ(ring.back(), 23);
  // Once more at the same aligned time: nothing.
  manager.Sample(&ports, &analogs, 2399);
  EXPECT_EQ(RingValues(*s).size(), 23u);
  EXPECT_EQ(manager.GetLastSampled(), 2300u);
}

TEST_F(ManagerTest, AJumpOfManyStepsRefreshesEveryStreamBufferStreamsToo) {
  manager.SetSampleStep(10);
  BvScopeStream* live = Bit0(0);
  BvScopeStream* buffer = group->AddStream(L"buffer");
  // Four elements of 10 time units span 40 units, which is four samples at this sample step.
  buffer->MakeBuffer(10, 4);
  const float values[] = {1, 2, 3, 4};
  ASSERT_TRUE(buffer->SetBufferFloats(values, 0, 1, 4));
  manager.Sample(&ports, &analogs, 100);
  EXPECT_EQ(buffer->Ring().count, 10u);
  manager.Sample(&ports, &analogs, 150);  // not full: buffer streams wait
  EXPECT_EQ(buffer->Ring().count, 10u);
  EXPECT_EQ(live->Ring().count, 15u);
  // 600 new steps are more than the 512 samples a ring holds, so no old sample could stay and the
  // buffer streams are computed again as well.
  manager.Sample(&ports, &analogs, 150 + 600 * 10);
  EXPECT_EQ(live->Ring().count, 512u);
  EXPECT_EQ(buffer->Ring().count, 512u);
  // The buffer's four elements are the newest 40 time units.
  const std::vector<double> ring = RingValues(*buffer);
  EXPECT_EQ(std::vector<double>(ring.end() - 4, ring.end()), (std::vector<double>{1, 2, 3, 4}));
  // The fifth newest sample lies before the buffer's first element, and times outside the buffer
  // read 0.
  EXPECT_EQ(ring[ring.size() - 5], 0);
}

TEST_F(ManagerTest, CustomValuesAreSampledFromTheGroupsHistory) {
  manager.SetSampleStep(10);
  BvScopeStream* s = group->AddStream(L"custom");
  s->AddCustom(3, false);
  // The value holds from time 50 on. The samples lie at 10, 20 and so on to 100, so index 3 (time
  // 40) still reads 0 and index 4 is the first to see 0.5.
  group->SetCustomValue(50, 3, 0.5f);
  BvScopeGroup* other = manager.AddGroup(L"other", 0);
  manager.Sample(&ports, &analogs, 100);
  const std::vector<double> ring = RingValues(*s);
  ASSERT_EQ(ring.size(), 10u);
  EXPECT_EQ(ring[3], 0);    // at 40
  EXPECT_EQ(ring[4], 0.5);  // at 50
  // A group whose streams use no custom value makes no caches.
  for (const auto& cache : other->CustomCaches()) EXPECT_TRUE(cache.empty());
}

TEST_F(ManagerTest, StepAndOffsetChangesEmptyTheRingsOnlyWhenTheyChangeSomething) {
  BvScopeStream* s = Bit0(0);
  manager.Sample(&ports, &analogs, 1024 * 20);
  ASSERT_GT(s->Ring().count, 0u);
  // A step of 0 leaves the default of 1024 in place, and setting 1024 again is no change, so the
  // samples survive these calls.
  manager.SetSampleStep(0);
  manager.SetSampleStep(1024);
  manager.SetTimeOffset(0);
  EXPECT_GT(s->Ring().count, 0u);
  EXPECT_NE(manager.GetLastSampled(), 0u);
  // Samples taken at another step no longer fit the time axis. The rings are emptied and the last
  // sampled time returns to 0, so the next Sample starts afresh.
  manager.SetSampleStep(512);
  EXPECT_EQ(s->Ring().count, 0u);
  EXPECT_EQ(manager.GetLastSampled(), 0u);
  manager.Sample(&ports, &analogs, 1024 * 20);
  manager.SetTimeOffset(-100);
  EXPECT_EQ(s->Ring().count, 0u);
  // A period that is negative or zero leaves the default; a positive one is taken.
  manager.SetTickPeriod(-1);
  manager.SetTickPeriod(0);
  EXPECT_EQ(manager.GetTickPeriod(), BvScopeManager::kDefaultTickPeriod);
  manager.SetTickPeriod(1e-6);
  EXPECT_EQ(manager.GetTickPeriod(), 1e-6);
}

TEST_F(ManagerTest, ViewsAreToldOfChangesAndDroppedOnceClosed) {
  RecordingView view;
  manager.RegisterView(&view);
  BvScopeStream* s = group->AddStream(L"one");
  const uint32_t sh = s->Handle(), gh = group->Handle();
  group->SetBackColor(0x0A10F5);
  group->RemoveStreamAt(0);
  manager.RemoveGroupAt(5);  // out of range: still told
  // A new stream is named before it is added. Its removal is reported with the group's handle, not
  // the stream's, and a group index out of range reports 0.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {kNoticeStreamNamed, sh}, {kNoticeStreamAdded, sh}, {kNoticeGroupChanged, gh}, {kNoticeStreamRemoved, gh},
      {kNoticeGroupRemoved, 0}};
  EXPECT_EQ(view.notices, expected);
  // The shades move each colour byte by 0x10 and stop at the ends: 0A, 10, F5 become 1A, 20, FF
  // when lighter and 00, 00, E5 when darker.
  EXPECT_EQ(group->GetLightColor(), 0x1A20FFu);
  EXPECT_EQ(group->GetDarkColor(), 0x0000E5u);
  // RemoveStreamAt detaches the stream without deleting it, so the test has to; DeleteStreamAt
  // does both.
  delete s;

  view.alive = false;
  view.notices.clear();
  group->Rename(L"renamed");
  EXPECT_TRUE(view.notices.empty());
  view.alive = true;
  group->Rename(L"again");
  EXPECT_TRUE(view.notices.empty());  // no longer registered
}

TEST_F(ManagerTest, RemovingAStreamKeepsTheOthersInOrderAndTheirCustomMask) {
  BvScopeStream* a = group->AddStream(L"a");
  BvScopeStream* b = group->AddStream(L"b");
  BvScopeStream* c = group->AddStream(L"c");
  a->AddCustom(1, false);
  b->AddCustom(2, false);
  c->AddCustom(3, false);
  EXPECT_EQ(group->GetCustomUsedMask(), 0b1110u);
  group->DeleteStreamAt(1);
  EXPECT_EQ(group->GetStreamCount(), 2);
  EXPECT_EQ(group->GetStreamAt(0), a);
  EXPECT_EQ(group->GetStreamAt(1), c);
  // The group's mask is the union over the streams it still has: without b, bit 2 goes and bits 1
  // and 3 stay.
  EXPECT_EQ(group->GetCustomUsedMask(), 0b1010u);
  EXPECT_EQ(group->GetStreamAt(2), nullptr);
  EXPECT_EQ(group->IndexOfStream(b), -1);
  EXPECT_EQ(manager.GetStreamTotal(), 2);
}

TEST_F(ManagerTest, ARetiredGroupStaysUntilTheIdlePurgeThenGoesWithItsStreams) {
  BvScopeGroup* g = manager.AddGroup(L"script", 7);
  BvScopeStream* s = g->AddStream(L"s");
  const uint32_t streamHandle = s->Handle();
  // Retiring only queues the group. A second call still answers true, and the count stays at 2,
  // the fixture's group and this one, until PurgeRetired runs.
  EXPECT_TRUE(g->Retire());
  EXPECT_TRUE(g->Retire());
  EXPECT_EQ(manager.GetGroupCount(), 2);
  // Stream and group are now both queued, so the purge must cope with a stream that goes together
  // with its group.
  EXPECT_TRUE(s->Retire());  // retired stream of a retired group
  manager.PurgeRetired();
  EXPECT_EQ(manager.GetGroupCount(), 1);
  EXPECT_EQ(manager.IndexOfGroup(g), -1);
  EXPECT_EQ(HandleToObject<BvScopeStream>(streamHandle), nullptr);
  // A group deleted while queued is not purged a second time.
  BvScopeGroup* h = manager.AddGroup(L"queued", 0);
  h->Retire();
  manager.DeleteGroupAt(manager.IndexOfGroup(h));
  manager.PurgeRetired();
  EXPECT_EQ(manager.GetGroupCount(), 1);
}

// Uses a manager of its own instead of the fixture's, because the test deletes it, with a group
// and a stream still inside.
TEST(ScopeManagerLife, TheCurrentManagerIsClearedWithIt) {
  auto* manager = new BvScopeManager;
  SetCurrentScopeManager(manager);
  manager->AddGroup(L"g", 0)->AddStream(L"s");
  delete manager;
  EXPECT_EQ(CurrentScopeManager(), nullptr);
}

}  // namespace
}  // namespace bvscope::testing
