#include "instruments/calls/soundplayer.h"

#include <algorithm>
#include <cstdint>

#include "base/lock/timedlock.h"
#include "instruments/sound/convert.h"
#include "instruments/sound/sound.h"
#include "instruments/sound/wavefile.h"

namespace bvsnd {

namespace {

// Kept to the very end, as the sound lock is: a wave may still play while
// the program exits.
BvSndObject& Player() {
  static BvSndObject* player = new BvSndObject;
  return *player;
}

}  // namespace

bool WavePlaying() {
  ScopedLock hold(SoundLock());
  return Player().GetPending() != 0;
}

bool PlayWave(std::string_view bytes) {
  MemoryWaveSource source(bytes);
  uint32_t rate = 0, format = 0, bits = 0, dataBytes = 0;
  if (!ReadWaveHeader(source, rate, format, bits, dataBytes)) return false;
  const uint32_t channels = (format >> 8) & 0xF;
  // The sample types of wave files the device plays: 8-bit bytes are
  // unsigned, as the device's own, and go to it unchanged.
  const uint32_t type = format & 0xFF;
  if (channels < 1 || channels > 2) return false;
  if (type != Fmt_Signed8 && type != Fmt_Signed16 && type != Fmt_Signed32) return false;
  const uint32_t width = type / 4;
  const uint32_t frames = dataBytes / (width * channels);
  if (frames == 0) return false;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data()) + source.Position();

  ScopedLock hold(SoundLock());
  BvSndObject& player = Player();
  if (player.GetPending() != 0) return false;
  if (!player.Open(rate, type == Fmt_Signed8 ? 8 : 16, channels == 2)) return false;
  // Blocks of about a quarter of a second, whole frames each; played at the
  // device's rate (the file's rounded up to a multiple of 8) unstretched, so
  // that the channels stay apart.
  const uint32_t framesPerBlock = std::max<uint32_t>(1, rate / 4);
  for (uint32_t at = 0; at < frames; at += framesPerBlock) {
    const uint32_t n = std::min(framesPerBlock, frames - at);
    if (!player.Queue(data + uint64_t(at) * width * channels, type, n * channels, 1.0f)) {
      player.FlushIfOpen();
      return false;
    }
  }
  return true;
}

}  // namespace bvsnd
