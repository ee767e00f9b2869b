// The running process and its host: ids, the program file, the user's home
// folder and the system's release.
#pragma once

#include <cstdint>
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
// The system's release text ("6.1.0-18-amd64"); empty when unknown.
std::string SystemRelease();

}  // namespace bvsys
