// The running process and its host: ids, the program file, the user's home
// folder, the environment's paths, the system's release and the processor's
// clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace bvsys {

uint32_t ProcessId();
// The effective user id of the process.
uint32_t UserId();
// Full path of the running program file; empty when it cannot be read.
std::string ExecutablePath();
// The user's home folder: $HOME when it is an absolute path, else the
// password database; empty when neither gives one.
std::string HomeFolder();
// The environment variable `name`; empty when it is not set.
std::string EnvironmentText(const char* name);
// The environment variable `name` when it holds an absolute path; empty
// otherwise (unset, empty or relative).
std::string EnvironmentPath(const char* name);
// Sets the environment variable `name` to `value` unless it holds a text
// already. For the start-up, before other threads read the environment.
void SetEnvironmentDefault(const char* name, const std::string& value);
// The system's release text ("6.1.0-18-amd64"); empty when unknown.
std::string SystemRelease();

// Reads a whole file that the system makes up (/proc, /sys: they report no
// length), at most 1 MiB; false when it cannot be read.
bool ReadHostFile(const std::string& path, std::string& text);
using HostFileReader = std::function<bool(const std::string& path, std::string& text)>;
// The processor's clock in MHz: the "cpu MHz" of /proc/cpuinfo, else the
// highest frequency that sysfs gives for cpu0; 0 when neither answers. The
// files are read through `read` (tests give their own).
uint32_t ProcessorMhz(const HostFileReader& read = ReadHostFile);

// Makes every thread allocate from the process's one heap arena. A worker
// thread that builds a large project otherwise gets an arena of its own,
// which grows a page per system call and is given back when the worker ends,
// so each open paid for its heap again. Threads keep their own caches of
// small blocks either way. For the start-up, before other threads start.
void UseOneHeapArena();

// Blocks of kLargeBlockBytes and more are mapped from the system on their
// own and given back to it when freed, however large a block freed before
// was. By default the heap raises that bound to the largest mapped block
// freed so far (up to 32 MB), so once a project's opening has freed a large
// block, later large blocks of every kind (a document's text, the arrays of
// a rebuild) come from the heap and keep their pages after they go. For the
// start-up, before other threads start.
inline constexpr int kLargeBlockBytes = 128 * 1024;
void MapLargeBlocks();

}  // namespace bvsys
