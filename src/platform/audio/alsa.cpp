// The ALSA back end: the default playback device, interleaved samples,
// about 100 ms of buffer.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/audio/internal/sink.h"

namespace bvaudio {

namespace {

// ALSA's own messages (a machine without a card, a missing plug-in) would
// go to standard error; a missing device is answered by the null device.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

class AlsaSink final : public Sink {
 public:
  AlsaSink(snd_pcm_t* pcm, const WAVEFORMATEX& f)
      : pcm_(pcm), frameBytes_(f.nBlockAlign), bytesPerSecond_(f.nAvgBytesPerSec) {
    snd_pcm_uframes_t buffer = 0, period = 0;
    if (snd_pcm_get_params(pcm_, &buffer, &period) < 0 || period == 0) period = 512;
    chunk_ = size_t(period) * frameBytes_;
  }
  ~AlsaSink() override { AlsaSink::End(); }

  void Play(const uint8_t* samples, size_t bytes) override {
    size_t frames = bytes / frameBytes_;
    while (frames > 0 && pcm_) {
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, samples, frames);
      if (n >= 0) {
        frames -= size_t(n);
        samples += size_t(n) * frameBytes_;
        continue;
      }
      // An underrun (the program queued too little) or a suspend: start
      // the stream again. A device that has gone keeps the time instead.
      if (snd_pcm_recover(pcm_, int(n), 1) < 0) {
        std::this_thread::sleep_for(
            std::chrono::nanoseconds(int64_t(double(frames * frameBytes_) * 1e9 / bytesPerSecond_)));
        return;
      }
    }
  }
  void Drop() override {
    if (!pcm_) return;
    snd_pcm_drop(pcm_);
    snd_pcm_prepare(pcm_);
  }
  void End() override {
    if (!pcm_) return;
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
  }
  size_t ChunkBytes() const override { return chunk_; }

 private:
  snd_pcm_t* pcm_;
  size_t frameBytes_;
  uint32_t bytesPerSecond_;
  size_t chunk_ = 0;
};

}  // namespace

std::unique_ptr<Sink> OpenAlsaSink(const WAVEFORMATEX& f) {
  static const bool quiet = [] {
    snd_lib_error_set_handler(&QuietAlsaErrors);
    return true;
  }();
  (void)quiet;
  snd_pcm_t* pcm = nullptr;
  // Opened without waiting, so that a device another program holds does
  // not hold the caller; playing then blocks as it should.
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
  const snd_pcm_format_t format = f.wBitsPerSample == 16 ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_U8;
  if (snd_pcm_nonblock(pcm, 0) < 0 ||
      snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, f.nChannels, f.nSamplesPerSec, 1, 100000) <
          0) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return std::make_unique<AlsaSink>(pcm, f);
}

}  // namespace bvaudio
