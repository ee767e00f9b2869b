// The wave-out device: formats it takes, the null device's real time, the
// WAV device's file, resets that hand every block back and callbacks that
// give up their wait while a reset runs.
#include "platform/audio/waveout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "support/environment.h"

namespace {

using namespace bvaudio;
using Clock = std::chrono::steady_clock;

// Derives the block alignment and byte rate from the other three values, so a format built here
// agrees with itself: two channels of 16 bits give a 4-byte frame, and at 8000 Hz 32000 bytes a
// second. A test for a bad field can therefore change that one alone.
WAVEFORMATEX Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
  WAVEFORMATEX f;
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = uint16_t(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// What the callback saw, in order.
struct Seen {
  std::mutex m;
  std::vector<WAVEHDR*> headers;
  std::vector<std::thread::id> threads;
  std::vector<Clock::time_point> times;
  size_t Count() {
    std::lock_guard hold(m);
    return headers.size();
  }
};

// The instance value given to WaveOutOpen carries the address of a Seen, which must outlive the
// device. Messages other than WOM_DONE are dropped, so the count equals the number of blocks
// handed back.
void Record(WaveOut*, uint32_t message, uintptr_t instance, WAVEHDR* header) {
  if (message != WOM_DONE) return;
  auto* seen = reinterpret_cast<Seen*>(instance);
  std::lock_guard hold(seen->m);
  seen->headers.push_back(header);
  seen->threads.push_back(std::this_thread::get_id());
  seen->times.push_back(Clock::now());
}

// Polls rather than blocks, so a device that never calls back fails the test after the timeout
// instead of hanging it. Going through Count takes the lock, which makes the counted entries
// visible to the caller.
bool WaitFor(Seen& seen, size_t count, int ms = 5000) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (seen.Count() < count) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The header points into the block's own buffer, so a block has to stay where it was built and
// live until the device has handed it back. Tests that keep several hold them by pointer, as a
// growing vector would otherwise move them.
struct Block {
  explicit Block(size_t bytes, uint8_t fill = 0) : data(bytes, fill) {
    header.lpData = data.data();
    header.dwBufferLength = uint32_t(bytes);
  }
  std::vector<uint8_t> data;
  WAVEHDR header;
};

class WaveOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A WAV path takes precedence over the device name, so it has to be cleared for the null
    // device to be chosen.
    env_.Set("BELVOR_SOUND_WAV", nullptr);
    env_.Set("BELVOR_SOUND_DEVICE", "null");
  }
  ScopedEnvironment env_;
};

TEST_F(WaveOutTest, RefusesFormatsItCannotPlay) {
  struct Case {
    const char* what;
    WAVEFORMATEX format;
    uint32_t result;
  };
  WAVEFORMATEX notPcm = Pcm(1, 8000, 8);
  notPcm.wFormatTag = 3;
  WAVEFORMATEX badAlign = Pcm(2, 8000, 16);
  // A stereo 16-bit frame is 4 bytes, so 2 contradicts the channels and bits although each field
  // is plausible alone.
  badAlign.nBlockAlign = 2;
  const Case cases[] = {
      {"mono 8-bit", Pcm(1, 8000, 8), MMSYSERR_NOERROR},
      {"stereo 16-bit", Pcm(2, 48000, 16), MMSYSERR_NOERROR},
      {"not PCM", notPcm, WAVERR_BADFORMAT},
      {"no channels", Pcm(0, 8000, 8), WAVERR_BADFORMAT},
      {"three channels", Pcm(3, 8000, 16), WAVERR_BADFORMAT},
      {"24 bits", Pcm(1, 8000, 24), WAVERR_BADFORMAT},
      {"32 bits", Pcm(2, 8000, 32), WAVERR_BADFORMAT},
      {"rate 0", Pcm(1, 0, 16), WAVERR_BADFORMAT},
      {"rate too high", Pcm(1, 800000, 16), WAVERR_BADFORMAT},
      {"alignment not the frame", badAlign, WAVERR_BADFORMAT},
  };
  Seen seen;
  for (const Case& c : cases) {
    std::unique_ptr<WaveOut> device;
    EXPECT_EQ(WaveOutOpen(device, c.format, &Record, uintptr_t(&seen)), c.result) << c.what;
    // The pointer must agree with the result: a refused format leaves it null.
    EXPECT_EQ(device != nullptr, c.result == MMSYSERR_NOERROR) << c.what;
    if (device) device->Close();
  }
}

TEST_F(WaveOutTest, HeadersFollowTheirLife) {
  Seen seen;
  std::unique_ptr<WaveOut> device;
  ASSERT_EQ(WaveOutOpen(device, Pcm(1, 8000, 8), &Record, uintptr_t(&seen)), MMSYSERR_NOERROR);
  // The block lasts long enough to be still queued during the checks that follow, up to the reset.
  Block block(8000);  // one second
  EXPECT_EQ(device->Write(&block.header), WAVERR_UNPREPARED);
  ASSERT_EQ(device->PrepareHeader(&block.header), MMSYSERR_NOERROR);
  ASSERT_EQ(device->Write(&block.header), MMSYSERR_NOERROR);
  EXPECT_TRUE(block.header.dwFlags.load() & WHDR_INQUEUE);
  // A header that is already queued can't be queued a second time, nor unprepared until it comes
  // back.
  EXPECT_EQ(device->Write(&block.header), MMSYSERR_INVALPARAM);
  EXPECT_EQ(device->UnprepareHeader(&block.header), WAVERR_STILLPLAYING);
  // A reset hands it back at once, on the resetting thread.
  ASSERT_EQ(device->Reset(), MMSYSERR_NOERROR);
  ASSERT_EQ(seen.Count(), 1u);
  EXPECT_EQ(seen.headers[0], &block.header);
  EXPECT_EQ(seen.threads[0], std::this_thread::get_id());
  EXPECT_EQ(block.header.dwFlags.load() & (WHDR_INQUEUE | WHDR_DONE), WHDR_DONE);
  EXPECT_EQ(device->UnprepareHeader(&block.header), MMSYSERR_NOERROR);
  EXPECT_FALSE(block.header.dwFlags.load() & WHDR_PREPARED);
  device->Close();
  // Closing must not report the block again, since the reset has already done so.
  EXPECT_EQ(seen.Count(), 1u);
}

TEST_F(WaveOutTest, NullDeviceKeepsRealTimeAndOrder) {
  Seen seen;
  std::unique_ptr<WaveOut> device;
  ASSERT_EQ(WaveOutOpen(device, Pcm(2, 8000, 16), &Record, uintptr_t(&seen)), MMSYSERR_NOERROR);
  // Four blocks of 50 ms each, written at once.
  std::vector<std::unique_ptr<Block>> blocks;
  const auto start = Clock::now();
  for (int i = 0; i < 4; ++i) {
    // 8000 frames of 4 bytes make 32000 bytes a second, and a twentieth of that is 1600 bytes, or
    // 50 ms.
    blocks.push_back(std::make_unique<Block>(8000 * 4 / 20));
    ASSERT_EQ(device->PrepareHeader(&blocks.back()->header), MMSYSERR_NOERROR);
    ASSERT_EQ(device->Write(&blocks.back()->header), MMSYSERR_NOERROR);
  }
  ASSERT_TRUE(WaitFor(seen, 4));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(seen.headers[i], &blocks[i]->header);
    // In ordinary play the callback comes from a thread of the device, unlike in a reset.
    EXPECT_NE(seen.threads[i], std::this_thread::get_id());
    // Each is done no earlier than its place in the stream.
    EXPECT_GE(seen.times[i] - start, std::chrono::milliseconds(50 * (i + 1) - 5)) << i;
  }
  device->Close();
}

TEST_F(WaveOutTest, ResetStopsAndHandsBackEveryBlock) {
  Seen seen;
  std::unique_ptr<WaveOut> device;
  ASSERT_EQ(WaveOutOpen(device, Pcm(1, 8000, 16), &Record, uintptr_t(&seen)), MMSYSERR_NOERROR);
  std::vector<std::unique_ptr<Block>> blocks;
  for (int i = 0; i < 5; ++i) {
    blocks.push_back(std::make_unique<Block>(16000));  // a second each
    device->PrepareHeader(&blocks.back()->header);
    device->Write(&blocks.back()->header);
  }
  const auto start = Clock::now();
  device->Reset();
  // Playing the queue out would take five seconds, so finishing within half a second shows that
  // the rest was dropped.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  ASSERT_EQ(seen.Count(), 5u);
  for (int i = 0; i < 5; ++i) {
    // Blocks come back in the order they were written, also when a reset cuts them short.
    EXPECT_EQ(seen.headers[i], &blocks[i]->header);
    EXPECT_FALSE(blocks[i]->header.dwFlags.load() & WHDR_INQUEUE);
  }
  // Nothing more comes after the reset, and the device plays on.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(seen.Count(), 5u);
  Block after(160);
  device->PrepareHeader(&after.header);
  device->Write(&after.header);
  ASSERT_TRUE(WaitFor(seen, 6));
  EXPECT_EQ(seen.headers[5], &after.header);
  device->Close();
}

// A callback that wants a lock the resetting thread holds gives up while
// the reset runs; the reset then hands its block back itself.
struct Contended {
  // Recursive, because the reset runs the callback on the test's thread, which already holds the
  // lock and must be able to take it again.
  std::recursive_mutex lock;
  std::atomic<bool> waiting{false};
  std::atomic<int> gaveUp{0};
  Seen seen;
};

void LockingCallback(WaveOut* device, uint32_t message, uintptr_t instance, WAVEHDR* header) {
  auto* c = reinterpret_cast<Contended*>(instance);
  // Set before the first try, so the test knows the callback has been entered before it starts the
  // reset.
  c->waiting.store(true);
  while (!c->lock.try_lock()) {
    if (device->Withdrawing()) {
      // Returns without recording, so the block appears in seen only through the reset's own call.
      c->gaveUp.fetch_add(1);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Record(device, message, uintptr_t(&c->seen), header);
  c->lock.unlock();
}

TEST_F(WaveOutTest, CallbackWaitingForTheResetterGivesUp) {
  Contended c;
  std::unique_ptr<WaveOut> device;
  ASSERT_EQ(WaveOutOpen(device, Pcm(1, 8000, 8), &LockingCallback, uintptr_t(&c)), MMSYSERR_NOERROR);
  // Taken before the write, so the device's thread can't get the lock however soon the block ends.
  std::lock_guard hold(c.lock);
  Block block(8);  // 1 ms
  device->PrepareHeader(&block.header);
  device->Write(&block.header);
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (!c.waiting.load() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(c.waiting.load());
  device->Reset();  // would never end if it waited for that callback
  EXPECT_EQ(c.gaveUp.load(), 1);
  // The callback ran twice for this block, but only the run on the resetting thread got the lock
  // and recorded it.
  ASSERT_EQ(c.seen.Count(), 1u);
  EXPECT_EQ(c.seen.headers[0], &block.header);
  EXPECT_EQ(c.seen.threads[0], std::this_thread::get_id());
  device->Close();
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(WaveOutTest, WavDeviceWritesWhatItPlays) {
  const std::string path = ::testing::TempDir() + "waveout_test.wav";
  // SetUp's "null" device name is still set here, and the back end must be "wav" all the same.
  env_.Set("BELVOR_SOUND_WAV", path.c_str());
  EXPECT_EQ(WaveOutBackEnd(), "wav");
  Seen seen;
  std::unique_ptr<WaveOut> device;
  const WAVEFORMATEX format = Pcm(2, 22050, 16);
  ASSERT_EQ(WaveOutOpen(device, format, &Record, uintptr_t(&seen)), MMSYSERR_NOERROR);
  Block first(4, 0), second(4, 0);
  const int16_t a[] = {1000, -1000}, b[] = {32767, -32768};
  std::memcpy(first.data.data(), a, 4);
  std::memcpy(second.data.data(), b, 4);
  device->PrepareHeader(&first.header);
  device->Write(&first.header);
  // The first block has to be finished before the volume changes, or its samples might be scaled
  // too.
  ASSERT_TRUE(WaitFor(seen, 1));
  // Half the volume halves what follows.
  device->SetVolume(0x7FFF);
  uint32_t volume = 0;
  device->GetVolume(&volume);
  EXPECT_EQ(volume, 0x7FFFu);
  device->PrepareHeader(&second.header);
  device->Write(&second.header);
  ASSERT_TRUE(WaitFor(seen, 2));
  device->Close();
  // Read only after Close. The expected size is the 44-byte header plus two blocks of 4 bytes, and
  // the header must state those 8 data bytes.
  const std::vector<uint8_t> file = ReadAll(path);
  const std::string header = WavFileHeader(format, 8);
  ASSERT_EQ(file.size(), 52u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 44), header);
  int16_t samples[4];
  std::memcpy(samples, file.data() + 44, 8);
  EXPECT_EQ(samples[0], 1000);
  EXPECT_EQ(samples[1], -1000);
  EXPECT_EQ(samples[2], 16383);
  // 0x7FFF out of 0xFFFF is slightly under half: -32768 * 32767 / 65535 is about -16383.75, which
  // rounding down would turn into -16384. This is the second channel, so the one volume value
  // scales both.
  EXPECT_EQ(samples[3], -16383);  // toward zero
  std::remove(path.c_str());
}

TEST_F(WaveOutTest, WavDeviceThatCannotMakeItsFileDoesNotOpen) {
  env_.Set("BELVOR_SOUND_WAV", "/nonexistent-folder/out.wav");
  Seen seen;
  std::unique_ptr<WaveOut> device;
  // The failure shows at open, before any block is written, and leaves no device behind.
  EXPECT_EQ(WaveOutOpen(device, Pcm(1, 8000, 8), &Record, uintptr_t(&seen)), MMSYSERR_ERROR);
  EXPECT_EQ(device, nullptr);
}

// The machine's device (ALSA, or the null device where there is no card)
// plays a short silence and hands it back.
TEST_F(WaveOutTest, MachineDevicePlaysAndHandsBack) {
  env_.Set("BELVOR_SOUND_DEVICE", nullptr);
  // With neither variable set the back end is named "alsa".
  EXPECT_EQ(WaveOutBackEnd(), "alsa");
  Seen seen;
  std::unique_ptr<WaveOut> device;
  ASSERT_EQ(WaveOutOpen(device, Pcm(2, 48000, 16), &Record, uintptr_t(&seen)), MMSYSERR_NOERROR);
  Block silence(48000 * 4 / 50);  // 20 ms
  device->PrepareHeader(&silence.header);
  ASSERT_EQ(device->Write(&silence.header), MMSYSERR_NOERROR);
  ASSERT_TRUE(WaitFor(seen, 1));
  EXPECT_EQ(seen.headers[0], &silence.header);
  device->Close();
}

TEST(WavFileHeader, HoldsTheFormatAndSizes) {
  const std::string h = WavFileHeader(Pcm(2, 44100, 16), 1000);
  ASSERT_EQ(h.size(), 44u);
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, h.data() + at, 4);
    return v;
  };
  auto u16 = [&](size_t at) {
    uint16_t v;
    std::memcpy(&v, h.data() + at, 2);
    return v;
  };
  EXPECT_EQ(h.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own 8 leading bytes: 44 - 8 + 1000 = 1036.
  EXPECT_EQ(u32(4), 1036u);
  EXPECT_EQ(h.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(16), 16u);
  EXPECT_EQ(u16(20), 1);
  EXPECT_EQ(u16(22), 2);
  EXPECT_EQ(u32(24), 44100u);
  // 44100 frames of 4 bytes each.
  EXPECT_EQ(u32(28), 176400u);
  EXPECT_EQ(u16(32), 4);
  EXPECT_EQ(u16(34), 16);
  EXPECT_EQ(h.substr(36, 4), "data");
  EXPECT_EQ(u32(40), 1000u);
}

}  // namespace
