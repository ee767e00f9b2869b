/*
 * Waits with one poll on two descriptors: an inotify instance that Open makes afresh and Close
 * drops, and an eventfd that lives as long as the object. Wake writes to the eventfd, and WaitFor
 * turns whichever descriptor is ready into its answer. A wake sent between waits stays counted
 * there, even across Open and Close.
 */
#include "platform/sys/filewatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace bvsys {

FileWatch::FileWatch() { wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

FileWatch::~FileWatch() {
  Close();
  if (wake_ >= 0) ::close(wake_);
}

bool FileWatch::Open(const std::string& folder) {
  Close();
  const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return false;
  const uint32_t mask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                        IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  if (inotify_add_watch(fd, folder.c_str(), mask) < 0) {
    ::close(fd);
    return false;
  }
  inotify_ = fd;
  return true;
}

void FileWatch::Close() {
  if (inotify_ >= 0) ::close(inotify_);
  inotify_ = -1;
}

FileWatch::Wait FileWatch::WaitFor(uint32_t timeoutMs) {
  // poll skips a negative descriptor, so with no folder open the wait still ends by Wake or the
  // timeout.
  pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
  const int n = ::poll(fds, 2, timeoutMs > 0x7FFFFFFFu ? -1 : int(timeoutMs));
  if (n < 0) return errno == EINTR ? Wait::TimedOut : Wait::Failed;
  if (n == 0) return Wait::TimedOut;
  // The read sets the count back to zero, so several wakes give one Woken. Folder notices stay
  // queued for the next wait.
  if (fds[1].revents & POLLIN) {
    uint64_t count;
    [[maybe_unused]] ssize_t got = ::read(wake_, &count, sizeof count);
    return Wait::Woken;
  }
  if (inotify_ < 0 || (fds[0].revents & (POLLERR | POLLNVAL))) return Wait::Failed;
  // Take every notice that came: one wait answers them all.
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(inotify_, buffer, sizeof buffer);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  return Wait::Changed;
}

void FileWatch::Wake() {
  if (wake_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t put = ::write(wake_, &one, sizeof one);
}

}  // namespace bvsys
