// Sound objects: opening, the counts and bytes of queued blocks, the 33
// blocks with the device, flushes, refusals, volume, the completion path
// through the notifier, and what the WAV device shows was played.
#include "instruments/sound/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "instruments/sound/convert.h"
#include "instruments/sound/wavefile.h"
#include "support/environment.h"

namespace {

using namespace bvsnd;
using namespace bvaudio;
using Clock = std::chrono::steady_clock;

// Polls about once a millisecond, because refills and completions happen on the notifier's thread.
// The condition is tested before the deadline, so it is tried at least once; false means the time
// ran out.
template <class Pred>
bool WaitUntil(Pred pred, int ms = 5000) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A device the test drives: it keeps what is written and finishes blocks
// only when told, on a thread of its own.
class FakeWaveOut final : public WaveOut {
 public:
  // The device opened last. The sound object owns it, so this pointer is good only until that
  // object closes or reopens.
  static inline FakeWaveOut* last = nullptr;
  static inline bool refuseOpen = false;
  static inline bool refuseWrite = false;
  // Counts the opens of the whole run. TearDown does not reset it, so a test has to compare it
  // with a value it took earlier.
  static inline int opens = 0;

  FakeWaveOut(const WAVEFORMATEX& f, WaveOutProc cb, uintptr_t instance) : format(f), cb_(cb), instance_(instance) {}

  uint32_t PrepareHeader(WAVEHDR* h) override {
    h->dwFlags.fetch_or(WHDR_PREPARED);
    return MMSYSERR_NOERROR;
  }
  uint32_t UnprepareHeader(WAVEHDR* h) override {
    // A block still in the queue may not be unprepared, the same answer a Windows wave device
    // gives.
    if (h->dwFlags.load() & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    h->dwFlags.fetch_and(~WHDR_PREPARED);
    return MMSYSERR_NOERROR;
  }
  uint32_t Write(WAVEHDR* h) override {
    // Refuses before anything is queued or recorded, so a refused block leaves no trace in the
    // device.
    if (refuseWrite) return MMSYSERR_ERROR;
    std::lock_guard hold(m_);
    h->dwFlags.fetch_or(WHDR_INQUEUE);
    queue_.push_back(h);
    // The bytes are copied now, because the sound object reuses its buffers once a block is
    // finished.
    written.emplace_back(h->lpData, h->lpData + h->dwBufferLength);
    // The address is kept beside the copy, to show whether a later block used the same buffer.
    writtenData.push_back(h->lpData);
    return MMSYSERR_NOERROR;
  }
  uint32_t Reset() override {
    std::deque<WAVEHDR*> back;
    {
      std::lock_guard hold(m_);
      // The queue is emptied under the mutex but the callbacks run outside it. The mutex is not
      // recursive, so a callback that led to Write on this thread would otherwise deadlock.
      back.swap(queue_);
    }
    for (WAVEHDR* h : back) {
      // Here the flags say done before the callback runs; FinishOneHere does it the other way
      // round.
      h->dwFlags.store((h->dwFlags.load() & ~WHDR_INQUEUE) | WHDR_DONE);
      cb_(this, WOM_DONE, instance_, h);
    }
    return MMSYSERR_NOERROR;
  }
  uint32_t Close() override {
    closed = true;
    return MMSYSERR_NOERROR;
  }
  uint32_t GetVolume(uint32_t* v) override {
    *v = volume;
    return MMSYSERR_NOERROR;
  }
  uint32_t SetVolume(uint32_t v) override {
    volume = v;
    return MMSYSERR_NOERROR;
  }
  // The fake is not withdrawing at any time, so the sound object sees an ordinary working device
  // throughout.
  bool Withdrawing() const override { return false; }

  // Finishes the oldest block on another thread; waits for that thread.
  void FinishOne() { std::thread([this] { FinishOneHere(); }).join(); }
  // Runs on the calling thread, for tests that bring their own. With nothing queued it returns
  // without a callback.
  void FinishOneHere() {
    WAVEHDR* h = nullptr;
    {
      std::lock_guard hold(m_);
      if (queue_.empty()) return;
      h = queue_.front();
      queue_.pop_front();
    }
    // The callback runs without the mutex, and while the block's flags still say it is queued;
    // UnprepareHeader would refuse the block at this moment.
    cb_(this, WOM_DONE, instance_, h);
    h->dwFlags.store((h->dwFlags.load() & ~WHDR_INQUEUE) | WHDR_DONE);
  }
  size_t Written() {
    // Write may run on the notifier's thread as well as the test's, so the size is read under the
    // same mutex.
    std::lock_guard hold(m_);
    return written.size();
  }

  WAVEFORMATEX format;
  std::vector<std::vector<uint8_t>> written;
  std::vector<const uint8_t*> writtenData;
  // Full volume: 65535 is read back by the sound object as 1.0.
  uint32_t volume = 0xFFFF;
  bool closed = false;

 private:
  std::mutex m_;
  std::deque<WAVEHDR*> queue_;
  WaveOutProc cb_;
  uintptr_t instance_;
};

uint32_t OpenFake(std::unique_ptr<WaveOut>& device, const WAVEFORMATEX& f, WaveOutProc cb, uintptr_t instance) {
  // A refusal leaves the device pointer untouched and does not count as an open.
  if (FakeWaveOut::refuseOpen) return MMSYSERR_ERROR;
  auto fake = std::make_unique<FakeWaveOut>(f, cb, instance);
  ++FakeWaveOut::opens;
  // Taken before the move, after which the local pointer is empty.
  FakeWaveOut::last = fake.get();
  device = std::move(fake);
  return MMSYSERR_NOERROR;
}

// What completion callbacks saw.
struct Completions {
  std::mutex m;
  // Filled in step: index i in each of these vectors, and in threads, belongs to the same
  // completion.
  std::vector<uint32_t> sounds, reports, data;
  std::vector<std::thread::id> threads;
  size_t Count() {
    std::lock_guard hold(m);
    return sounds.size();
  }
};
// A completion is a plain function without an object of its own, so it finds the current test's
// record through this pointer.
Completions* g_completions = nullptr;

void CountCompletion(uint32_t sound, uint32_t report, uint32_t data) {
  // Runs on the notifier's thread while the test polls Count, hence the lock.
  std::lock_guard hold(g_completions->m);
  g_completions->sounds.push_back(sound);
  g_completions->reports.push_back(report);
  g_completions->data.push_back(data);
  g_completions->threads.push_back(std::this_thread::get_id());
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No WAV file and the null device, unless a test chooses otherwise. Tests that call UseFake
    // replace the opener and do not reach either setting.
    env_.Set("BELVOR_SOUND_WAV", nullptr);
    env_.Set("BELVOR_SOUND_DEVICE", "null");
    g_completions = &completions_;
  }
  void TearDown() override {
    // Puts the normal opener back, so that the next test does not open a fake by accident.
    SetWaveOutOpener(nullptr);
    FakeWaveOut::refuseOpen = FakeWaveOut::refuseWrite = false;
    FakeWaveOut::last = nullptr;
    // Nothing of this test is still on its way to a callback.
    WaitUntil([] { return SndNotifier::Instance().Pending() == 0; });
    g_completions = nullptr;
  }
  // Has to come before Open, since the opener is used at that moment.
  void UseFake() { SetWaveOutOpener(&OpenFake); }

  ScopedEnvironment env_;
  Completions completions_;
};

// Read as stereo pairs, the positive values are the left channel and the negative ones the right,
// so a mix-up shows at once.
const int16_t kSamples[8] = {100, -100, 200, -200, 300, -300, 400, -400};

TEST_F(SoundTest, OpenRoundsTheRateAndAClosedObjectAnswersNothing) {
  UseFake();
  struct Case {
    uint32_t rate, bits;
    bool stereo;
    uint32_t openedRate, channels, blockAlign;
  };
  const Case cases[] = {
      {44100, 16, true, 44104, 2, 4},
      {8000, 8, false, 8000, 1, 1},
      {1, 16, false, 8, 1, 2},
  };
  for (const Case& c : cases) {
    BvSndObject sound;
    ASSERT_TRUE(sound.Open(c.rate, c.bits, c.stereo));
    // The rate goes up to a multiple of 8: 44100 becomes 5513 * 8 = 44104, 8000 stays, and 1
    // becomes 8.
    EXPECT_EQ(sound.GetRate(), c.openedRate);
    EXPECT_EQ(sound.GetBits(), c.bits);
    EXPECT_EQ(sound.GetChannels(), c.channels);
    const WAVEFORMATEX& f = FakeWaveOut::last->format;
    EXPECT_EQ(f.nSamplesPerSec, c.openedRate);
    // Bytes per frame are channels times bytes per sample: 2 * 2 = 4 for 16-bit stereo.
    EXPECT_EQ(f.nBlockAlign, c.blockAlign);
    EXPECT_EQ(f.nAvgBytesPerSec, c.blockAlign * c.openedRate);
    EXPECT_NE(sound.OwnHandle(), 0u);
    EXPECT_EQ(HandleToSndObject(sound.OwnHandle()), &sound);
  }

  BvSndObject closed;
  EXPECT_EQ(closed.GetRate(), 0u);
  EXPECT_EQ(closed.GetBits(), 0u);
  EXPECT_EQ(closed.GetPending(), 0u);
  EXPECT_EQ(closed.GetVolume(), 0.0f);
  EXPECT_FALSE(closed.SetVolume(0.5f));
  // SetRate does not open an object that was closed; the rate afterwards is still 0.
  EXPECT_FALSE(closed.SetRate(8000));
  EXPECT_EQ(closed.GetRate(), 0u);
  EXPECT_FALSE(closed.Queue(kSamples, Fmt_Signed16, 8, 1.0f));
  EXPECT_FALSE(closed.FlushIfOpen());
  EXPECT_FALSE(closed.WriteNext());

  FakeWaveOut::refuseOpen = true;
  BvSndObject refused;
  // An open the device refuses leaves the object as if it had not been opened, and later calls on
  // it fail too.
  EXPECT_FALSE(refused.Open(8000, 16, false));
  EXPECT_EQ(refused.GetRate(), 0u);
  EXPECT_FALSE(refused.Queue(kSamples, Fmt_Signed16, 8, 1.0f));
}

TEST_F(SoundTest, BlockSizeFollowsChannelsAndRate) {
  UseFake();
  struct Case {
    const char* what;
    bool stereo;
    uint32_t bits, format, elements;
    float rateMul;
    // Source frames times rateMul, rounded up, times the output's bytes per frame. Mono on 16-bit
    // stereo: 8 * 2 * 2 = 32. Stereo on 16-bit mono: 8 elements are 4 frames, 4 * 2 = 8. Three
    // elements at 1.5: 4.5 becomes 5, times 2 is 10.
    uint32_t bytes;
  };
  const Case cases[] = {
      {"as is", false, 16, Fmt_Signed16, 8, 1.0f, 16},
      {"mono source on stereo", true, 16, Fmt_Signed16 | Fmt_Mono, 8, 1.0f, 32},
      {"stereo source on mono", false, 16, Fmt_Signed16 | Fmt_Stereo, 8, 1.0f, 8},
      {"stereo source on stereo", true, 8, Fmt_Signed16 | Fmt_Stereo, 8, 1.0f, 8},
      {"rate twice", false, 8, Fmt_Signed16, 8, 2.0f, 16},
      {"negative rate acts as positive", false, 8, Fmt_Signed16, 8, -2.0f, 16},
      {"rounded up", false, 16, Fmt_Signed16, 3, 1.5f, 10},
      {"rate 0 gives an empty block", false, 16, Fmt_Signed16, 8, 0.0f, 0},
      {"unknown format", false, 16, 3, 8, 1.0f, 16},
  };
  for (const Case& c : cases) {
    // A new object, and with it a new device, for each case, so written[0] is this case's block.
    BvSndObject sound;
    ASSERT_TRUE(sound.Open(8000, c.bits, c.stereo));
    ASSERT_TRUE(sound.Queue(kSamples, c.format, c.elements, c.rateMul)) << c.what;
    ASSERT_EQ(FakeWaveOut::last->written.size(), 1u) << c.what;
    EXPECT_EQ(FakeWaveOut::last->written[0].size(), c.bytes) << c.what;
    // Holds for the empty block as well: it is queued and counted like the others.
    EXPECT_EQ(sound.GetPending(), 1u) << c.what;
  }
}

TEST_F(SoundTest, BlockBytesAreTheConvertedSamples) {
  UseFake();
  auto words = [](const std::vector<uint8_t>& b) {
    std::vector<int16_t> w(b.size() / 2);
    std::memcpy(w.data(), b.data(), w.size() * 2);
    return w;
  };
  BvSndObject stereo;
  ASSERT_TRUE(stereo.Open(8000, 16, true));
  // Stereo on stereo is copied unchanged.
  ASSERT_TRUE(stereo.Queue(kSamples, Fmt_Signed16 | Fmt_Stereo, 8, 1.0f));
  // This has to be read before mono opens below, because last then moves on to the new device.
  EXPECT_EQ(words(FakeWaveOut::last->written[0]), std::vector<int16_t>(kSamples, kSamples + 8));

  BvSndObject mono;
  ASSERT_TRUE(mono.Open(8000, 16, false));
  // A stereo source on a mono output keeps the left channel.
  ASSERT_TRUE(mono.Queue(kSamples, Fmt_Signed16 | Fmt_Stereo, 8, 1.0f));
  EXPECT_EQ(words(FakeWaveOut::last->written[0]), (std::vector<int16_t>{100, 200, 300, 400}));
  // An unknown format gives silence, whatever the reused buffer held.
  ASSERT_TRUE(mono.Queue(kSamples, 0x7F, 4, 1.0f));
  EXPECT_EQ(words(FakeWaveOut::last->written[1]), (std::vector<int16_t>{0, 0, 0, 0}));

  BvSndObject eight;
  ASSERT_TRUE(eight.Open(8000, 8, false));
  const float halves[] = {0.0f, 0.5f, 1.0f};
  ASSERT_TRUE(eight.Queue(halves, Fmt_Float32, 3, 1.0f));
  // The bytes hold signed values: 0.0 maps to -127 (0x81), 0.5 to 0 and 1.0 to 127 (0x7F).
  EXPECT_EQ(FakeWaveOut::last->written[0], (std::vector<uint8_t>{0x81, 0x00, 0x7F}));
}

TEST_F(SoundTest, ThirtyThreeBlocksGoToTheDeviceAndTheRestWait) {
  UseFake();
  BvSndObject sound;
  ASSERT_TRUE(sound.Open(8000, 16, false));
  // One block more than the device is given at a time, so exactly one has to wait.
  for (int i = 0; i < 34; ++i) ASSERT_TRUE(sound.Queue(kSamples, Fmt_Signed16, 8, 1.0f));
  FakeWaveOut* device = FakeWaveOut::last;
  EXPECT_EQ(device->Written(), 33u);
  EXPECT_EQ(sound.CountPlaying(), 33u);
  EXPECT_EQ(sound.CountWaiting(), 1u);
  // Pending counts the blocks at the device and those that wait: 33 + 1.
  EXPECT_EQ(sound.GetPending(), 34u);
  // A finished block lets the waiting one go, from the notifier.
  device->FinishOne();
  // FinishOne has joined its thread by now, but the refill comes from the notifier's thread and
  // may be later still.
  ASSERT_TRUE(WaitUntil([&] { return device->Written() == 34; }));
  EXPECT_EQ(sound.GetPending(), 33u);
  // The finished block is kept for reuse and no longer counts as pending.
  EXPECT_EQ(sound.CountDone(), 1u);
  EXPECT_EQ(sound.CountWaiting(), 0u);
}

// Keeps the notifier inside HeldCompletion while true, which stretches the moment between a
// completion and the refill after it.
std::atomic<bool> g_holdCompletion{false};
// Tells the test that the notifier has arrived in the completion.
std::atomic<bool> g_inCompletion{false};
void HeldCompletion(uint32_t, uint32_t, uint32_t) {
  g_inCompletion.store(true);
  while (g_holdCompletion.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// While a finished block's refill is still on its way, a new block queues
// behind the one that waits and never plays before it.
TEST_F(SoundTest, NewBlockNeverPassesOneThatWaits) {
  UseFake();
  BvSndObject sound;
  ASSERT_TRUE(sound.Open(8000, 16, false));
  sound.SetCompletion(&HeldCompletion, 0);
  for (int i = 0; i < 34; ++i) {
    // Block i carries its own number, so the order of playing can be read from the bytes.
    const int16_t mark[2] = {int16_t(i), int16_t(i)};
    ASSERT_TRUE(sound.Queue(mark, Fmt_Signed16, 2, 1.0f));
  }
  FakeWaveOut* device = FakeWaveOut::last;
  // The hold has to be set before the block finishes; otherwise the completion could run through
  // and refill before the test looks.
  g_holdCompletion.store(true);
  g_inCompletion.store(false);
  device->FinishOne();
  // The notifier now waits in the completion, before its refill.
  ASSERT_TRUE(WaitUntil([] { return g_inCompletion.load(); }));
  // Block 0 has finished and its place is free, but block 33 still waits, since the refill has not
  // run.
  EXPECT_EQ(sound.CountPlaying(), 32u);
  EXPECT_EQ(sound.CountWaiting(), 1u);
  const int16_t late[2] = {34, 34};
  ASSERT_TRUE(sound.Queue(late, Fmt_Signed16, 2, 1.0f));
  // The waiting block went to the device first; the new one waits.
  EXPECT_EQ(device->Written(), 34u);
  EXPECT_EQ(sound.CountWaiting(), 1u);
  g_holdCompletion.store(false);
  // A second place becomes free, and block 34 is the next in line to take it.
  device->FinishOne();
  ASSERT_TRUE(WaitUntil([&] { return device->Written() == 35; }));
  EXPECT_EQ(sound.CountWaiting(), 0u);
  for (size_t i = 0; i < 35; ++i) {
    int16_t first = 0;
    std::memcpy(&first, device->written[i].data(), 2);
    EXPECT_EQ(first, int16_t(i)) << i;
  }
}

TEST_F(SoundTest, FlushEmptiesTheQueueAndKeepsTheObjectOpen) {
  UseFake();
  BvSndObject sound;
  sound.SetCompletion(&CountCompletion, 9);
  ASSERT_TRUE(sound.Open(8000, 16, false));
  // 33 blocks go to the device and 7 wait. Only the 33 raise a completion below.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(sound.Queue(kSamples, Fmt_Signed16, 8, 1.0f));
  sound.Flush(false);
  EXPECT_EQ(sound.GetPending(), 0u);
  EXPECT_EQ(sound.GetRate(), 8000u);
  // The blocks the device handed back are kept for reuse, and each raises
  // its completion like a finished one.
  EXPECT_EQ(sound.CountDone(), 33u);
  EXPECT_TRUE(WaitUntil([&] { return completions_.Count() == 33; }));
  ASSERT_TRUE(sound.FlushIfOpen());
  // FlushIfOpen also lets go of the finished blocks, which Flush(false) kept.
  EXPECT_EQ(sound.CountDone(), 0u);
  ASSERT_TRUE(sound.Queue(kSamples, Fmt_Signed16, 8, 1.0f));
  EXPECT_EQ(sound.GetPending(), 1u);
}

TEST_F(SoundTest, QueueIsFalseWhenTheDeviceRefusesTheBlock) {
  UseFake();
  BvSndObject sound;
  ASSERT_TRUE(sound.Open(8000, 16, false));
  FakeWaveOut::refuseWrite = true;
  EXPECT_FALSE(sound.Queue(kSamples, Fmt_Signed16, 8, 1.0f));
  EXPECT_EQ(sound.GetPending(), 0u);
  // The refused block joins the finished ones, ready for reuse, instead of counting as pending.
  EXPECT_EQ(sound.CountDone(), 1u);
  FakeWaveOut::refuseWrite = false;
  // The refused block is the one used next.
  EXPECT_TRUE(sound.Queue(kSamples, Fmt_Signed16, 8, 1.0f));
  EXPECT_EQ(sound.CountDone(), 0u);
  EXPECT_EQ(sound.GetPending(), 1u);
}

TEST_F(SoundTest, RefusesBlocksNoBufferCanHold) {
  UseFake();
  BvSndObject sound;
  ASSERT_TRUE(sound.Open(8000, 16, false));
  // A rate that is not a number or is infinite gives no usable size. Doubling 0xFFFFFFFF elements
  // of 2 bytes needs about 17 GB, more than a 32-bit length can state.
  EXPECT_FALSE(sound.Queue(kSamples, Fmt_Signed16, 8, std::nanf("")));
  EXPECT_FALSE(sound.Queue(kSamples, Fmt_Signed16, 8, INFINITY));
  EXPECT_FALSE(sound.Queue(kSamples, Fmt_Signed16, 0xFFFFFFFFu, 2.0f));
  EXPECT_FALSE(sound.Queue(nullptr, Fmt_Signed16, 8, 1.0f));
  EXPECT_EQ(sound.GetPending(), 0u);
}

TEST_F(SoundTest, FinishedBuffersAreReusedWhenTheyFit) {
  UseFake();
  BvSndObject sound;
  // 8-bit mono at rate 1: one element is one byte, so the element counts below are buffer sizes.
  ASSERT_TRUE(sound.Open(8000, 8, false));
  std::vector<int8_t> data(1000, 1);
  FakeWaveOut* device = FakeWaveOut::last;
  ASSERT_TRUE(sound.Queue(data.data(), Fmt_Signed8, 600, 1.0f));
  device->FinishOne();
  ASSERT_TRUE(WaitUntil([&] { return sound.CountDone() == 1; }));
  // 300 bytes in a buffer of 600: more than 256 too large, so a new one.
  ASSERT_TRUE(sound.Queue(data.data(), Fmt_Signed8, 300, 1.0f));
  device->FinishOne();
  // A count of 1 also shows that the block of 600 was not kept beside the new one.
  ASSERT_TRUE(WaitUntil([&] { return sound.CountDone() == 1; }));
  // 200 in the buffer of 300: reused.
  ASSERT_TRUE(sound.Queue(data.data(), Fmt_Signed8, 200, 1.0f));
  ASSERT_EQ(device->writtenData.size(), 3u);
  // 300 - 200 = 100 spare bytes are within the 256 allowed, so the address is the same, while the
  // length written is the new 200.
  EXPECT_EQ(device->writtenData[2], device->writtenData[1]);
  EXPECT_EQ(device->written[2].size(), 200u);
  // A larger request than the buffer never reuses it.
  device->FinishOne();
  ASSERT_TRUE(WaitUntil([&] { return sound.CountDone() == 1; }));
  ASSERT_TRUE(sound.Queue(data.data(), Fmt_Signed8, 201, 1.0f));
  EXPECT_EQ(device->written[3].size(), 201u);
}

TEST_F(SoundTest, VolumeIsTheDeviceValue) {
  UseFake();
  BvSndObject sound;
  ASSERT_TRUE(sound.Open(8000, 16, false));
  EXPECT_EQ(sound.GetVolume(), 1.0f);
  EXPECT_TRUE(sound.SetVolume(0.5f));
  // 0.5 * 65535 = 32767.5, cut to 32767. Reading it back therefore gives slightly less than 0.5.
  EXPECT_EQ(FakeWaveOut::last->volume, 32767u);
  EXPECT_EQ(sound.GetVolume(), 32767.0f / 65535.0f);
}

TEST_F(SoundTest, SetRateReopens) {
  UseFake();
  BvSndObject sound;
  ASSERT_TRUE(sound.Open(8000, 16, true));
  ASSERT_TRUE(sound.Queue(kSamples, Fmt_Signed16, 8, 1.0f));
  // The counter runs on across tests, so only the difference counts.
  const int opens = FakeWaveOut::opens;
  ASSERT_TRUE(sound.SetRate(44100));
  // The rate of an open device is fixed, so a new one is opened with the same bits and channels,
  // and the block queued before is dropped.
  EXPECT_EQ(FakeWaveOut::opens, opens + 1);
  EXPECT_EQ(sound.GetRate(), 44104u);
  EXPECT_EQ(sound.GetBits(), 16u);
  EXPECT_EQ(FakeWaveOut::last->format.nChannels, 2);
  EXPECT_EQ(sound.GetPending(), 0u);
  // A reopen that fails leaves the object closed.
  FakeWaveOut::refuseOpen = true;
  EXPECT_FALSE(sound.SetRate(8000));
  EXPECT_EQ(sound.GetRate(), 0u);
}

TEST_F(SoundTest, CompletionsReportTheObjectItsWrapperAndTheData) {
  UseFake();
  BvSndObject sound;
  // Any number will do here, as the completion only passes it on as its second argument.
  sound.wrapperHandle = 55;
  sound.SetCompletion(&CountCompletion, 77);
  ASSERT_TRUE(sound.Open(8000, 16, false));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sound.Queue(kSamples, Fmt_Signed16, 8, 1.0f));
  for (int i = 0; i < 3; ++i) FakeWaveOut::last->FinishOne();
  ASSERT_TRUE(WaitUntil([&] { return completions_.Count() == 3; }));
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(completions_.sounds[i], sound.OwnHandle());
    EXPECT_EQ(completions_.reports[i], 55u);
    EXPECT_EQ(completions_.data[i], 77u);
    // Completions come from the notifier's thread, not the one that queued the blocks.
    EXPECT_NE(completions_.threads[i], std::this_thread::get_id());
  }
  // Takes the made-up handle away again before the object ends.
  sound.wrapperHandle = 0;
}

// The device's callback moves a finished block only under the sound lock.
TEST_F(SoundTest, DeviceCallbackRelinksUnderTheSoundLock) {
  UseFake();
  BvSndObject sound;
  ASSERT_TRUE(sound.Open(8000, 16, false));
  ASSERT_TRUE(sound.Queue(kSamples, Fmt_Signed16, 8, 1.0f));
  FakeWaveOut* device = FakeWaveOut::last;
  std::thread finisher;
  {
    ScopedLock hold(SoundLock());
    // The finisher's callback needs the sound lock, which this thread holds, so it has to stop
    // there.
    finisher = std::thread([device] { device->FinishOneHere(); });
    // Gives the finisher time to reach the lock. If it is slower the checks still hold, so the
    // test does not fail on a busy machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(sound.CountPlaying(), 1u);
    EXPECT_EQ(sound.CountDone(), 0u);
  }
  // Joined after the lock is released; joining inside the scope would wait for a thread that waits
  // for this one.
  finisher.join();
  EXPECT_EQ(sound.CountPlaying(), 0u);
  EXPECT_EQ(sound.CountDone(), 1u);
}

// Completions posted while the notifier is held up are all delivered, in
// order, however many pile up.
TEST_F(SoundTest, NoCompletionIsLostWhenManyWait) {
  // Neither object is opened: the handles are posted straight to the notifier, without a device.
  BvSndObject a, b;
  a.SetCompletion(&CountCompletion, 1);
  b.SetCompletion(&CountCompletion, 2);
  const uint32_t ha = a.OwnHandle(), hb = b.OwnHandle();
  SndNotifier& notifier = SndNotifier::Instance();
  const int n = 1000;
  {
    // Holding the sound lock keeps the notifier from delivering, so the posts pile up.
    ScopedLock hold(SoundLock());
    // Multiples of 3 go to b and the rest to a. The mixed pattern lets the check below see a swap
    // as well as a loss.
    for (int i = 0; i < n; ++i) notifier.Post(i % 3 ? ha : hb);
    // The notifier may already have taken one entry before it met the lock, hence n - 1.
    EXPECT_GE(notifier.Pending(), uint32_t(n - 1));
  }
  ASSERT_TRUE(WaitUntil([&] { return completions_.Count() == size_t(n); }));
  for (int i = 0; i < n; ++i) EXPECT_EQ(completions_.data[i], i % 3 ? 1u : 2u) << i;
}

TEST_F(SoundTest, CompletionOfAnObjectThatWentIsSkipped) {
  uint32_t gone = 0;
  {
    BvSndObject short_lived;
    short_lived.SetCompletion(&CountCompletion, 1);
    gone = short_lived.OwnHandle();
  }
  // The handle of an ended object resolves to nothing, which is how the notifier can tell that it
  // went.
  EXPECT_EQ(HandleToSndObject(gone), nullptr);
  BvSndObject live;
  live.SetCompletion(&CountCompletion, 2);
  SndNotifier::Instance().Post(gone);
  // Posted second as a marker: delivery is in order, so once this one arrives the first has been
  // passed over.
  SndNotifier::Instance().Post(live.OwnHandle());
  ASSERT_TRUE(WaitUntil([&] { return completions_.Count() == 1; }));
  // A little extra time, in case a completion for the ended object should still turn up.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(completions_.Count(), 1u);
  EXPECT_EQ(completions_.data[0], 2u);
}

// ---- on the real devices ---------------------------------------------------------------

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The samples of a WAV file as 16-bit values, checked against its header.
std::vector<int16_t> WavSamples(const std::string& path, uint32_t& rate, uint32_t& channels) {
  const std::vector<uint8_t> file = ReadAll(path);
  // The source only views the bytes, so file has to stay alive while it is read.
  MemoryWaveSource source(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
  uint32_t format = 0, bits = 0, bytes = 0;
  // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
  EXPECT_TRUE(ReadWaveHeader(source, rate, format, bits, bytes));
  EXPECT_EQ(bits, 16u);
  // The header takes 44 bytes and the samples fill the rest of the file.
  EXPECT_EQ(bytes, file.size() - 44);
  // The low byte of the format is the sample type; the channels lie above it.
  channels = format >> 8;
  std::vector<int16_t> samples(bytes / 2);
  // An empty vector may have a null data pointer, so nothing is copied for a file without samples.
  if (bytes) std::memcpy(samples.data(), file.data() + 44, samples.size() * 2);
  return samples;
}

TEST_F(SoundTest, FastProducerPlaysEveryBlockInOrder) {
  const std::string path = ::testing::TempDir() + "sound_order.wav";
  // With this set and no fake opener, what is played ends up in the file. It has to be set before
  // Open.
  env_.Set("BELVOR_SOUND_WAV", path.c_str());
  // Far more than the 33 blocks the device takes, so most of them have to pass through the waiting
  // list.
  const int blocks = 200;
  {
    BvSndObject sound;
    sound.SetCompletion(&CountCompletion, 3);
    ASSERT_TRUE(sound.Open(8000, 16, false));
    for (int i = 0; i < blocks; ++i) {
      std::vector<int16_t> data(16, int16_t(i));
      ASSERT_TRUE(sound.Queue(data.data(), Fmt_Signed16, 16, 1.0f));
    }
    ASSERT_TRUE(WaitUntil([&] { return sound.GetPending() == 0; }));
    // The last completion may still be on its way after the last block has left the queue, so it
    // is awaited separately. The object then ends before the file is read.
    ASSERT_TRUE(WaitUntil([&] { return completions_.Count() == size_t(blocks); }));
  }
  uint32_t rate = 0, channels = 0;
  const std::vector<int16_t> samples = WavSamples(path, rate, channels);
  ASSERT_EQ(samples.size(), size_t(blocks) * 16);
  // Block i holds 16 samples of value i, so sample 40 belongs to block 2.
  for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], int16_t(i / 16)) << i;
  EXPECT_EQ(completions_.Count(), size_t(blocks));
  std::remove(path.c_str());
}

// Frequency from the rising zero crossings, placed by interpolation.
double MeasureFrequency(const std::vector<double>& s, double rate) {
  // -1 means that no crossing has been seen yet; real times are not negative.
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      // The crossing lies on the straight line between two samples: from -3 to 1 it is 3 / 4 of
      // the way.
      const double t = (double(i - 1) + (-s[i - 1]) / (s[i] - s[i - 1])) / rate;
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  // n crossings enclose n - 1 periods. With fewer than two there is no period to measure, and the
  // answer is 0.
  return crossings > 1 ? (crossings - 1) / (last - first) : 0;
}

TEST_F(SoundTest, ResampledSineKeepsItsFrequencyWithoutClicks) {
  struct Case {
    const char* what;
    uint32_t rate;
    bool stereo;
    uint32_t format;
    double sourceRate;
  };
  const Case cases[] = {
      {"44.1 kHz floats to 48 kHz", 48000, false, Fmt_Float32, 44100},
      {"48 kHz doubles to 22 kHz", 22056, false, Fmt_Float64, 48000},
      {"32 kHz mono words to 16 kHz stereo", 16000, true, Fmt_Signed16 | Fmt_Mono, 32000},
  };
  const std::string path = ::testing::TempDir() + "sound_sine.wav";
  env_.Set("BELVOR_SOUND_WAV", path.c_str());
  for (const Case& c : cases) {
    // 4410, 4800 and 3200 elements for the three cases, so five blocks make half a second.
    const int perBlock = int(c.sourceRate / 10);  // 100 ms of source a block
    const int blocks = 5;
    {
      BvSndObject sound;
      ASSERT_TRUE(sound.Open(c.rate, 16, c.stereo));
      // Output rate over source rate, about 1.088 for 44100 to 48000, so the block lasts as long
      // as its source did.
      const float rateMul = float(c.rate / c.sourceRate);
      for (int b = 0; b < blocks; ++b) {
        std::vector<float> f(perBlock);
        std::vector<double> d(perBlock);
        std::vector<int16_t> w(perBlock);
        for (int i = 0; i < perBlock; ++i) {
          // The phase runs on from block to block; otherwise the source itself would jump at each
          // seam.
          const double x = std::sin(2 * M_PI * 1000.0 * double(b * perBlock + i) / c.sourceRate);
          // Floating sources run from 0 to 1 with silence at 0.5, so the sine is centred there and
          // stays between 0.05 and 0.95.
          f[i] = float(0.5 + 0.45 * x);
          d[i] = 0.5 + 0.45 * x;
          w[i] = int16_t(std::lround(20000 * x));
        }
        // Only the low byte names the sample type. The third case also carries Fmt_Mono, so the
        // whole format would not compare equal.
        const void* data = (c.format & 0xFF) == Fmt_Float32   ? static_cast<const void*>(f.data())
                           : (c.format & 0xFF) == Fmt_Float64 ? static_cast<const void*>(d.data())
                                                              : static_cast<const void*>(w.data());
        ASSERT_TRUE(sound.Queue(data, c.format, uint32_t(perBlock), rateMul)) << c.what;
      }
      ASSERT_TRUE(WaitUntil([&] { return sound.GetPending() == 0; })) << c.what;
    }
    uint32_t rate = 0, channels = 0;
    const std::vector<int16_t> samples = WavSamples(path, rate, channels);
    EXPECT_EQ(rate, c.rate) << c.what;
    ASSERT_EQ(channels, c.stereo ? 2u : 1u) << c.what;
    std::vector<double> left;
    // Frames are interleaved, so every channels-th value is the left one.
    for (size_t i = 0; i < samples.size(); i += channels) left.push_back(samples[i]);
    // About half a second is expected; a third is enough to measure and leaves room for rounding.
    ASSERT_GT(left.size(), size_t(c.rate / 3)) << c.what;
    const double hz = MeasureFrequency(left, rate);
    EXPECT_NEAR(hz, 1000.0, 10.0) << c.what;
    // No step, between blocks either, larger than the sine's own steepest
    // step at the slower of the two rates (a gap or a jump would be).
    const double amplitude = *std::max_element(left.begin(), left.end());
    // A sine's steepest step is amplitude * 2 * pi * frequency / rate. The slower rate gives the
    // larger step, which interpolation cannot exceed.
    const double steepest = amplitude * 2 * M_PI * 1000.0 / std::min<double>(rate, c.sourceRate);
    double worst = 0;
    for (size_t i = 1; i < left.size(); ++i) worst = std::max(worst, std::fabs(left[i] - left[i - 1]));
    // 5 percent and 2 units of slack cover the truncation to whole samples.
    EXPECT_LE(worst, steepest * 1.05 + 2) << c.what;
  }
  std::remove(path.c_str());
}

// A flush on the null device stops at once: nothing stays queued, every
// block is handed back and its completion raised, and the object plays on.
TEST_F(SoundTest, FlushStopsPlayingOnTheNullDevice) {
  BvSndObject sound;
  sound.SetCompletion(&CountCompletion, 4);
  ASSERT_TRUE(sound.Open(8000, 16, false));
  std::vector<int16_t> second(8000, 0);
  // Each block lasts a second, so three of them would play for 3 s if the flush waited for them.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sound.Queue(second.data(), Fmt_Signed16, 8000, 1.0f));
  const auto start = Clock::now();
  ASSERT_TRUE(sound.FlushIfOpen());
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(sound.GetPending(), 0u);
  ASSERT_TRUE(WaitUntil([&] { return completions_.Count() == 3; }));
  ASSERT_TRUE(sound.Queue(second.data(), Fmt_Signed16, 8, 1.0f));
  // The fourth completion belongs to the block queued after the flush and shows that the device
  // still runs.
  ASSERT_TRUE(WaitUntil([&] { return completions_.Count() == 4; }));
}

// An object ended while its blocks play raises nothing afterwards.
TEST_F(SoundTest, EndingWhilePlayingRaisesNothingMore) {
  {
    BvSndObject sound;
    sound.SetCompletion(&CountCompletion, 5);
    ASSERT_TRUE(sound.Open(8000, 16, false));
    std::vector<int16_t> data(80, 0);
    // 80 samples at 8000 Hz are 10 ms a block, 500 ms in all, so the object ends while most of
    // them are outstanding.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(sound.Queue(data.data(), Fmt_Signed16, 80, 1.0f));
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // Taken after the object has ended. The count must not move during the 50 ms that follow.
  const size_t seen = completions_.Count();
  EXPECT_LT(seen, 50u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(completions_.Count(), seen);
}

// Scripts on several threads queue, flush, reopen and end objects while the
// device and the notifier run.
TEST_F(SoundTest, ManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  // The threads count failures here and the test thread checks the sum at the end, as a failed
  // ASSERT would only leave the thread's own function.
  std::atomic<int> failures{0};
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([t, &failures] {
      for (int round = 0; round < 4; ++round) {
        BvSndObject sound;
        sound.SetCompletion(&CountCompletion, uint32_t(t));
        // Thread 1 plays in stereo, threads 0 and 2 in mono.
        if (!sound.Open(16000, 16, t % 2 == 1)) {
          failures.fetch_add(1);
          return;
        }
        std::vector<int16_t> data(32, int16_t(t));
        for (int i = 0; i < 60; ++i) {
          // The rate cycles through 1.0, 1.1 and 1.2, so block sizes differ and buffers are not
          // always a fit.
          if (!sound.Queue(data.data(), Fmt_Signed16, 32, 1.0f + 0.1f * float(i % 3))) failures.fetch_add(1);
          if (i % 17 == 0) sound.FlushIfOpen();
          // The result is not checked here, but a failed reopen leaves the object closed, and the
          // 19 Queue calls that follow would count as failures.
          if (i == 40 && round == 2) sound.SetRate(8000);
        }
        // Lets the queued blocks play out before the object ends and the next round starts.
        sound.WaitDrained();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace

namespace {

// The API's sound handle wraps a sound object: it installs its completion,
// records itself in the object, and ends the object with itself.
TEST(SoundHandle, WrapsASoundObject) {
  auto* sound = new BvSndObject;
  // The wrapper owns the sound object from here on; deleting the wrapper ends both.
  auto* wrapper = new BvQuorvantApi_Sound_Handle(sound, 0);
  const uint32_t own = sound->OwnHandle();
  EXPECT_NE(own, 0u);
  EXPECT_EQ(wrapper->WrappedHandle(), own);
  EXPECT_EQ(sound->GetUserData(), wrapper->GetHandle());
  // Starts at 1 so that the 0 checked below must have been written by GetCompletion.
  uint32_t data = 1;
  EXPECT_EQ(sound->GetCompletion(&data), &BvQuorvantApi_Sound_Handle::OnSoundComplete);
  EXPECT_EQ(data, 0u);
  // Both ways lead to the same object: through the wrapper's handle and through the object's own.
  EXPECT_EQ(HandleToWrapped<bvapi::SoundObject>(wrapper->GetHandle()), sound);
  EXPECT_EQ(HandleToSndObject(own), sound);
  delete wrapper;
  EXPECT_EQ(HandleToSndObject(own), nullptr);

  // An object ended first leaves its wrapper holding nothing, and ending
  // the wrapper afterwards ends nothing twice.
  auto* second = new BvSndObject;
  auto* secondWrapper = new BvQuorvantApi_Sound_Handle(second, 0);
  delete second;
  // The wrapper looks empty once its object is gone, which is what makes deleting it afterwards
  // harmless.
  EXPECT_EQ(secondWrapper->Get(), nullptr);
  delete secondWrapper;
}

}  // namespace
