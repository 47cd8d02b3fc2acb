// Sound that a thread of its own makes and writes to a wave-out device as
// it comes (a system voice's engine). While such a producer has sound still
// to write, a device that plays in virtual time holds its clock at the end
// of what was written instead of filling the wait with silence: making the
// sound takes no time of its own, as on a real device that plays slower
// than the sound is made.
#pragma once
#include <cstdint>

namespace platform {

// A producer has sound to write (counted: every Begin has its End).
void BeginLiveSound();
void EndLiveSound();
// A producer wrote a buffer: wakes a clock that waits for it.
void LiveSoundWritten();

namespace internal {
// For the virtual clocks. Changes with every write and every end.
std::uint64_t LiveSoundGeneration();
bool LiveSoundBusy();
// Waits (real time, at most timeoutMs) until the generation is no longer
// seen; false when the time ran out.
bool WaitLiveSound(std::uint64_t seen, int timeoutMs);
}  // namespace internal

}  // namespace platform
