/*
 * Plays queued sample blocks on a worker thread through one of three sinks. WaveOutOpen checks the
 * format, chooses the sink and builds a StreamWaveOut, whose constructor starts Run. Write links
 * blocks into a queue; Run copies the head block piece by piece into staging_, scales the copy,
 * gives it to the sink and calls the callback after the last piece. The mutex m_ guards the queue,
 * offset_, delivering_ and the drop, stop and closed flags; it is released while the sink plays
 * and while callbacks run.
 */
#include "platform/audio/waveout.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/internal/sink.h"
#include "platform/sys/thread.h"

namespace bvaudio {

namespace {

void PutLe16(std::string& out, uint16_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char(v >> 8));
}
void PutLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// Scales the samples by the low word of the volume (0xFFFF leaves them).
void ApplyVolume(uint8_t* samples, size_t bytes, uint16_t bits, uint32_t volume) {
  const uint32_t gain = volume & 0xFFFF;
  if (gain == 0xFFFF) return;
  if (bits == 16) {
    for (size_t i = 0; i + 1 < bytes; i += 2) {
      const int16_t s = int16_t(uint16_t(samples[i] | (samples[i + 1] << 8)));
      // The division rounds toward zero: with gain 0x8000 a sample of 1000 becomes 500 and -1000
      // becomes -500. An odd last byte is left as it is.
      const int32_t v = int32_t(int64_t(s) * gain / 0xFFFF);
      samples[i] = uint8_t(v & 0xFF);
      samples[i + 1] = uint8_t((v >> 8) & 0xFF);
    }
  } else {
    for (size_t i = 0; i < bytes; ++i) {
      // Silence is 128 here, so the distance from 128 is scaled: at gain 0x8000, 228 becomes 178
      // and 28 becomes 78. Gain 0 gives 128 throughout.
      const int32_t s = int32_t(samples[i]) - 128;
      samples[i] = uint8_t(s * int32_t(gain) / 0xFFFF + 128);
    }
  }
}

// ---- the back ends ------------------------------------------------------------

class NullSink final : public Sink {
 public:
  explicit NullSink(const WAVEFORMATEX& f) : bytesPerSecond_(std::max<uint32_t>(1, f.nAvgBytesPerSec)) {
    // About 10 ms at a time, in whole frames.
    const size_t align = std::max<uint16_t>(1, f.nBlockAlign);
    // 22050 Hz, mono, 16 bits is 44100 bytes a second: 441 is cut to 440, which is 220 frames. At
    // very low rates the result would be 0, so one frame is the least.
    chunk_ = std::max(align, size_t(bytesPerSecond_ / 100) / align * align);
  }
  void Play(const uint8_t*, size_t bytes) override {
    using namespace std::chrono;
    const auto now = steady_clock::now();
    const auto length = nanoseconds(int64_t(double(bytes) * 1e9 / bytesPerSecond_));
    // After a pause the clock starts again from now; between blocks that
    // follow one another it runs on, so the device keeps real time.
    if (next_ < now - milliseconds(20)) next_ = now;
    // Time is added to the planned end, not to now, so a piece that comes 5 ms late sleeps 5 ms
    // less and the delay does not add up.
    next_ += length;
    std::this_thread::sleep_until(next_);
  }
  void Drop() override { next_ = {}; }
  void End() override {}
  size_t ChunkBytes() const override { return chunk_; }

 private:
  uint32_t bytesPerSecond_;
  size_t chunk_ = 0;
  std::chrono::steady_clock::time_point next_{};
};

class WavSink final : public Sink {
 public:
  WavSink(const WAVEFORMATEX& f, std::FILE* file) : format_(f), file_(file) {
    // The sizes are not known yet, so a header for 0 bytes holds the place until End writes the
    // real one over it.
    const std::string header = WavFileHeader(format_, 0);
    std::fwrite(header.data(), 1, header.size(), file_);
    std::fflush(file_);
  }
  ~WavSink() override { WavSink::End(); }
  void Play(const uint8_t* samples, size_t bytes) override {
    if (!file_) return;
    // Keeps header and samples within what the 32-bit size fields can count; samples beyond that
    // are not written.
    const size_t room = size_t(0xFFFFFFFFu - 44) - std::min<uint64_t>(written_, 0xFFFFFFFFu - 44);
    const size_t n = std::min(bytes, room);
    written_ += std::fwrite(samples, 1, n, file_);
    std::fflush(file_);
  }
  // Samples already handed over stay in the file, also after a reset.
  void Drop() override {}
  void End() override {
    if (!file_) return;
    const std::string header = WavFileHeader(format_, uint32_t(written_));
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), file_);
    std::fclose(file_);
    file_ = nullptr;
  }
  size_t ChunkBytes() const override { return 65536; }

 private:
  WAVEFORMATEX format_;
  std::FILE* file_;
  uint64_t written_ = 0;
};

// ---- the device ---------------------------------------------------------------

class StreamWaveOut final : public WaveOut {
 public:
  StreamWaveOut(const WAVEFORMATEX& format, std::unique_ptr<Sink> sink, WaveOutProc callback, uintptr_t instance)
      : format_(format), sink_(std::move(sink)), callback_(callback), instance_(instance) {
    // At least one byte, as Run could never move forward in a block with an empty buffer.
    staging_.resize(std::max<size_t>(sink_->ChunkBytes(), 1));
    worker_ = std::thread([this] { Run(); });
  }
  ~StreamWaveOut() override { StreamWaveOut::Close(); }

  uint32_t PrepareHeader(WAVEHDR* h) override {
    if (!h) return MMSYSERR_INVALPARAM;
    if (h->dwFlags.load() & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    h->dwFlags.fetch_or(WHDR_PREPARED);
    return MMSYSERR_NOERROR;
  }
  uint32_t UnprepareHeader(WAVEHDR* h) override {
    if (!h) return MMSYSERR_INVALPARAM;
    if (h->dwFlags.load() & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    h->dwFlags.fetch_and(~WHDR_PREPARED);
    return MMSYSERR_NOERROR;
  }
  uint32_t Write(WAVEHDR* h) override {
    if (!h) return MMSYSERR_INVALPARAM;
    std::lock_guard hold(m_);
    if (closed_) return MMSYSERR_ERROR;
    const uint32_t flags = h->dwFlags.load();
    if (!(flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (flags & WHDR_INQUEUE) return MMSYSERR_INVALPARAM;
    // DONE from an earlier round is cleared and PREPARED stays, so a block can be written again
    // without a new prepare.
    h->dwFlags.store((flags & ~WHDR_DONE) | WHDR_INQUEUE);
    h->lpNext = nullptr;
    if (tail_)
      tail_->lpNext = h;
    else
      head_ = h;
    tail_ = h;
    cv_.notify_all();
    return MMSYSERR_NOERROR;
  }
  uint32_t Reset() override {
    // Raised before the lock is taken, so that a callback already waiting can see it and give up.
    // It is a count because resets on several threads may overlap.
    withdrawing_.fetch_add(1);
    WAVEHDR* again = nullptr;
    WAVEHDR* list = nullptr;
    {
      std::unique_lock lk(m_);
      drop_ = true;
      cv_.notify_all();
      // A block whose callback is running now may find the lock it wants
      // held by this thread and give up: it is handed back again below.
      again = delivering_;
      // delivering_ is set before the last piece is played, so this waits for that piece as well
      // as for the callback.
      done_.wait(lk, [&] { return delivering_ == nullptr; });
      list = head_;
      head_ = tail_ = nullptr;
      offset_ = 0;
    }
    // This block may get WOM_DONE twice, from the worker and from here, so the callback must bear
    // a repeat.
    if (again) callback_(this, WOM_DONE, instance_, again);
    while (list) {
      // The link is read first, since the callback may write the header again and so change
      // lpNext. m_ is free by now, so such a Write does not block on this thread.
      WAVEHDR* next = list->lpNext;
      list->lpNext = nullptr;
      list->dwFlags.store((list->dwFlags.load() & ~WHDR_INQUEUE) | WHDR_DONE);
      callback_(this, WOM_DONE, instance_, list);
      list = next;
    }
    withdrawing_.fetch_sub(1);
    return MMSYSERR_NOERROR;
  }
  uint32_t Close() override {
    {
      std::lock_guard hold(m_);
      if (closed_) return MMSYSERR_NOERROR;
      closed_ = true;
      stop_ = true;
      withdrawing_.fetch_add(1);  // stays: nothing is handed back any more
      cv_.notify_all();
    }
    // The worker ends after the piece in hand, with its callback if that was the last one. Only
    // then may this thread use the sink.
    if (worker_.joinable()) worker_.join();
    sink_->Drop();
    sink_->End();
    std::lock_guard hold(m_);
    for (WAVEHDR* h = head_; h;) {
      WAVEHDR* next = h->lpNext;
      h->lpNext = nullptr;
      h->dwFlags.store((h->dwFlags.load() & ~WHDR_INQUEUE) | WHDR_DONE);
      h = next;
    }
    head_ = tail_ = nullptr;
    return MMSYSERR_NOERROR;
  }
  uint32_t GetVolume(uint32_t* volume) override {
    if (!volume) return MMSYSERR_INVALPARAM;
    *volume = volume_.load();
    return MMSYSERR_NOERROR;
  }
  uint32_t SetVolume(uint32_t volume) override {
    volume_.store(volume);
    return MMSYSERR_NOERROR;
  }
  bool Withdrawing() const override { return withdrawing_.load() != 0; }

 private:
  void Run() {
    bvsys::SetCurrentThreadName("Sound: Device");
    std::unique_lock lk(m_);
    for (;;) {
      cv_.wait(lk, [&] { return stop_ || drop_ || head_; });
      if (stop_) break;
      // Looked at before the queue, so blocks written after a reset reach the sink only after its
      // Drop and are not lost with it.
      if (drop_) {
        drop_ = false;
        lk.unlock();
        sink_->Drop();
        lk.lock();
        continue;
      }
      WAVEHDR* h = head_;
      // A 2500-byte block with a staging buffer of 1000 goes out as 1000, 1000 and 500. The copy
      // lets a reset hand the block back while the sink still plays this piece.
      const size_t n = std::min<size_t>(staging_.size(), size_t(h->dwBufferLength) - offset_);
      if (n) std::memcpy(staging_.data(), h->lpData + offset_, n);
      offset_ += n;
      // A block of length 0 is last at once: nothing is played, but its callback still comes.
      const bool last = offset_ >= h->dwBufferLength;
      if (last) {
        head_ = h->lpNext;
        if (!head_) tail_ = nullptr;
        h->lpNext = nullptr;
        offset_ = 0;
        delivering_ = h;
      }
      lk.unlock();
      if (n) {
        // Applied to the copy, so the program's samples stay unchanged; a new volume counts from
        // the next piece.
        ApplyVolume(staging_.data(), n, format_.wBitsPerSample, volume_.load());
        sink_->Play(staging_.data(), n);
      }
      if (last) callback_(this, WOM_DONE, instance_, h);
      lk.lock();
      if (last) {
        // Until the callback has returned, the block still counts as queued, and Write and
        // UnprepareHeader refuse it. The header must stay alive until this store. A block that was
        // not at its last piece is not touched after the unlock, as a reset may have given it
        // back.
        h->dwFlags.store((h->dwFlags.load() & ~WHDR_INQUEUE) | WHDR_DONE);
        delivering_ = nullptr;
        done_.notify_all();
      }
    }
  }

  const WAVEFORMATEX format_;
  std::unique_ptr<Sink> sink_;
  const WaveOutProc callback_;
  const uintptr_t instance_;
  std::vector<uint8_t> staging_;

  std::mutex m_;
  std::condition_variable cv_;    // the worker waits for blocks
  std::condition_variable done_;  // a reset waits for a callback to end
  WAVEHDR* head_ = nullptr;
  WAVEHDR* tail_ = nullptr;
  size_t offset_ = 0;  // bytes of the head played
  WAVEHDR* delivering_ = nullptr;
  bool drop_ = false;
  bool stop_ = false;
  bool closed_ = false;
  std::atomic<int> withdrawing_{0};
  std::atomic<uint32_t> volume_{0xFFFFFFFFu};
  std::thread worker_;
};

const char* EnvText(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to an empty text counts as not set.
  return v && *v ? v : nullptr;
}

bool FormatAccepted(const WAVEFORMATEX& f) {
  if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f.nChannels != 1 && f.nChannels != 2) return false;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
  if (f.nSamplesPerSec < 1 || f.nSamplesPerSec > 768000) return false;
  // Two channels of 16 bits need an alignment of 4. The average byte rate is not checked, since
  // WaveOutOpen works it out anew.
  return f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

}  // namespace

std::unique_ptr<Sink> OpenNullSink(const WAVEFORMATEX& format) { return std::make_unique<NullSink>(format); }

std::unique_ptr<Sink> OpenWavSink(const WAVEFORMATEX& format, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return nullptr;
  return std::make_unique<WavSink>(format, file);
}

std::string WaveOutBackEnd() {
  // The WAV path wins when both variables are set. A device name other than "null" leads to ALSA.
  if (EnvText("BELVOR_SOUND_WAV")) return "wav";
  const char* device = EnvText("BELVOR_SOUND_DEVICE");
  if (device && std::strcmp(device, "null") == 0) return "null";
  return "alsa";
}

uint32_t WaveOutOpen(std::unique_ptr<WaveOut>& device, const WAVEFORMATEX& format, WaveOutProc callback,
                     uintptr_t instance) {
  // The device held before is given up first, even when this open then fails.
  device.reset();
  if (!callback) return MMSYSERR_INVALPARAM;
  if (!FormatAccepted(format)) return WAVERR_BADFORMAT;
  WAVEFORMATEX f = format;
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  std::unique_ptr<Sink> sink;
  const std::string backEnd = WaveOutBackEnd();
  if (backEnd == "wav") {
    sink = OpenWavSink(f, EnvText("BELVOR_SOUND_WAV"));
    // A WAV file that cannot be made is an error, while a failed ALSA open falls through to the
    // null device.
    if (!sink) return MMSYSERR_ERROR;
  } else if (backEnd == "alsa") {
    sink = OpenAlsaSink(f);
  }
  // A machine without a sound card still keeps the time of its sounds.
  if (!sink) sink = OpenNullSink(f);
  device = std::make_unique<StreamWaveOut>(f, std::move(sink), callback, instance);
  return MMSYSERR_NOERROR;
}

std::string WavFileHeader(const WAVEFORMATEX& f, uint32_t dataBytes) {
  std::string out;
  out.reserve(44);
  out += "RIFF";
  // The RIFF size leaves out its own first 8 bytes, so 1000 bytes of samples give 1036. A sum past
  // 32 bits is held at the largest value instead of wrapping.
  PutLe32(out, dataBytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : dataBytes + 36);
  out += "WAVE";
  out += "fmt ";
  PutLe32(out, 16);
  PutLe16(out, WAVE_FORMAT_PCM);
  PutLe16(out, f.nChannels);
  PutLe32(out, f.nSamplesPerSec);
  PutLe32(out, f.nSamplesPerSec * f.nBlockAlign);
  PutLe16(out, f.nBlockAlign);
  PutLe16(out, f.wBitsPerSample);
  out += "data";
  PutLe32(out, dataBytes);
  return out;
}

}  // namespace bvaudio
