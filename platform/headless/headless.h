// The capture device of programs without a screen (fala --wav): a sound
// device that writes what would have been heard into a WAV file, and the
// virtual clock it plays in.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/backend.h"

namespace platform::headless {

// The most sound data one WAV file can hold: its 32-bit RIFF size is the
// data size plus 36.
constexpr std::uint64_t kWavDataLimit = 0xFFFFFFFFull - 36;

// Where the capture device's sound goes: streamed into a WAV file, or (no
// path) dropped. At most limitBytes of sound data are written to a file.
struct CaptureTarget {
  std::string wavPath;
  std::uint64_t limitBytes = kWavDataLimit;
};

// A sound device that plays in virtual time, and the clock that runs that
// time: sleeps and waits pass at once, gaps between sounds are kept as
// silence. Install both together. The file is in the format of the first
// sound (8-bit mono 11025 Hz when nothing was heard); memory stays flat
// whatever the length. Both are null when the file cannot be created.
struct Capture {
  std::unique_ptr<ClockBackend> clock;
  std::unique_ptr<AudioBackend> audio;
};
Capture MakeCapture(const CaptureTarget& target = {});
// The limit was reached: the rest of the sound is dropped.
bool CaptureFull();
enum class CaptureEnd { Done, TooLong, WriteFailed };
// Writes the WAV header with the final sizes and closes the file.
CaptureEnd FinishCapture();

}  // namespace platform::headless
