// Wave output: PCM blocks written to a sound device one after the other,
// each handed back through a callback once it has been played.
//
// The operations are those of a wave-out device: open with a PCM format and
// a callback, prepare, write and unprepare buffer headers, reset, close and
// volume, with their result codes. Three back ends play the blocks:
//   - ALSA, on the machine's default playback device;
//   - a null device, used when the machine has no sound card: it takes each
//     block in real time (a block of one second is done one second after it
//     started) and plays nothing;
//   - a WAV file: when the environment variable BELVOR_SOUND_WAV names a
//     path, every device opened writes what it would have played to that
//     file (replaced by each open), as fast as blocks come.
// BELVOR_SOUND_DEVICE=null chooses the null device even where ALSA works.
//
// Threads. Each open device plays on a worker thread of its own and calls
// the callback there (WOM_DONE) after a block's last sample; a reset calls
// it for every block it takes back on the thread that resets. While a
// reset or a close runs, `Withdrawing` is true: a callback that waits for a
// lock held by the resetting thread gives up its wait then, and the reset
// hands the block back again itself once the worker has left the callback.
// So a reset never waits for a callback that waits for the resetter, and
// after Reset returns no callback of the blocks it took back is running.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace bvaudio {

// Result codes.
inline constexpr uint32_t MMSYSERR_NOERROR = 0;
inline constexpr uint32_t MMSYSERR_ERROR = 1;
inline constexpr uint32_t MMSYSERR_INVALPARAM = 11;
inline constexpr uint32_t WAVERR_BADFORMAT = 32;
inline constexpr uint32_t WAVERR_STILLPLAYING = 33;
inline constexpr uint32_t WAVERR_UNPREPARED = 34;

// Callback messages.
inline constexpr uint32_t WOM_DONE = 0x3BD;

// Header flags.
inline constexpr uint32_t WHDR_DONE = 0x01;
inline constexpr uint32_t WHDR_PREPARED = 0x02;
inline constexpr uint32_t WHDR_INQUEUE = 0x10;

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;

struct WAVEFORMATEX {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
};

// One block of samples: 8-bit samples are unsigned bytes (128 is silence),
// 16-bit samples signed little-endian words.
struct WAVEHDR {
  uint8_t* lpData = nullptr;
  uint32_t dwBufferLength = 0;
  uintptr_t dwUser = 0;
  // Set by the device; read by the program on any thread.
  std::atomic<uint32_t> dwFlags{0};
  WAVEHDR* lpNext = nullptr;  // the device's own queue link
};

class WaveOut;
using WaveOutProc = void (*)(WaveOut* device, uint32_t message, uintptr_t instance, WAVEHDR* header);

// An open device. Every operation may be called from any thread but the
// device's own worker.
class WaveOut {
 public:
  virtual ~WaveOut() = default;

  virtual uint32_t PrepareHeader(WAVEHDR* header) = 0;
  // WAVERR_STILLPLAYING while the device holds the block.
  virtual uint32_t UnprepareHeader(WAVEHDR* header) = 0;
  // Appends a prepared block to the device's queue; WAVERR_UNPREPARED for a
  // block that is not prepared, MMSYSERR_INVALPARAM for one queued already,
  // MMSYSERR_ERROR once the device has failed.
  virtual uint32_t Write(WAVEHDR* header) = 0;
  // Stops at once and hands every queued block back (WOM_DONE).
  virtual uint32_t Reset() = 0;
  // Ends playing; blocks still queued are dropped without a callback. The
  // object is deleted by its owner afterwards.
  virtual uint32_t Close() = 0;
  // The low word is the volume of both channels, 0xFFFF full; the value set
  // is answered as it was given.
  virtual uint32_t GetVolume(uint32_t* volume) = 0;
  virtual uint32_t SetVolume(uint32_t volume) = 0;
  // True while a reset or a close runs (see the top of this file).
  virtual bool Withdrawing() const = 0;
};

// Opens the machine's wave-out device with the format (PCM, 1 or 2
// channels, 8 or 16 bits, a rate from 1 to 768000 samples per second);
// WAVERR_BADFORMAT for any other.
uint32_t WaveOutOpen(std::unique_ptr<WaveOut>& device, const WAVEFORMATEX& format, WaveOutProc callback,
                     uintptr_t instance);

// Which back end WaveOutOpen uses now: "wav", "null" or "alsa".
std::string WaveOutBackEnd();

// The bytes of a 44-byte PCM WAV header for `dataBytes` of samples.
std::string WavFileHeader(const WAVEFORMATEX& format, uint32_t dataBytes);

}  // namespace bvaudio
