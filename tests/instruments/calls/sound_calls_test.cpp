// The "Sound" calls performed as a macro performs them: sound objects on
// the WAV device (what they play is written to a file) or the null device
// (which plays in real time), wave files loaded into arrays, and sound
// files played from the project's folders.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "api/direct_calls.h"
#include "api/file_space.h"
#include "api/handles.h"
#include "components/handles/handles.h"
#include "expression/values/types.h"
#include "expression/values/var.h"
#include "instruments/calls/soundplayer.h"
#include "instruments/sound/convert.h"
#include "instruments/sound/sound.h"
#include "platform/audio/waveout.h"
#include "support/environment.h"

namespace {

using apitest::Array;
using apitest::Float;
using apitest::Handle;
using apitest::Perform;
using apitest::Text;
using apitest::U32;
using apitest::UnsignedOf;

// Polls about once a millisecond and gives up after ms. The condition is tested before the time,
// so one that already holds returns true at once, even with a limit of 0. The steady clock keeps
// the limit right if the system time is changed meanwhile.
bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Starts an output variable at 12345, so that a test can tell a call that wrote 0 from one that
// wrote nothing.
BVE_Var Out(uint32_t type) { return BVE_Var(type, BVE_Value(uint64_t(12345))); }

// A PCM wave file: the plain 44-byte header, then the samples.
std::string Wave(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data, uint32_t fmtSize = 16) {
  bvaudio::WAVEFORMATEX format;
  format.wFormatTag = bvaudio::WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = bits;
  // Bits are rounded up to whole bytes for each channel: 16-bit stereo gives 2 * 2 = 4 bytes a
  // frame.
  format.nBlockAlign = uint16_t(channels * ((bits + 7) / 8));
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  std::string out = bvaudio::WavFileHeader(format, uint32_t(data.size())) + data;
  // fmtSize must not be below 16, since the subtraction below is unsigned and would wrap to a huge
  // length.
  if (fmtSize != 16) {
    // A longer "fmt " chunk: its size and two more bytes before "data".
    std::memcpy(&out[16], &fmtSize, 4);
    out.insert(36, std::string(fmtSize - 16, '\0'));
  }
  return out;
}

std::string ReadFile(const std::string& path) {
  // Binary mode keeps the sample bytes unchanged on platforms that translate line ends. A file
  // that can't be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test has its own file folders and sound settings, and by default what is played ends up in
// the file named by wav. Sounds made through Create are remembered in made and deleted after the
// test. Tests that need playing to take time clear BELVOR_SOUND_WAV before they create or play
// anything.
class SoundCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    wav = files.space.root + "/played.wav";
    env.Set("BELVOR_SOUND_DEVICE", "null");
    env.Set("BELVOR_SOUND_WAV", wav.c_str());
  }
  void TearDown() override {
    // The tests own the objects behind the handles they create, so they are deleted here.
    for (uint32_t h : made) delete BvHandleObject::FromHandle(h);
    // A wave started by Sound.Play belongs to no handle in made. It has to end here, because while
    // it plays the next test's Play would be refused, and because env and files are destroyed
    // right after TearDown.
    WaitUntil([] { return !bvsnd::WavePlaying(); });
  }
  uint32_t Create(std::vector<BVE_Var> args) {
    const uint32_t h = uint32_t(UnsignedOf(Perform(L"Sound.Create", args)));
    // A refused Create answers 0, which names nothing and must not be deleted later.
    if (h) made.push_back(h);
    return h;
  }
  uint64_t Read(const wchar_t* path, uint32_t sound) { return UnsignedOf(Perform(path, {Handle(sound)})); }
  // The samples the device played since it opened, once nothing is pending.
  std::string Played(uint32_t sound) {
    // Blocks are played in the background, so the file is complete only when none is pending.
    EXPECT_TRUE(WaitUntil([&] { return Read(L"Sound.GetPending", sound) == 0; }));
    const std::string file = ReadFile(wav);
    // The first 44 bytes are the wave header. A missing file, or one with only a header, counts as
    // nothing played.
    return file.size() > 44 ? file.substr(44) : std::string();
  }

  ScopedEnvironment env;
  apitest::ScopedFileSpace files;
  std::string wav;
  std::vector<uint32_t> made;
};

TEST_F(SoundCalls, CreateOpensTheDeviceAtTheRateRoundedUpToAMultipleOf8) {
  // 44100 is 5512.5 times 8, so it becomes 5513 * 8 = 44104, and 22050 becomes 2757 * 8 = 22056.
  // 8000 is already a multiple and stays. Without arguments the object gets 44104 and 8 bits.
  const struct {
    std::vector<BVE_Var> args;
    uint32_t rate, bits;
  } kCases[] = {
      {{}, 44104, 8},
      {{U32(22050), U32(16), U32(1)}, 22056, 16},
      {{U32(8000), U32(8), U32(0)}, 8000, 8},
  };
  for (const auto& c : kCases) {
    const uint32_t h = Create(c.args);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Read(L"Sound.GetRate", h), c.rate);
    EXPECT_EQ(Read(L"Sound.GetBits", h), c.bits);
    EXPECT_EQ(Read(L"Sound.GetPending", h), 0u);
  }
  // A bit count the device refuses makes nothing.
  EXPECT_EQ(Create({U32(44100), U32(12)}), 0u);
  // A rate of 0 is refused as well, not rounded up to 8.
  EXPECT_EQ(Create({U32(0), U32(8)}), 0u);
}

TEST_F(SoundCalls, CallsOnAHandleThatNamesNoSoundDoNothing) {
  // A live, registered object of another kind: its handle is valid, but calls for sounds must
  // still reject it. The loop also tries 0 and a number that was not registered here.
  BvQuorvantApi_User_Handle* user = new BvQuorvantApi_User_Handle(0);
  const uint32_t other = user->Register();
  for (uint32_t h : {0u, other, 0x7654321u}) {
    EXPECT_EQ(Read(L"Sound.GetBits", h), 0u);
    EXPECT_EQ(Read(L"Sound.GetRate", h), 0u);
    EXPECT_EQ(Read(L"Sound.GetPending", h), 0u);
    EXPECT_EQ(Perform(L"Sound.GetVolume", {Handle(h)}).GetFloat(0, false), 0.0);
    BVE_Var data = Array(bve::kTypeU8, 16);
    EXPECT_EQ(UnsignedOf(Perform(L"Sound.Queue", {Handle(h), data})), 0u);
    // Flush and SetRate have no result to compare. They only have to return without touching the
    // wrong object.
    Perform(L"Sound.Flush", {Handle(h)});
    Perform(L"Sound.SetRate", {Handle(h), U32(8000)});
  }
  // The object is not in made, so the test deletes it itself, after the loop has used its handle.
  delete user;
}

TEST_F(SoundCalls, TheObjectsOwnHandleAndItsWrappersBothWork) {
  const uint32_t wrapper = Create({U32(8000)});
  // Create returns the handle of a wrapper, while the sound object inside it has a handle of its
  // own. The calls accept both, and a change made through one is seen through the other.
  auto* held = dynamic_cast<BvQuorvantApi_Sound_Handle*>(BvHandleObject::FromHandle(wrapper));
  ASSERT_NE(held, nullptr);
  const uint32_t own = held->WrappedHandle();
  ASSERT_NE(own, wrapper);
  for (uint32_t h : {wrapper, own}) EXPECT_EQ(Read(L"Sound.GetRate", h), 8000u);

  Perform(L"Sound.SetVolume", {Handle(own), Float(0.25)});
  EXPECT_NEAR(Perform(L"Sound.GetVolume", {Handle(wrapper)}).GetFloat(0, false), 0.25, 1e-4);
  // SetRate rounds just as Create does, from 22050 up to 22056.
  Perform(L"Sound.SetRate", {Handle(wrapper), U32(22050)});
  EXPECT_EQ(Read(L"Sound.GetRate", own), 22056u);
}

TEST_F(SoundCalls, QueueTakesItsFormatFromTheArrayAndItsRangeFromOffsetAndElements) {
  const uint32_t h = Create({U32(8000), U32(8)});
  BVE_Var data = Array(bve::kTypeU8, 1000);
  // The last ten elements hold 190 to 199 and the first three 0 to 2, so reading from the wrong
  // offset would change the played bytes.
  for (uint32_t i = 0; i < 1000; ++i) data.SetElement(i, BVE_Value(uint64_t(i % 200)));
  // An element count of 0xFFFFFFFF means up to the end of the array: from offset 990 that is 1000
  // - 990 = 10 elements. Nothing is queued when no element is left or none is asked for.
  const struct {
    const char* what;
    uint32_t offset, elements;
    bool queued;
    uint32_t first, count;
  } kCases[] = {
      {"an offset at the end", 1000, 0xFFFFFFFFu, false, 0, 0},
      {"an offset past the end", 5000, 1, false, 0, 0},
      {"no elements", 10, 0, false, 0, 0},
      {"the last ten with -1", 990, 0xFFFFFFFFu, true, 990, 10},
      {"three from the start", 0, 3, true, 0, 3},
  };
  for (const auto& c : kCases) {
    Perform(L"Sound.SetRate", {Handle(h), U32(8000)});  // a fresh file
    EXPECT_EQ(UnsignedOf(Perform(L"Sound.Queue", {Handle(h), data, U32(c.offset), U32(c.elements)})) != 0,
              c.queued)
        << c.what;
    // The elements were read as unsigned bytes.
    std::string expected(c.count, '\0');
    // The expected bytes come from the library's own converter, so this test checks the format and
    // the range, not the conversion. For refused cases the string stays empty and nothing may have
    // been played.
    if (c.count) {
      ASSERT_TRUE(bvsnd::ConvertBlock(data.Buffer().Data() + c.first, bvsnd::Fmt_Unsigned8, c.count, expected.data(),
                                      c.count, 8));
    }
    EXPECT_EQ(Played(h), expected) << c.what;
  }
}

TEST_F(SoundCalls, QueueOfSigned16OnAStereoObjectPlaysConsecutiveValuesAsLeftAndRight) {
  const uint32_t h = Create({U32(8000), U32(16), U32(1)});
  BVE_Var data = Array(bve::kTypeS16, 4);
  // The four values differ in size and sign, so swapped channels or a changed order would show in
  // the byte comparison.
  const int16_t values[] = {100, -100, 2000, -2000};
  for (uint32_t i = 0; i < 4; ++i) data.SetElement(i, BVE_Value(int64_t(values[i])));
  ASSERT_NE(UnsignedOf(Perform(L"Sound.Queue", {Handle(h), data})), 0u);
  const std::string played = Played(h);
  ASSERT_EQ(played.size(), 8u);
  EXPECT_EQ(std::memcmp(played.data(), values, 8), 0);
}

TEST_F(SoundCalls, QueueExCountsWholeElementsOfTheFormatFromTheByteOffset) {
  BVE_Var bytes = Array(bve::kTypeU8, 100);
  for (uint32_t i = 0; i < 100; ++i) bytes.SetElement(i, BVE_Value(uint64_t(i)));
  // Only whole elements count. From byte 1 there are 99 bytes, which make 49 samples of 16 bits
  // and 98 bytes played. From byte 95 just 5 are left, too few for one 64-bit float. Ten mono
  // samples on a stereo object go to both channels: 10 * 2 * 2 = 40 bytes.
  const struct {
    const char* what;
    bool stereo;
    uint32_t offset, format, elements;
    bool queued;
    size_t playedBytes;
  } kCases[] = {
      {"16-bit from byte 1: 49 samples", false, 1, 8, 1000, true, 98},
      {"a count below what is there", false, 0, 8, 10, true, 20},
      {"32-bit floats: 25", false, 0, 18, 1000, true, 50},
      {"a 64-bit float needs 8 bytes", false, 95, 34, 1000, false, 0},
      {"an offset at the end", false, 100, 5, 1000, false, 0},
      {"mono source on a stereo object: twice the values", true, 0, 8 | 256, 10, true, 40},
  };
  for (const auto& c : kCases) {
    // A new object for each case, so that Played returns the bytes of this case only.
    const uint32_t h = Create({U32(8000), U32(16), U32(c.stereo)});
    EXPECT_EQ(UnsignedOf(Perform(L"Sound.QueueEx", {Handle(h), bytes, U32(c.offset), U32(c.format),
                                                    U32(c.elements)})) != 0,
              c.queued)
        << c.what;
    EXPECT_EQ(Played(h).size(), c.playedBytes) << c.what;
  }
  // The 49 samples are the bytes from 1 on, as they stand.
  const uint32_t h = Create({U32(8000), U32(16)});
  ASSERT_NE(UnsignedOf(Perform(L"Sound.QueueEx", {Handle(h), bytes, U32(1), U32(8), U32(1000)})), 0u);
  const std::string played = Played(h);
  ASSERT_EQ(played.size(), 98u);
  // Byte i of the source holds i, and reading began at byte 1, so played byte i must be i + 1.
  for (size_t i = 0; i < played.size(); ++i) ASSERT_EQ(uint8_t(played[i]), i + 1) << i;
}

TEST_F(SoundCalls, FlushDropsWhatWaitsAndPlays) {
  env.Set("BELVOR_SOUND_WAV", nullptr);  // the null device: real time
  const uint32_t h = Create({U32(8000), U32(8)});
  // 8000 elements at 8000 a second last about a second, so no block can finish before the count is
  // read. Pending counts blocks, including the one being played, not elements.
  BVE_Var data = Array(bve::kTypeU8, 8000);
  for (int i = 0; i < 3; ++i) ASSERT_NE(UnsignedOf(Perform(L"Sound.Queue", {Handle(h), data})), 0u);
  EXPECT_EQ(Read(L"Sound.GetPending", h), 3u);
  Perform(L"Sound.Flush", {Handle(h)});
  EXPECT_EQ(Read(L"Sound.GetPending", h), 0u);
}

// ---- LoadWav ---------------------------------------------------------------------------

TEST_F(SoundCalls, LoadWavReadsTheSamplesAndReportsFormatElementsAndRate) {
  const std::string mono8(300, '\x7F');
  // The bytes run through all 256 values, so a swapped or sign-changed byte would be noticed.
  std::string stereo16(400, '\0');
  for (size_t i = 0; i < stereo16.size(); ++i) stereo16[i] = char(i);
  apitest::TempFileSpace::Write(files.space.project + "/mono8.wav", Wave(1, 11025, 8, mono8));
  apitest::TempFileSpace::Write(files.space.project + "/stereo16.wav", Wave(2, 44100, 16, stereo16));
  apitest::TempFileSpace::Write(files.space.project + "/long_fmt.wav", Wave(1, 8000, 8, mono8, 18));
  // The header still promises 300 bytes of samples, but only 100 - 44 = 56 follow it, so the file
  // is refused.
  apitest::TempFileSpace::Write(files.space.project + "/short.wav", Wave(1, 8000, 8, mono8).substr(0, 100));
  apitest::TempFileSpace::Write(files.space.outside + "/away.wav", Wave(1, 8000, 8, mono8));
  // This wave exists only as a project resource, not as a file in the folder, and must load just
  // the same.
  files.space.resources[L"packed.wav"] = Wave(1, 22050, 8, mono8);
  // Elements counts single values over both channels: 400 bytes of 16-bit stereo are 200 elements,
  // not 100. The last case names a real, valid wave and fails only because it lies outside the
  // project folder.
  const struct {
    const char* name;
    bool loaded;
    uint32_t format, elements;
    double rate;
    std::string data;
  } kCases[] = {
      {"mono8.wav", true, 260, 300, 11025, mono8},
      {"stereo16.wav", true, 520, 200, 44100, stereo16},
      {"packed.wav", true, 260, 300, 22050, mono8},
      {"long_fmt.wav", false, 0, 0, 0, ""},
      {"short.wav", false, 0, 0, 0, ""},
      {"missing.wav", false, 0, 0, 0, ""},
      {"../outside/away.wav", false, 0, 0, 0, ""},
  };
  for (const auto& c : kCases) {
    std::vector<BVE_Var> args = {Text(c.name), Array(bve::kTypeU8, 0), Out(bve::kTypeU16), Out(bve::kTypeU32),
                                 Out(bve::kTypeFloat)};
    // The array starts with no elements, so without this flag there would be no room for the
    // samples.
    args[1].SetFlags(args[1].Flags() | bve::kVarResizable);
    EXPECT_EQ(UnsignedOf(Perform(L"Sound.LoadWav", args)) != 0, c.loaded) << c.name;
    // The outputs are written even when loading fails: they must be 0 then, not the 12345 from
    // Out.
    EXPECT_EQ(UnsignedOf(args[2]), c.format) << c.name;
    EXPECT_EQ(UnsignedOf(args[3]), c.elements) << c.name;
    EXPECT_EQ(args[4].GetFloat(0, false), c.rate) << c.name;
    EXPECT_TRUE(args[2].Flags() & bve::kVarAssigned) << c.name;
    if (c.loaded) {
      // The array may end up larger than the data, so only the first data.size() bytes are
      // compared. The assertion stops the test before it could read past a smaller buffer.
      ASSERT_GE(args[1].Buffer().Count(), c.data.size()) << c.name;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(args[1].Buffer().Data()), c.data.size()), c.data)
          << c.name;
    }
  }
}

TEST_F(SoundCalls, LoadWavNeverWritesPastABufferThatCannotGrow) {
  const std::string data(300, '\x55');
  apitest::TempFileSpace::Write(files.space.project + "/a.wav", Wave(1, 8000, 8, data));
  // This array lacks the resizable flag and has room for 100 of the 300 bytes.
  std::vector<BVE_Var> args = {Text("a.wav"), Array(bve::kTypeU8, 100), Out(bve::kTypeU16), Out(bve::kTypeU32),
                               apitest::Constant(Float(7.5))};
  // Not all of the data fits: not loaded, but the first 100 bytes are in.
  EXPECT_EQ(UnsignedOf(Perform(L"Sound.LoadWav", args)), 0u);
  EXPECT_EQ(args[1].Buffer().Count(), 100u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(args[1].Buffer().Data()), 100), data.substr(0, 100));
  // The full element count is reported although the load failed, so a caller can tell how large
  // the array would have to be.
  EXPECT_EQ(UnsignedOf(args[3]), 300u);
  // A constant output is left as it was.
  EXPECT_EQ(args[4].GetFloat(0, false), 7.5);
}

// ---- Play ------------------------------------------------------------------------------

TEST_F(SoundCalls, PlayStartsAWaveAndRefusesAnotherWhileItPlays) {
  env.Set("BELVOR_SOUND_WAV", nullptr);  // the null device: real time
  // 2000 samples at 8000 a second play for a quarter of a second, long enough for the second Play
  // to find the first still running.
  apitest::TempFileSpace::Write(files.space.project + "/beep.wav", Wave(1, 8000, 8, std::string(2000, '\x80')));
  apitest::TempFileSpace::Write(files.space.project + "/text.wav", std::string(200, 'x'));
  apitest::TempFileSpace::Write(files.space.outside + "/away.wav", Wave(1, 8000, 8, std::string(200, '\x80')));
  // These are tried while nothing plays, so each 0 is due to the file and not to a wave already
  // playing.
  for (const char* refused : {"missing.wav", "text.wav", "../outside/away.wav"})
    EXPECT_EQ(UnsignedOf(Perform(L"Sound.Play", {Text(refused)})), 0u) << refused;
  EXPECT_FALSE(bvsnd::WavePlaying());

  EXPECT_EQ(UnsignedOf(Perform(L"Sound.Play", {Text("beep.wav")})), 1u);
  EXPECT_TRUE(bvsnd::WavePlaying());
  EXPECT_EQ(UnsignedOf(Perform(L"Sound.Play", {Text("beep.wav")})), 0u);
  // Once the first wave has ended the same file is accepted again. The wave started last is still
  // playing when the test ends, and TearDown waits for it.
  ASSERT_TRUE(WaitUntil([] { return !bvsnd::WavePlaying(); }));
  EXPECT_EQ(UnsignedOf(Perform(L"Sound.Play", {Text("beep.wav")})), 1u);
}

TEST_F(SoundCalls, PlayWritesTheWavesSamplesToTheDevice) {
  std::string samples(1000, '\0');
  // The values wrap around in a byte but change from one byte to the next, so a shifted or
  // repeated stretch would show.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = char(i * 7);
  files.space.resources[L"chime.wav"] = Wave(2, 8000, 16, samples);
  ASSERT_EQ(UnsignedOf(Perform(L"Sound.Play", {Text("chime.wav")})), 1u);
  // The file may be read only when the wave has ended, since until then samples can still be
  // missing from it.
  ASSERT_TRUE(WaitUntil([] { return !bvsnd::WavePlaying(); }));
  const std::string file = ReadFile(wav);
  // substr(44) throws on a shorter string, so a missing or cut-off file must stop the test here.
  ASSERT_GE(file.size(), 44u);
  EXPECT_EQ(file.substr(44), samples);
}

}  // namespace
