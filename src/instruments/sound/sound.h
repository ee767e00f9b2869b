// Sound output objects: PCM blocks converted from a script's arrays and
// played on the machine's wave-out device, each finished block reported to
// the object's completion callback.
//
// A sound object keeps its blocks in three lists: waiting (converted, not
// yet given to the device), playing (with the device, in the order
// written; at most 33) and done (finished, kept for reuse). One
// process-wide sound lock (SoundLock) guards every object and every list;
// every operation takes it for its whole run except where said.
//
// Completion path: the device's callback, on the device's thread, moves the
// finished block from the playing to the done list under the sound lock
// and posts the object's handle to the notifier; the notifier's thread
// ("Sound: Notify") calls the completion callback with no lock held and
// then lets the next waiting block go to the device. A block taken back by
// a flush raises its completion like a finished one, unless the object is
// reopening or ending (closing).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "api/handles.h"
#include "base/containers/bvlist.h"
#include "base/lock/timedlock.h"
#include "platform/audio/waveout.h"

namespace bvsnd {

// The lock of every sound object and every "Sound" call. Re-entrant.
TimedLock& SoundLock();

class BvSndObject;

// One block of samples, owned by exactly one list of its object.
struct BvSndBlock {
  explicit BvSndBlock(BvSndObject* o) : owner(o) {}
  uint32_t handle = 0;
  BvSndObject* owner;
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t capacity = 0;
  bvaudio::WAVEHDR header;
  BvListLink<BvSndBlock> link{this};
};

class BvSndObject final : public bvapi::SoundObject {
 public:
  // Blocks with the device at most: the 34th waits.
  static constexpr uint32_t kMaxPlaying = 33;

  BvSndObject();
  ~BvSndObject() override;

  // (Re)opens the device: the rate rounded up to a multiple of 8, 8 or 16
  // bits, one or two channels. False when the device does not open; the
  // object is then closed.
  bool Open(uint32_t rate, uint32_t bits, bool stereo);
  // Converts `elements` source values (format code: sample type and
  // channel bits) into one block, stretched by |rateMul|, and queues it
  // behind every block queued before it.
  // False when closed, for null data, for a block too large to make, and
  // when the device refuses the block (the block is then kept for reuse).
  bool Queue(const void* data, uint32_t format, uint32_t elements, float rateMul);
  // Stops the device and frees the waiting and playing blocks, and the done
  // ones when `freeDone`.
  void Flush(bool freeDone);
  // Both flushes when open; false when closed.
  bool FlushIfOpen();
  // Gives the oldest waiting block to the device when fewer than 33 are
  // there; false when closed.
  bool WriteNext();
  bool SetRate(uint32_t rate);
  uint32_t GetRate();
  uint32_t GetBits();
  uint32_t GetChannels();
  // The device volume as a fraction of 65535; 0 when closed.
  float GetVolume();
  // False when closed.
  bool SetVolume(float volume);
  // Blocks waiting and playing; 0 when closed.
  uint32_t GetPending();
  // Polls every millisecond, without holding the lock between looks, until
  // nothing waits and the first playing block (if any) has left the device.
  void WaitDrained();
  // Sound objects are deleted at once by their wrapper.
  bool Retire() override { return false; }

  void SetCompletion(Completion completion, uint32_t data) override;
  Completion GetCompletion(uint32_t* data) const;
  uint32_t GetUserData() const { return wrapperHandle; }
  // The object's handle under the sound tag, registered on first use.
  uint32_t OwnHandle();

  // The lists' lengths, for the tests.
  uint32_t CountWaiting();
  uint32_t CountPlaying();
  uint32_t CountDone();

 private:
  friend struct SoundDevicePath;
  BvSndBlock* TakeBlock(uint32_t bytes);
  void EmptyList(BvList<BvSndBlock>& list);
  // Puts a block the device would not take with the done ones.
  void Refused(BvSndBlock* block);

  std::unique_ptr<bvaudio::WaveOut> device_;
  uint32_t rate_ = 0;
  uint32_t bits_ = 0;
  uint32_t channels_ = 0;
  bool closing_ = false;
  std::atomic<Completion> completion_{nullptr};
  std::atomic<uint32_t> callbackData_{0};
  BvList<BvSndBlock> waiting_;
  BvList<BvSndBlock> playing_;
  BvList<BvSndBlock> done_;
};

// The sound object registered under a handle, or null.
BvSndObject* HandleToSndObject(uint32_t handle);

// Reads the format's samples into the device format; used by Queue and by
// the benchmarks. `out` must hold the output count of samples of `bits`.
// False for a format code that names none of the eight sample types.
bool ConvertBlock(const void* data, uint32_t type, uint32_t elements, void* out, uint32_t outCount, uint32_t bits);

// How sound objects open their device: the machine's (WaveOutOpen) unless
// a test installs another. Null restores the machine's.
using WaveOutOpener = uint32_t (*)(std::unique_ptr<bvaudio::WaveOut>& device, const bvaudio::WAVEFORMATEX& format,
                                   bvaudio::WaveOutProc callback, uintptr_t instance);
void SetWaveOutOpener(WaveOutOpener opener);

// The process's one notifier: a ring of posted sound handles and the thread
// that turns each into a completion and a refill. Started on first use,
// stopped at exit.
class SndNotifier {
 public:
  static SndNotifier& Instance();
  ~SndNotifier();
  SndNotifier(const SndNotifier&) = delete;
  SndNotifier& operator=(const SndNotifier&) = delete;

  // Called from the device callback. Never loses a handle: the ring grows
  // when every slot holds one.
  void Post(uint32_t handle);
  // Handles posted and not yet taken.
  uint32_t Pending();
  // Ends the thread (at exit; waits at most a second for it to notice).
  void Stop();

 private:
  SndNotifier();
  void ThreadMain();
  bool Take(uint32_t& handle);
  static void Deliver(uint32_t handle);

  std::atomic<uint8_t> stop_{0};
  std::atomic<bool> running_{false};
  TimedLock lock_;
  bvsys::Semaphore semaphore_{0, 268435455};
  std::vector<uint32_t> ring_;
  uint32_t read_ = 0;
  uint32_t count_ = 0;
  std::unique_ptr<std::thread> thread_;
};

}  // namespace bvsnd
