// Change notification on one folder (its own entries, not its subfolders)
// through inotify: a wait answers when an entry of the folder was written,
// resized, created, removed or renamed. A watch that cannot be made (a file
// system inotify cannot watch, no watches left) reports it at Open, and
// its owner falls back to polling.
#pragma once

#include <cstdint>
#include <string>

namespace bvsys {

class FileWatch {
 public:
  enum class Wait { Changed, TimedOut, Woken, Failed };

  FileWatch();
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Starts watching the folder (UTF-8 path); false, with nothing watched,
  // when the platform refuses.
  bool Open(const std::string& folder);
  bool IsOpen() const { return inotify_ >= 0; }
  void Close();
  // Waits at most `timeoutMs` for a change (every notice that came is taken
  // in one go) or for Wake from another thread.
  Wait WaitFor(uint32_t timeoutMs);
  // Makes a wait in progress (or the next one) answer Woken. Safe from any
  // thread while the watch lives.
  void Wake();

 private:
  int inotify_ = -1;
  int wake_ = -1;  // an eventfd, made with the watch object
};

}  // namespace bvsys
