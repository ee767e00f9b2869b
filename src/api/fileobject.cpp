/*
 * Opens disk files and package resources as handle objects and runs their reads, writes and change
 * watching. OpenFileObject prepares a Store and returns a handle; the File functions turn that
 * handle back into its object and call the object's methods. A Buffer file is a ring: 8 header
 * bytes (stamp, then write position, both little-endian) before size_ data bytes, with positions
 * kept as file offsets from 8 to size_ + 7. The writer publishes its position in the header and
 * readers follow it there. Stream and Buffer objects that cannot write also own a thread, which
 * sleeps until StartMonitor arms it.
 */
#include "api/fileobject.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "api/call.h"
#include "api/filespace.h"
#include "components/events/dispatcher.h"
#include "components/manager/cmpntman.h"
#include "platform/sys/byteorder.h"
#include "platform/sys/folders.h"
#include "platform/sys/rawfile.h"
#include "platform/sys/thread.h"

namespace bvapi {

// The bytes of an object: a disk file read and written at explicit
// offsets, or a private copy of a package resource in memory.
struct BvFileObject::Store {
  bvsys::RawFile file;
  // Chooses the live member: bytes when true, file when false.
  bool memory = false;
  std::string bytes;

  uint32_t ReadAt(uint64_t offset, void* destination, uint32_t count) {
    if (!memory) return file.ReadAt(offset, destination, count);
    if (offset >= bytes.size()) return 0;
    // A read across the end is cut short: offset 95 of 100 bytes with count 10 copies 5.
    const uint32_t n = uint32_t(std::min<uint64_t>(count, bytes.size() - offset));
    std::memcpy(destination, bytes.data() + offset, n);
    return n;
  }
  // The bytes written; a package copy is never written.
  uint32_t WriteAt(uint64_t offset, const void* source, uint32_t count) {
    return memory ? 0 : file.WriteAt(offset, source, count);
  }
  uint64_t Length() const { return memory ? bytes.size() : file.Length(); }
};

namespace {

std::atomic<uint32_t> g_stampSeed{0xFECABC15u};

// Rotates the seed left by one bit and subtracts a constant. A failed exchange reloads old, so
// next is worked out again and concurrent callers each take their own step of the sequence.
// Relaxed order is enough, as no other data hangs on the seed.
uint32_t AdvanceSeed() {
  uint32_t old = g_stampSeed.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = ((old << 1) | (old >> 31)) - 0x0112452Bu;
  } while (!g_stampSeed.compare_exchange_weak(old, next, std::memory_order_relaxed));
  return next;
}

uint32_t TickMs() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// "/a/b.txt" gives "/a", "/b.txt" gives "/" and a bare "b.txt" gives ".", so the folder watch gets
// a folder in each case.
std::string FolderOfPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Holds the lock of the object a handle names while it lives.
class Locked {
 public:
  // A handle of 0 or of another kind leaves file_ null and locks nothing, so callers must test the
  // object before using the arrow.
  explicit Locked(uint32_t handle) : file_(BvFileObject::FromHandle(handle)) {
    if (file_) file_->Lock().Lock();
  }
  ~Locked() {
    if (file_) file_->Lock().Unlock();
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  BvFileObject* operator->() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }

 private:
  BvFileObject* file_;
};

// The 0 returned doubles as the "no handle" answer of OpenFileObject; error may be null.
int Fail(int* error, int code) {
  if (error) *error = code;
  return 0;
}

}  // namespace

// ---- the object -------------------------------------------------------------------------

BvFileObject::BvFileObject(std::string path, std::unique_ptr<Store> store, FileMode mode, bool canRead,
                           bool canWrite, uint32_t size, uint64_t growthLimit)
    : store_(std::move(store)),
      path_(std::move(path)),
      canRead_(canRead),
      canWrite_(canWrite),
      size_(size),
      mode_(mode),
      growthLimit_(growthLimit) {
  // The seed moves on for each object, so writers opened within the same millisecond still draw
  // successive seeds for their stamps. Readers take a changed stamp in the header as the sign of a
  // new writer.
  const uint32_t seed = AdvanceSeed();
  if (canWrite_) stamp_ = TickMs() + seed;
  if (mode_ == FileMode::Buffer && size_ != 0) {
    lastWritePos_ = writePos_ = readPos_ = 8;
    if (canRead_ && !canWrite_) {
      // Called for its side effect: a valid header whose stamp differs from lastStamp_ moves
      // readPos_ to the writer's position, so the reader starts with new data rather than with old
      // ring contents.
      GetWritePos();
    } else if (canWrite_ && !canRead_) {
      // A write-only ring starts over at offset 8 and announces its new stamp at once. A handle
      // that also reads leaves the header alone until its first write or move.
      WriteHeader();
    }
  }
  if (!canWrite_ && mode_ != FileMode::Nvm) {
    // Registered before the thread starts, because the thread names itself by the handle and
    // passes it to the callback.
    Register();
    thread_ = std::thread([this] {
      char name[16];
      std::snprintf(name, sizeof name, "FMon:%.8x", OwnHandle());
      bvsys::SetCurrentThreadName(name);
      MonitorThread();
    });
  }
}

BvFileObject::~BvFileObject() {
  {
    // stop_ is set under the mutex that the thread's wait uses. Otherwise the store and the notify
    // could fall between the thread's test of its condition and its sleep, and join would wait
    // forever.
    std::lock_guard<std::mutex> hold(monitorMutex_);
    stop_.store(true, std::memory_order_release);
  }
  armed_.notify_all();
  watch_.Wake();
  if (thread_.joinable()) thread_.join();
  // After the join no other thread uses packet_. This last report has code 0 and a null stop,
  // which tells the callback to wait for the tree as long as it takes.
  if (callback_ && packet_) {
    inCallback_.store(true, std::memory_order_release);
    callback_(OwnHandle(), 0, *packet_, nullptr);
    inCallback_.store(false, std::memory_order_release);
  }
}

BvFileObject* BvFileObject::FromHandle(uint32_t handle) {
  if (handle == 0) return nullptr;
  return dynamic_cast<BvFileObject*>(BvHandleObject::FromHandle(handle));
}

uint32_t BvFileObject::StampSeed() { return g_stampSeed.load(std::memory_order_relaxed); }

void BvFileObject::WriteHeader() {
  uint8_t header[8];
  bvsys::StoreLE32(header, stamp_);
  bvsys::StoreLE32(header + 4, writePos_);
  store_->WriteAt(0, header, 8);
}

// A writer knows its own position; a ring reader has to fetch it from the header on each call.
// That can also move readPos_, so callers hold the object's lock once the monitor may be running.
uint32_t BvFileObject::GetWritePos() {
  if (mode_ != FileMode::Buffer) return uint32_t(position_);
  if (canWrite_) return writePos_;
  uint8_t header[8];
  if (store_->ReadAt(0, header, 8) == 8) {
    const uint32_t stamp = bvsys::LoadLE32(header);
    const uint32_t pos = bvsys::LoadLE32(header + 4);
    // Accepts offsets 8 to size_ + 7, which for size_ 100 means 8 to 107. A zeroed or damaged
    // header fails the test, and the last good position is answered instead.
    if (pos != 0 && pos >= 8 && uint64_t(pos) < uint64_t(size_) + 8) {
      // A new stamp means another writer session, whose positions have nothing to do with the old
      // ones. The reader skips to the new position and drops what it had not read.
      if (stamp != lastStamp_) {
        readPos_ = pos;
        lastStamp_ = stamp;
      }
      lastWritePos_ = pos;
      return pos;
    }
  }
  return lastWritePos_;
}

// For a ring writer this equals the write position, so GetAvailable finds nothing to read on such
// a handle.
uint32_t BvFileObject::GetReadPos() {
  if (mode_ == FileMode::Buffer && !canWrite_) return readPos_;
  return GetWritePos();
}

uint32_t BvFileObject::GetSize() {
  // A stream's length is asked for afresh, as it can grow; other modes answer the size fixed at
  // opening, without the ring header.
  if (mode_ == FileMode::Stream) return uint32_t(store_->Length());
  return size_;
}

void BvFileObject::GetAvailable(uint32_t& total, uint32_t& contiguous) {
  total = contiguous = 0;
  if (mode_ != FileMode::Buffer || size_ == 0) return;
  // The write position comes first, since fetching it may move readPos_. Equal positions count as
  // an empty ring.
  const uint32_t w = GetWritePos();
  const uint32_t r = GetReadPos();
  if (w < 8 || r < 8) return;
  if (w >= r) {
    total = contiguous = w - r;
  } else {
    // The unread data wrap here. With size_ 100, r 90 and w 20, the run to the end is 108 - 90 =
    // 18 bytes and the total is 100 - 90 + 20 = 30, the other 12 lying at offsets 8 to 19.
    contiguous = size_ + 8 - r;
    total = size_ - r + w;
  }
}

void BvFileObject::GetPosition(uint32_t& total, uint32_t& contiguous) {
  if (mode_ != FileMode::Buffer) {
    total = contiguous = uint32_t(position_);
    return;
  }
  if (size_ == 0 || writePos_ < 8) {
    total = contiguous = 0;
    return;
  }
  // The writer may use the whole ring whatever readers have left unread; contiguous is the part
  // before the wrap. With size_ 100 and writePos_ 90 that is 18 bytes.
  total = size_;
  contiguous = size_ + 8 - writePos_;
}

uint32_t BvFileObject::MacroPosition() {
  if (mode_ != FileMode::Buffer) return uint32_t(position_);
  const uint32_t p = canWrite_ ? writePos_ : readPos_;
  // Macros count ring positions from 0, so the 8 header bytes are taken off.
  return p >= 8 ? p - 8 : 0;
}

uint32_t BvFileObject::Room(uint64_t offset, uint32_t count) const {
  // The limit stops growth, not overwriting: a file already longer than the limit can be written
  // up to its present end. With limit 1000 and length 400, 50 bytes at offset 990 are cut to 10.
  const uint64_t end = std::max<uint64_t>(store_->Length(), growthLimit_);
  if (offset >= end) return 0;
  return uint32_t(std::min<uint64_t>(count, end - offset));
}

uint32_t BvFileObject::ReadRaw(void* destination, uint32_t count) {
  if (!canRead_ && !store_->memory) return 0;
  if (mode_ == FileMode::Buffer) {
    if (size_ == 0 || readPos_ < 8) return 0;
    // One call stops at the end of the ring, and a read that reaches it puts readPos_ back to 8.
    // Callers wanting more call again for the part after the wrap.
    count = std::min<uint32_t>(count, size_ + 8 - readPos_);
    const uint32_t got = store_->ReadAt(readPos_, destination, count);
    readPos_ += got;
    if (readPos_ >= size_ + 8) readPos_ = 8;
    return got;
  }
  const uint32_t got = store_->ReadAt(position_, destination, count);
  position_ = uint32_t(position_ + got);
  return got;
}

uint32_t BvFileObject::WriteRaw(const void* source, uint32_t count) {
  if (!canWrite_) return 0;
  if (mode_ == FileMode::Buffer) {
    if (size_ == 0 || writePos_ < 8) return 0;
    count = std::min<uint32_t>(count, size_ + 8 - writePos_);
    const uint32_t put = store_->WriteAt(writePos_, source, count);
    writePos_ += put;
    if (writePos_ >= size_ + 8) writePos_ = 8;
    // The header follows the data, so the position it announces covers bytes already handed to the
    // file. Written first, it would invite a reader to fetch old contents.
    WriteHeader();
    return put;
  }
  const uint32_t put = store_->WriteAt(position_, source, Room(position_, count));
  position_ = uint32_t(position_ + put);
  return put;
}

void BvFileObject::SetPosition(uint32_t offset, uint8_t origin) {
  if (mode_ == FileMode::Buffer) {
    if (size_ == 0) return;
    const uint32_t current = MacroPosition();
    uint32_t p;
    switch (origin) {
      case 0: p = offset % size_; break;
      // Added in 64 bits, so that a large offset cannot overflow before the remainder is taken.
      case 1: p = uint32_t((uint64_t(current) + offset) % size_); break;
      // Counts back from the end of the ring: size_ 100 and offset 30 give 70. The outer remainder
      // turns offset 0 into 0 instead of 100, which would lie past the last byte.
      default: p = (size_ - offset % size_) % size_; break;
    }
    if (canWrite_) {
      writePos_ = p + 8;
      WriteHeader();
    } else {
      readPos_ = p + 8;
    }
    return;
  }
  // Outside rings a nonzero size_ also wraps the offset: 250 with size_ 100 becomes 50. Origin 2
  // then counts forward from the current length, unlike in a ring.
  if (size_ != 0) offset %= size_;
  uint64_t base = 0;
  if (origin == 1) base = position_;
  if (origin == 2) base = store_->Length();
  position_ = uint32_t(base + offset);
}

// Addresses are plain offsets into the store, and neither this nor NvmWrite moves the handle's
// position. A range past size_ is cut, and one that starts there reads nothing.
uint32_t BvFileObject::NvmRead(uint32_t address, void* destination, uint32_t count) {
  if (!canRead_ && !store_->memory) return 0;
  if (address >= size_) return 0;
  count = std::min<uint32_t>(count, size_ - address);
  return store_->ReadAt(address, destination, count);
}

uint32_t BvFileObject::NvmWrite(uint32_t address, const void* source, uint32_t count) {
  if (!canWrite_) return 0;
  // An Nvm area keeps the size it was opened with; in other modes the write may lengthen the file
  // as far as Room allows.
  if (mode_ == FileMode::Nvm) {
    if (address >= size_) return 0;
    count = std::min<uint32_t>(count, size_ - address);
  } else {
    count = Room(address, count);
  }
  return store_->WriteAt(address, source, count);
}

void BvFileObject::NvmFill(uint32_t address, uint8_t value, uint32_t count) {
  if (!canWrite_) return;
  if (mode_ == FileMode::Nvm) {
    if (address >= size_) return;
    count = std::min<uint32_t>(count, size_ - address);
  } else {
    count = Room(address, count);
  }
  unsigned char block[256];
  std::memset(block, value, sizeof block);
  uint64_t at = address;
  // Written in blocks of up to 256 bytes: a count of 600 goes out as 256, 256 and 88. The first
  // short write ends the fill, with the earlier blocks left in place.
  while (count > 0) {
    const uint32_t n = std::min<uint32_t>(count, sizeof block);
    if (store_->WriteAt(at, block, n) != n) return;
    at += n;
    count -= n;
  }
}

void BvFileObject::Flush() {
  if (canWrite_ && !store_->memory) store_->file.Sync();
}

// ---- the monitor ------------------------------------------------------------------------

void BvFileObject::StartMonitor(Callback callback, std::unique_ptr<FileMonitorPacket> packet) {
  // Needs an object with a thread, thus one opened without writing and not as Nvm. Otherwise the
  // packet is dropped and no event follows.
  if (canWrite_ || !thread_.joinable() || !callback || !packet) return;
  // What the watch compares with is taken now, so that a change right
  // after the open is seen however late the thread starts watching.
  uint32_t pos;
  {
    ScopedLock fileHold(lock_);
    pos = GetWritePos();
  }
  bvsys::FileStamp stamp;
  const bool stamped = !store_->memory && bvsys::GetFileStamp(path_, stamp);
  // The file lock is already released here, so the two locks are never nested. The mutex also
  // hands the plain armed fields over to the thread, which reads them after its wait.
  std::lock_guard<std::mutex> hold(monitorMutex_);
  // callback_ is not cleared when the watch ends, so an object can be monitored once in its life.
  if (monitorArmed_.load(std::memory_order_relaxed) || callback_) return;
  callback_ = callback;
  packet_ = std::move(packet);
  armedPos_ = pos;
  armedStamp_ = stamp;
  armedStamped_ = stamped;
  monitorArmed_.store(true, std::memory_order_release);
  armed_.notify_all();
}

void BvFileObject::MonitorThread() {
  {
    std::unique_lock<std::mutex> hold(monitorMutex_);
    // The condition is tested under the mutex, so arming or stopping before the thread gets here
    // is noticed too.
    armed_.wait(hold, [this] { return Stopping() || callback_ != nullptr; });
  }
  if (Stopping()) return;
  WatchLoop();
  monitorArmed_.store(false, std::memory_order_release);
  // Code 2 tells that the watch ended by itself: the file went away, watching failed or the
  // callback declined to go on. When the object is being destroyed, the destructor sends its own
  // final report instead.
  if (!Stopping()) Report(2);
}

// Runs with neither the object's lock nor monitorMutex_ held, so the callback can wait for the
// component tree without blocking other calls on this file. A false answer ends WatchLoop.
bool BvFileObject::Report(uint32_t code) {
  inCallback_.store(true, std::memory_order_release);
  const bool go_on = callback_(OwnHandle(), code, *packet_, &stop_);
  inCallback_.store(false, std::memory_order_release);
  return go_on;
}

void BvFileObject::WatchLoop() {
  constexpr uint32_t kPollMs = 25;
  const bool disk = !store_->memory;
  // A ring is followed by the position in its header, so it is polled and opens no folder watch.
  // Other files fall back to polling when the watch cannot be opened.
  bool polling = mode_ == FileMode::Buffer;
  if (!polling && (!disk || !watch_.Open(FolderOfPath(path_)))) polling = true;
  // A package copy cannot change, and without a stamp from the time of arming there is nothing to
  // compare with. Returning here makes MonitorThread report code 2 straight away.
  if (!disk || !armedStamped_) return;
  bvsys::FileStamp kept = armedStamp_;
  uint32_t lastPos = armedPos_;
  for (uint32_t i = 0; !Stopping(); ++i) {
    bool changed = false;
    // Even with a working folder watch, every fourth round compares the stamp directly, which
    // catches a change the watch did not announce. On a quiet file that is about every 100 ms.
    if (polling || i % 4 == 3) {
      if (mode_ != FileMode::Buffer) {
        bvsys::FileStamp now;
        if (!bvsys::GetFileStamp(path_, now)) return;
        if (!(now == kept)) {
          kept = now;
          changed = true;
        }
      }
      if (!changed) {
        ScopedLock hold(lock_);
        const uint32_t p = GetWritePos();
        if (p != lastPos) {
          lastPos = p;
          changed = true;
        }
      }
      if (!changed) {
        // While polling, the watch serves as a sleep that Wake can cut short, so its failure is no
        // reason to stop.
        if (watch_.WaitFor(kPollMs) == bvsys::FileWatch::Wait::Failed && !polling) return;
        continue;
      }
    } else {
      const bvsys::FileWatch::Wait got = watch_.WaitFor(kPollMs);
      if (got == bvsys::FileWatch::Wait::Failed) return;
      if (got != bvsys::FileWatch::Wait::Changed) continue;
      bvsys::FileStamp now;
      if (!bvsys::GetFileStamp(path_, now)) return;
      // The watch covers the whole folder, so a change there may concern another file; an
      // unchanged stamp shows that.
      if (now == kept) continue;
      {
        ScopedLock hold(lock_);
        // Brings lastPos up to date along with the stamp, so the next polling round does not
        // report the same change again.
        lastPos = GetWritePos();
      }
      kept = now;
      changed = true;
    }
    if (changed && !Stopping() && !Report(1)) return;
  }
}

// ---- opening ----------------------------------------------------------------------------

uint32_t OpenFileObject(const FileOpenRequest& request, int* error) {
  if (error) *error = 0;
  FileSpace& space = Files();
  const uint64_t limit = space.GrowthLimit();
  auto store = std::make_unique<BvFileObject::Store>();
  std::string path = request.path;
  const bool ring = request.mode == FileMode::Buffer;
  uint32_t size = request.size;

  std::string resource;
  // A handle that does not write takes a package resource of that name ahead of any file on disk.
  if (!request.write && space.FindResource(request.name, resource)) {
    store->memory = true;
    store->bytes = std::move(resource);
    path = Utf16ToUtf8(request.name);
    if (size == FileOpenRequest::kSizeFromFile) {
      const uint32_t length = uint32_t(store->bytes.size());
      // A ring's size leaves out its header: 1032 bytes give 1024. With 8 bytes or fewer there are
      // no data to measure, so 0x10000 is taken.
      size = ring ? (length > 8 ? length - 8 : 0x10000u) : length;
    }
    const uint64_t needed = uint64_t(size) + (ring ? 8 : 0);
    if (size != 0 && store->bytes.size() < needed) {
      if (needed > limit) return Fail(error, EFBIG);
      // The copy is padded with zeros so that the full size can be read. A ring header made this
      // way holds position 0, which GetWritePos refuses.
      store->bytes.resize(needed, '\0');
    }
  } else {
    if (path.empty()) return Fail(error, ENOENT);
    const bool existed = bvsys::EntryExists(path);
    const bvsys::PathKind kind = bvsys::GetPathKind(path, false);
    if (existed && kind != bvsys::PathKind::kFile)
      return Fail(error, kind == bvsys::PathKind::kFolder ? EISDIR : EINVAL);
    const bool mayCreate = request.disposition != FileDisposition::OpenExisting;
    if (!existed && !mayCreate) return Fail(error, ENOENT);
    std::string writable;
    // Making or lengthening a file is writing to it.
    const bool writeAllowed = CheckPath(path, FileAccess::Write, writable);
    if ((!existed || request.write) && !writeAllowed) return Fail(error, EACCES);
    // A request for neither reading nor writing counts as a writer here and takes the exclusive
    // lock, although the object is still built with canWrite_ false.
    const bool writer = request.write || !request.read;
    bvsys::RawFile::Mode mode;
    mode.read = true;
    mode.write = writer;  // a writer keeps the ring header it reads back
    mode.create = mayCreate;
    int code = 0;
    if (!store->file.Open(path, mode, &code)) return Fail(error, code);
    // Backs out of a failed open: the store is let go first, then the file is removed if it was
    // not there before this call. A file that already existed stays.
    auto undo = [&](int why) {
      store.reset();
      if (!existed) bvsys::RemoveFile(path);
      return Fail(error, why);
    };
    if (writer && !store->file.LockExclusive(&code)) return undo(code);
    // Emptied only once the file is this handle's to write: another
    // writer's data are never lost to a refused open.
    if (request.disposition == FileDisposition::CreateAlways && writer && !request.keepExisting) {
      if (!store->file.SetLength(0, &code)) return undo(code);
    }
    const uint64_t length = store->Length();
    if (size == FileOpenRequest::kSizeFromFile) {
      size = ring ? (length > 8 ? uint32_t(length - 8) : 0x10000u) : uint32_t(length);
    }
    const uint64_t needed = uint64_t(size) + (ring ? 8 : 0);
    if (size != 0 && length < needed) {
      // The limit is checked just when the file must grow; a longer file that already exists still
      // opens.
      if (needed > limit) return undo(EFBIG);
      if (!writeAllowed) return undo(EACCES);
      // A reader's own handle was opened without writing, so the file is lengthened through its
      // path instead.
      const bool grown = writer ? store->file.SetLength(needed, &code) : bvsys::RawFile::GrowFile(path, needed, &code);
      if (!grown) return undo(code);
    }
  }

  auto* object = new BvFileObject(path, std::move(store), request.mode, request.read, request.write, size, limit);
  if (request.mode == FileMode::Stream) {
    ScopedLock hold(object->Lock());
    // A stream starts at its end: writes append, and reads find just what is added later unless
    // the position is moved first.
    object->SetPosition(0, 2);
    object->position_ = object->store_->Length();
  }
  const uint32_t handle = object->Register();
  if (handle == 0) {
    // Without a handle nobody could reach the object, so it is deleted here; its destructor also
    // stops a thread the constructor may have started.
    delete object;
    return Fail(error, ENOMEM);
  }
  return handle;
}

// ---- handle-level operations ------------------------------------------------------------

uint32_t FileReadWait(uint32_t handle, void* destination, uint32_t count, uint32_t timeoutMs) {
  // The object's lock is held through the sleeps below, so other locked calls on this handle wait
  // until the read ends or times out.
  Locked file(handle);
  if (!file || count == 0) return 0;
  auto* out = static_cast<unsigned char*>(destination);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto passed = [&] { return std::chrono::steady_clock::now() >= deadline; };
  uint32_t got = 0;
  switch (file->Mode()) {
    case FileMode::Stream:
      for (;;) {
        got += file->ReadRaw(out + got, count - got);
        // A timeout of 0 makes a single attempt and returns whatever it got.
        if (got >= count || timeoutMs == 0) break;
        SleepMs(1);
        if (passed()) break;
      }
      return got;
    case FileMode::Buffer: {
      uint32_t total, run;
      file->GetAvailable(total, run);
      // Waits for the first bytes alone; once some have come, the loop below keeps going while
      // data are at hand, even past the deadline.
      while (run == 0 && timeoutMs != 0 && !passed()) {
        SleepMs(1);
        file->GetAvailable(total, run);
      }
      int failures = 0;
      while (got < count && run != 0) {
        // Reads one unbroken run at a time. With size 100, read position 90, write position 20 and
        // count 25, the first pass takes 18 bytes up to the end and the second 7 from offset 8.
        const uint32_t want = std::min(count - got, run);
        const uint32_t n = file->ReadRaw(out + got, want);
        got += n;
        if (n < want) {
          // Three short reads in a row end the loop, so a file that announces data it cannot
          // deliver does not hold the caller forever.
          if (++failures == 3) break;
        } else {
          failures = 0;
        }
        file->GetAvailable(total, run);
        if (got < count && run == 0) {
          // Sleeps and looks again at least once, so even with timeout 0 a writer in the middle of
          // a message gets about a millisecond to add more.
          do {
            SleepMs(1);
            file->GetAvailable(total, run);
          } while (run == 0 && timeoutMs != 0 && !passed());
        }
      }
      return got;
    }
    case FileMode::Nvm:
      return 0;
  }
  return 0;
}

uint32_t FileWrite(uint32_t handle, const void* source, uint32_t count) {
  Locked file(handle);
  if (!file) return 0;
  const auto* in = static_cast<const unsigned char*>(source);
  switch (file->Mode()) {
    case FileMode::Stream:
      return file->WriteRaw(source, count);
    case FileMode::Buffer: {
      uint32_t put = 0, total, run;
      file->GetPosition(total, run);
      // Goes round the ring as often as needed, without waiting for readers. With size 100 and
      // position 90, 30 bytes go out as 18 and 12, leaving the position at 20; a source longer
      // than the ring overwrites its own beginning.
      while (put < count && total != 0 && run != 0) {
        const uint32_t n = file->WriteRaw(in + put, std::min(count - put, run));
        if (n == 0) break;
        put += n;
        file->GetPosition(total, run);
      }
      return put;
    }
    case FileMode::Nvm:
      return 0;
  }
  return 0;
}

uint32_t FileGetPos(uint32_t handle) {
  Locked file(handle);
  return file ? file->MacroPosition() : 0;
}

uint32_t FileGetSize(uint32_t handle) {
  Locked file(handle);
  return file ? file->GetSize() : 0;
}

void FileSetPos(uint32_t handle, uint32_t offset, uint8_t origin) {
  Locked file(handle);
  if (file) file->SetPosition(offset, origin);
}

void FileFlush(uint32_t handle) {
  Locked file(handle);
  if (file) file->Flush();
}

void FileStartMonitor(uint32_t handle, std::unique_ptr<FileMonitorPacket> packet) {
  // Not wrapped in Locked: StartMonitor takes the file lock itself, and just for reading the
  // position.
  BvFileObject* file = BvFileObject::FromHandle(handle);
  if (file) file->StartMonitor(&FileMonitorCallback, std::move(packet));
}

uint32_t FileNvmRead(uint32_t handle, uint32_t address, void* destination, uint32_t count) {
  Locked file(handle);
  return file ? file->NvmRead(address, destination, count) : 0;
}

uint32_t FileNvmWrite(uint32_t handle, uint32_t address, const void* source, uint32_t count) {
  Locked file(handle);
  return file ? file->NvmWrite(address, source, count) : 0;
}

void FileNvmFill(uint32_t handle, uint32_t address, uint8_t value, uint32_t count) {
  Locked file(handle);
  if (file) file->NvmFill(address, value, count);
}

// ---- the callback -----------------------------------------------------------------------

bool FileMonitorCallback(uint32_t handle, uint32_t code, FileMonitorPacket& packet, const std::atomic<bool>* stop) {
  static std::atomic<BvEventObject*> changed{nullptr};
  static std::atomic<BvEventObject*> closed{nullptr};
  BvEventObject* changedEvent = KeptEvent(changed, "File", "Changed");
  BvEventObject* closedEvent = KeptEvent(closed, "File", "Closed");
  BvCmpntMan* manager = packet.manager;
  if (!manager) return false;
  // The monitor thread takes the tree a little at a time, so that an
  // object going meanwhile (which may hold the tree) never waits on it.
  TimedLock& tree = manager->TreeLock();
  // A non-null stop means the monitor thread is calling. The destructor sets stop and then joins
  // that thread, so an endless wait here would deadlock if the destroying thread held the tree.
  // The 10 ms tries let the thread see stop and leave.
  if (stop) {
    for (;;) {
      if (stop->load(std::memory_order_acquire)) return false;
      if (tree.TryEnter(10)) break;
    }
  } else {
    tree.Lock();
  }
  bool ok = false;
  // Looked up afresh under the tree lock on each report, since the owner may have gone since the
  // last one. The false answer then ends the watch.
  if (BvCmpnt* owner = CmpntFromHandle(packet.ownerHandle)) {
    ok = true;
    BvEventDispatcher* dispatcher = DispatcherOf(manager);
    if (code == 1) {
      if (dispatcher) dispatcher->Post(0, owner, changedEvent, "");
    } else if (!packet.closedSent) {
      // Codes 0 and 2 both mean closed, and one object can report both: 2 when its watch ends, 0
      // from its destructor. The flag lets one Closed event through, and is set before Send so
      // that it already holds while the event runs.
      packet.closedSent = true;
      if (dispatcher) dispatcher->Send(0, owner, closedEvent, nullptr, "%h", {handle});
    }
  }
  tree.Unlock();
  return ok;
}

}  // namespace bvapi
