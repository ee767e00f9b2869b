// The file objects behind the File calls: one open file per handle, used as
// a plain byte stream, as a circular buffer that one writer fills and any
// number of readers drain (also across processes), or as a fixed-size image
// of non-volatile memory.
//
// Ring file: an 8-byte header (the writer's stamp, then the offset of the
// writer's next byte, both little-endian u32) and Size data bytes at file
// offsets 8 to Size + 7; an offset that reaches Size + 8 wraps to 8. The
// ring size is never stored: an opener takes Size = length - 8. A writer
// restarts the ring at offset 8 under a new stamp; a reader that sees a new
// stamp skips what was written before it. NVM image: Size bytes, address i at
// offset i. Stream: the bytes as written.
//
// Every operation holds the object's lock for its whole length, waits
// included. The file is written without a buffer of the program's own:
// what a call wrote is in the system's hands when it returns, so a crash of
// the program loses nothing, and readers in other processes see it at once.
//
// One writer per file: a handle that can write holds the file's advisory
// lock (flock), so a second writer is refused at open, in this process and
// in any other that keeps the same rule; readers take no lock.
//
// A handle that cannot write (and is no NVM image) has a monitor thread.
// Armed by the open call, it watches the file (inotify on its folder, else
// polling every 25 ms; a ring reader always polls its header) and reports
// "changed" each time the file's time or size or the ring's write offset is
// seen to move, and "ended" when the watch ends. The object's end stops the
// thread cooperatively and waits for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/lock/timedlock.h"
#include "components/handles/handles.h"
#include "platform/sys/filewatch.h"
#include "platform/sys/folders.h"

class BvCmpntMan;

namespace bvapi {

enum class FileMode : uint32_t { Buffer = 0, Stream = 1, Nvm = 2 };

// How an open treats the file on disk.
enum class FileDisposition {
  OpenExisting,  // the file must exist
  OpenAlways,    // an empty file is made when it is missing
  CreateAlways,  // made, or emptied when it exists
};

// What the monitor tells the component that opened a file: 1 the file
// changed, 2 the watch ended, 0 the object goes.
struct FileMonitorPacket {
  uint32_t ownerHandle = 0;
  BvCmpntMan* manager = nullptr;
  bool closedSent = false;
};

struct FileOpenRequest {
  std::wstring name;   // as the macro gave it: the package resource's name
  std::string path;    // the allowed platform path (AllowedPath)
  bool read = false;
  bool write = false;
  FileDisposition disposition = FileDisposition::OpenExisting;
  FileMode mode = FileMode::Stream;
  uint32_t size = kSizeFromFile;
  // Only a ring reader made by a create call: an existing file is kept (never
  // emptied), and lengthened to the ring when it is shorter.
  bool keepExisting = false;

  static constexpr uint32_t kSizeFromFile = 0xFFFFFFFFu;
};

class BvFileObject final : public BvHandleObject {
 public:
  using Callback = bool (*)(uint32_t handle, uint32_t code, FileMonitorPacket& packet,
                            const std::atomic<bool>* stop);

  ~BvFileObject() override;
  // Held while a monitor callback runs.
  bool IsHeld() override { return inCallback_.load(std::memory_order_acquire); }

  // The file object a handle names; null for 0, an unregistered handle or
  // another kind of object.
  static BvFileObject* FromHandle(uint32_t handle);

  FileMode Mode() const { return mode_; }
  bool CanRead() const { return canRead_; }
  bool CanWrite() const { return canWrite_; }
  uint32_t Size() const { return size_; }
  const std::string& Path() const { return path_; }
  TimedLock& Lock() { return lock_; }
  bool MonitorArmed() const { return monitorArmed_.load(std::memory_order_acquire); }
  bool HasMonitor() const { return thread_.joinable(); }

  // ---- primitives: the caller holds Lock ----------------------------------------------
  // Ring writer: its write offset; ring reader: the header's as read now
  // (the last valid one seen when it holds none); stream and NVM: the position.
  uint32_t GetWritePos();
  uint32_t GetReadPos();
  // Ring and NVM: Size; stream: the file's length now.
  uint32_t GetSize();
  // Ring: the bytes a reader can take, in all and in one run.
  void GetAvailable(uint32_t& total, uint32_t& contiguous);
  // Ring writer: the room it has (Size) and the run to the end of the data
  // area; stream and NVM: the position, twice.
  void GetPosition(uint32_t& total, uint32_t& contiguous);
  // The position a macro sees: the offset in the data area for a ring
  // (reader: its read offset, writer: its write offset), the file position
  // otherwise.
  uint32_t MacroPosition();
  uint32_t ReadRaw(void* destination, uint32_t count);
  uint32_t WriteRaw(const void* source, uint32_t count);
  void SetPosition(uint32_t offset, uint8_t origin);
  uint32_t NvmRead(uint32_t address, void* destination, uint32_t count);
  uint32_t NvmWrite(uint32_t address, const void* source, uint32_t count);
  void NvmFill(uint32_t address, uint8_t value, uint32_t count);
  // Makes what was written durable (the system's buffers to the disk).
  void Flush();

  // Arms the monitor once; refused (the packet dropped) for a handle that
  // can write, has no monitor or is armed already.
  void StartMonitor(Callback callback, std::unique_ptr<FileMonitorPacket> packet);

  // The process-wide seed that every new object advances.
  static uint32_t StampSeed();

  struct Store;

 private:
  friend uint32_t OpenFileObject(const FileOpenRequest& request, int* error);
  BvFileObject(std::string path, std::unique_ptr<Store> store, FileMode mode, bool canRead, bool canWrite,
               uint32_t size, uint64_t growthLimit);
  void WriteHeader();
  // How many of `count` bytes a write at `offset` may put: a file grows
  // only up to the growth limit.
  uint32_t Room(uint64_t offset, uint32_t count) const;
  void MonitorThread();
  // Ends when the watch ends or the object goes.
  void WatchLoop();
  bool Report(uint32_t code);
  bool Stopping() const { return stop_.load(std::memory_order_acquire); }

  TimedLock lock_;
  std::unique_ptr<Store> store_;
  std::string path_;
  bool canRead_;
  bool canWrite_;
  uint32_t lastStamp_ = 0xFFFFFFFFu;
  uint32_t lastWritePos_ = 0xFFFFFFFFu;
  uint32_t stamp_ = 0;
  uint32_t writePos_ = 0;
  uint32_t readPos_ = 0;
  uint32_t size_;
  FileMode mode_;
  uint64_t position_ = 0;  // stream and NVM
  uint64_t growthLimit_;

  // The monitor.
  std::mutex monitorMutex_;
  std::condition_variable armed_;
  std::atomic<bool> monitorArmed_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> inCallback_{false};
  Callback callback_ = nullptr;
  std::unique_ptr<FileMonitorPacket> packet_;
  // The write offset and the file's status when the monitor was armed.
  uint32_t armedPos_ = 0;
  bvsys::FileStamp armedStamp_;
  bool armedStamped_ = false;
  bvsys::FileWatch watch_;
  std::thread thread_;
};

// Opens the file and registers its object: the handle, 0 on failure with
// `error` (when given) set to the platform's error. A package resource of
// the name (read only) is read from a private copy in memory; nothing of a
// failed open stays behind (a file the open made is removed again).
uint32_t OpenFileObject(const FileOpenRequest& request, int* error = nullptr);

// Handle-level operations: a handle that names no file object does
// nothing and gives 0. Each holds the object's lock.
uint32_t FileReadWait(uint32_t handle, void* destination, uint32_t count, uint32_t timeoutMs);
uint32_t FileWrite(uint32_t handle, const void* source, uint32_t count);
uint32_t FileGetPos(uint32_t handle);
uint32_t FileGetSize(uint32_t handle);
void FileSetPos(uint32_t handle, uint32_t offset, uint8_t origin);
void FileFlush(uint32_t handle);
void FileStartMonitor(uint32_t handle, std::unique_ptr<FileMonitorPacket> packet);
uint32_t FileNvmRead(uint32_t handle, uint32_t address, void* destination, uint32_t count);
uint32_t FileNvmWrite(uint32_t handle, uint32_t address, const void* source, uint32_t count);
void FileNvmFill(uint32_t handle, uint32_t address, uint8_t value, uint32_t count);

// The monitor's callback: "File"/"Changed" posted to the owner (code 1),
// "File"/"Closed" with the file's handle sent once (codes 2 and 0); false
// when the owner is gone.
bool FileMonitorCallback(uint32_t handle, uint32_t code, FileMonitorPacket& packet, const std::atomic<bool>* stop);

}  // namespace bvapi
