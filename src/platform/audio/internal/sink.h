// Where an open wave-out device's samples go: the back ends of waveout.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/waveout.h"

namespace bvaudio {

// Called on the device's worker thread only.
class Sink {
 public:
  virtual ~Sink() = default;
  // Plays `bytes` of samples in the device's format; returns once they are
  // taken (for a real device: handed to its buffer, for the null device:
  // when their time has passed).
  virtual void Play(const uint8_t* samples, size_t bytes) = 0;
  // Forgets what is buffered and not yet heard.
  virtual void Drop() = 0;
  // Lets what is buffered end and gives the device up.
  virtual void End() = 0;
  // How many bytes the worker hands over at a time.
  virtual size_t ChunkBytes() const = 0;
};

std::unique_ptr<Sink> OpenNullSink(const WAVEFORMATEX& format);
// Null when the file cannot be made.
std::unique_ptr<Sink> OpenWavSink(const WAVEFORMATEX& format, const std::string& path);
// Null when the machine has no playback device that takes the format.
std::unique_ptr<Sink> OpenAlsaSink(const WAVEFORMATEX& format);

}  // namespace bvaudio
