#include "instruments/sound/sound.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "api/resolve.h"
#include "components/handles/handles.h"
#include "instruments/sound/convert.h"
#include "platform/sys/thread.h"

namespace bvsnd {

using namespace bvaudio;

namespace {

std::atomic<WaveOutOpener> g_opener{nullptr};

uint32_t OpenDevice(std::unique_ptr<WaveOut>& device, const WAVEFORMATEX& format, WaveOutProc callback,
                    uintptr_t instance) {
  WaveOutOpener opener = g_opener.load();
  return opener ? opener(device, format, callback, instance) : WaveOutOpen(device, format, callback, instance);
}

// trunc toward zero to a 32-bit integer; out of range gives the most
// negative one.
int32_t Trunc32(float v) {
  if (!(v > -2147483649.0f && v < 2147483648.0f)) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// One lock with the Sound calls' (api/resolve.h).
TimedLock& SoundLock() { return bvapi::SoundLock(); }

void SetWaveOutOpener(WaveOutOpener opener) { g_opener.store(opener); }

BvSndObject* HandleToSndObject(uint32_t handle) {
  if (!handle) return nullptr;
  return dynamic_cast<BvSndObject*>(HandleToObject<bvapi::SoundObject>(handle));
}

bool ConvertBlock(const void* data, uint32_t type, uint32_t elements, void* out, uint32_t outCount, uint32_t bits) {
  const SndConverter convert = bits == 16 ? SndConvert::To16(type) : SndConvert::To8(type);
  if (!convert) return false;
  double offset = 0, scale = 0;
  if (type == Fmt_Float32 || type == Fmt_Float64) {
    offset = -0.5;
    scale = bits == 16 ? 65535.0 : 255.0;
  }
  convert(data, elements, out, outCount, offset, scale);
  return true;
}

// ---- the device's callback ------------------------------------------------------

struct SoundDevicePath {
  // On the device's thread (or on the thread that resets it). The block is
  // relinked under the sound lock; while the device is being reset or
  // closed by a thread that holds the lock, the wait is given up (the
  // device hands the block back to that thread itself).
  static void Callback(WaveOut* device, uint32_t message, uintptr_t instance, WAVEHDR* header) {
    if (message != WOM_DONE) return;
    TimedLock& lock = SoundLock();
    while (!lock.TryEnter(1)) {
      if (device->Withdrawing()) return;
    }
    ScopedLock hold(lock, std::adopt_lock);
    BvSndObject* object = HandleToSndObject(uint32_t(instance));
    if (!object || object->device_.get() != device || object->closing_) return;
    // The block is found by its header among those with the device; a
    // header that none of them holds is left alone.
    for (BvSndBlock* block : object->playing_) {
      if (&block->header != header) continue;
      block->link.Link(&object->done_);
      SndNotifier::Instance().Post(block->handle);
      return;
    }
  }
};

// ---- the sound object --------------------------------------------------------------

BvSndObject::BvSndObject() = default;

BvSndObject::~BvSndObject() {
  {
    ScopedLock hold(SoundLock());
    closing_ = true;
    completion_.store(nullptr);
    Flush(true);
    if (device_) {
      device_->Close();
      device_.reset();
    }
    rate_ = bits_ = channels_ = 0;
    // The handle goes under the lock: the notifier and the device callback
    // look objects up under it, and so never find one that is ending.
    HandleFree(ownHandle);
    ownHandle = 0;
  }
  // A wrapper that still names this object finds it gone (its handle is
  // free) and deletes nothing; the collector ends the wrapper.
  wrapperHandle = 0;
}

uint32_t BvSndObject::OwnHandle() {
  ScopedLock hold(SoundLock());
  if (ownHandle == 0) ownHandle = HandleAlloc(static_cast<bvapi::SoundObject*>(this), bvcmp::HandleTag::SoundObject);
  return ownHandle;
}

void BvSndObject::SetCompletion(Completion completion, uint32_t data) {
  ScopedLock hold(SoundLock());
  callbackData_.store(data);
  completion_.store(completion);
}

bvapi::SoundObject::Completion BvSndObject::GetCompletion(uint32_t* data) const {
  if (data) *data = callbackData_.load();
  return completion_.load();
}

bool BvSndObject::Open(uint32_t rate, uint32_t bits, bool stereo) {
  ScopedLock hold(SoundLock());
  closing_ = true;
  Flush(false);
  if (device_) {
    device_->Close();
    device_.reset();
  }
  bits_ = bits;
  rate_ = (rate + 7) & ~7u;
  channels_ = stereo ? 2 : 1;
  WAVEFORMATEX format;
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = uint16_t(channels_);
  format.nSamplesPerSec = rate_;
  format.wBitsPerSample = uint16_t(bits_);
  format.nBlockAlign = uint16_t(uint16_t(bits_ / 8) * uint16_t(channels_));
  format.nAvgBytesPerSec = format.nBlockAlign * rate_;
  format.cbSize = 0;
  closing_ = false;
  const uint32_t handle = OwnHandle();
  SndNotifier::Instance();
  if (OpenDevice(device_, format, &SoundDevicePath::Callback, handle) != MMSYSERR_NOERROR || !device_) {
    device_.reset();
    return false;
  }
  WriteNext();
  return true;
}

BvSndBlock* BvSndObject::TakeBlock(uint32_t bytes) {
  BvSndBlock* taken = nullptr;
  for (BvSndBlock* block : done_) {
    if (device_ && device_->UnprepareHeader(&block->header) == WAVERR_STILLPLAYING) continue;
    taken = block;
    break;
  }
  const uint32_t handle = OwnHandle();
  if (taken) {
    if (!(bytes <= taken->capacity && taken->capacity <= uint64_t(bytes) + 256)) {
      // Allocated before the old buffer goes: a failure keeps the block.
      std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes ? bytes : 1]);
      taken->buffer = std::move(buffer);
      taken->capacity = bytes;
    }
    taken->link.Unlink();
  } else {
    auto block = std::make_unique<BvSndBlock>(this);
    block->buffer.reset(new uint8_t[bytes ? bytes : 1]);
    block->capacity = bytes;
    taken = block.release();
  }
  taken->handle = handle;
  taken->owner = this;
  return taken;
}

void BvSndObject::Refused(BvSndBlock* block) {
  if (device_) device_->UnprepareHeader(&block->header);
  block->header.dwFlags.store(0);
  block->link.Link(&done_);
}

bool BvSndObject::Queue(const void* data, uint32_t format, uint32_t elements, float rateMul) {
  ScopedLock hold(SoundLock());
  if (!device_ || !data) return false;
  float x = std::fabs(rateMul);
  const uint32_t sourceChannels = (format & kFmtChannelMask) >> 8;
  if (sourceChannels) {
    x = x * float(channels_) / float(sourceChannels);
    format &= ~kFmtChannelMask;
  }
  const float product = float(elements) * x;
  // A count that no block can hold (or no number at all) makes no block.
  if (!(product >= 0.0f) || !(product <= 4294967040.0f)) return false;
  const uint32_t n = uint32_t(std::ceil(product));
  const uint64_t bytes64 = (uint64_t(n) * bits_) >> 3;
  if (bytes64 > 0xFFFFFFFFu) return false;
  const uint32_t bytes = uint32_t(bytes64);

  BvSndBlock* block = nullptr;
  try {
    block = TakeBlock(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const bool copy = n == elements && ((format == Fmt_Signed8 && bits_ == 8) || (format == Fmt_Signed16 && bits_ == 16));
  if (copy) {
    if (bytes) std::memcpy(block->buffer.get(), data, bytes);
  } else if (!ConvertBlock(data, format, elements, block->buffer.get(), n, bits_ == 16 ? 16 : 8)) {
    // A code that names no sample type gives silence, not what the reused
    // buffer held before.
    if (bytes) std::memset(block->buffer.get(), bits_ == 8 ? 0x80 : 0, bytes);
  }

  WAVEHDR& header = block->header;
  header.lpData = block->buffer.get();
  header.dwBufferLength = bytes;
  header.dwUser = reinterpret_cast<uintptr_t>(block);
  header.dwFlags.store(0);
  header.lpNext = nullptr;
  if (device_->PrepareHeader(&header) != MMSYSERR_NOERROR) {
    Refused(block);
    return false;
  }
  if (waiting_.IsEmpty() && playing_.Count() < kMaxPlaying) {
    block->link.Link(&playing_);
    if (device_->Write(&header) != MMSYSERR_NOERROR) {
      Refused(block);
      return false;
    }
    return true;
  }
  // Blocks play in the order queued: a new block never passes older ones
  // that wait. Those go first while the device has room.
  block->link.Link(&waiting_);
  while (!waiting_.IsEmpty() && playing_.Count() < kMaxPlaying) WriteNext();
  return true;
}

void BvSndObject::EmptyList(BvList<BvSndBlock>& list) {
  while (BvSndBlock* head = list.Head()) {
    while (device_ && device_->UnprepareHeader(&head->header) == WAVERR_STILLPLAYING) SleepMs(1);
    head->link.Unlink();
    delete head;
  }
}

void BvSndObject::Flush(bool freeDone) {
  ScopedLock hold(SoundLock());
  if (device_) device_->Reset();
  if (freeDone) EmptyList(done_);
  EmptyList(waiting_);
  EmptyList(playing_);
}

bool BvSndObject::FlushIfOpen() {
  ScopedLock hold(SoundLock());
  if (!device_) return false;
  Flush(false);
  Flush(true);
  return true;
}

bool BvSndObject::WriteNext() {
  ScopedLock hold(SoundLock());
  if (!device_) return false;
  BvSndBlock* next = waiting_.Head();
  if (next && playing_.Count() < kMaxPlaying) {
    next->link.Link(&playing_);
    if (device_->Write(&next->header) != MMSYSERR_NOERROR) Refused(next);
  }
  return true;
}

bool BvSndObject::SetRate(uint32_t rate) {
  ScopedLock hold(SoundLock());
  if (!device_) return false;
  return Open(rate, bits_, channels_ > 1);
}

uint32_t BvSndObject::GetRate() {
  ScopedLock hold(SoundLock());
  return device_ ? rate_ : 0;
}

uint32_t BvSndObject::GetBits() {
  ScopedLock hold(SoundLock());
  return device_ ? bits_ : 0;
}

uint32_t BvSndObject::GetChannels() {
  ScopedLock hold(SoundLock());
  return channels_;
}

float BvSndObject::GetVolume() {
  ScopedLock hold(SoundLock());
  if (!device_) return 0.0f;
  uint32_t volume = 0;
  device_->GetVolume(&volume);
  return float(volume) / 65535.0f;
}

bool BvSndObject::SetVolume(float volume) {
  ScopedLock hold(SoundLock());
  if (!device_) return false;
  device_->SetVolume(uint32_t(Trunc32(volume * 65535.0f)));
  return true;
}

uint32_t BvSndObject::GetPending() {
  ScopedLock hold(SoundLock());
  if (!device_) return 0;
  return uint32_t(waiting_.Count() + playing_.Count());
}

void BvSndObject::WaitDrained() {
  for (;;) {
    {
      ScopedLock hold(SoundLock());
      if (!device_) return;
      BvSndBlock* first = playing_.Head();
      if (waiting_.IsEmpty() && (!first || !(first->header.dwFlags.load() & WHDR_INQUEUE))) return;
    }
    SleepMs(1);
  }
}

uint32_t BvSndObject::CountWaiting() {
  ScopedLock hold(SoundLock());
  return uint32_t(waiting_.Count());
}
uint32_t BvSndObject::CountPlaying() {
  ScopedLock hold(SoundLock());
  return uint32_t(playing_.Count());
}
uint32_t BvSndObject::CountDone() {
  ScopedLock hold(SoundLock());
  return uint32_t(done_.Count());
}

// ---- the notifier -----------------------------------------------------------------------

SndNotifier& SndNotifier::Instance() {
  static SndNotifier notifier;
  return notifier;
}

SndNotifier::SndNotifier() : ring_(256) {
  thread_ = std::make_unique<std::thread>([this] { ThreadMain(); });
  // The thread clears the stop flag as it starts; Stop waits for it.
  running_.store(true);
}

SndNotifier::~SndNotifier() { Stop(); }

void SndNotifier::Post(uint32_t handle) {
  {
    ScopedLock hold(lock_);
    if (count_ == ring_.size()) {
      // Every slot holds a handle: the ring grows, oldest first, so none
      // is lost.
      std::vector<uint32_t> grown(ring_.size() * 2);
      for (uint32_t i = 0; i < count_; ++i) grown[i] = ring_[(read_ + i) % ring_.size()];
      ring_.swap(grown);
      read_ = 0;
    }
    ring_[(read_ + count_) % ring_.size()] = handle;
    ++count_;
  }
  semaphore_.Release(1);
}

uint32_t SndNotifier::Pending() {
  ScopedLock hold(lock_);
  return count_;
}

bool SndNotifier::Take(uint32_t& handle) {
  ScopedLock hold(lock_);
  if (count_ == 0) return false;
  handle = ring_[read_];
  read_ = uint32_t((read_ + 1) % ring_.size());
  --count_;
  return true;
}

void SndNotifier::Deliver(uint32_t handle) {
  bvapi::SoundObject::Completion completion = nullptr;
  uint32_t report = 0, data = 0;
  {
    ScopedLock hold(SoundLock());
    BvSndObject* object = HandleToSndObject(handle);
    if (!object) return;
    completion = object->GetCompletion(&data);
    report = object->GetUserData();
    if (!completion) {
      object->WriteNext();
      return;
    }
  }
  completion(handle, report, data);
  ScopedLock hold(SoundLock());
  if (BvSndObject* object = HandleToSndObject(handle)) object->WriteNext();
}

void SndNotifier::ThreadMain() {
  bvsys::SetCurrentThreadName("Sound: Notify");
  while (!stop_.load()) {
    if (!semaphore_.Wait(100)) continue;
    uint32_t handle = 0;
    if (!Take(handle)) continue;
    Deliver(handle);
  }
  stop_.exchange(0);
}

void SndNotifier::Stop() {
  if (!running_.exchange(false)) return;
  stop_.exchange(1);
  for (int i = 0; i < 1000 && stop_.load(); ++i) SleepMs(1);
  if (thread_ && thread_->joinable()) thread_->join();
  thread_.reset();
}

}  // namespace bvsnd
