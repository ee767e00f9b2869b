// The program's player of sound files: one wave at a time, played on the
// default wave-out device while the caller goes on.
#pragma once

#include <string_view>

namespace bvsnd {

// Starts playing the bytes of a PCM wave file (8, 16 or 32 bits, one or two
// channels) and returns at once. False, with nothing started, for bytes that
// are no such wave, a wave without samples, a device that does not open, and
// while an earlier wave is still playing (it is not stopped).
bool PlayWave(std::string_view bytes);
// True while a wave started by PlayWave is still playing.
bool WavePlaying();

}  // namespace bvsnd
