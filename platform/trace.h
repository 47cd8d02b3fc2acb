// Start-up instrument: with TIRVAN_TRACE_AUDIO=1 in the environment, the
// first samples above silence that reach a sound device print one line on
// standard error:
//   tirvan: first sound monotonic_ms=123456.789 since_start_ms=15
// monotonic_ms is CLOCK_MONOTONIC (comparable with a parent's clock);
// since_start_ms counts from the process start the kernel recorded, to
// its 10 ms ticks. Costs one flag test per device buffer otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// A device takes size bytes of bitsPerSample PCM (8: unsigned, 16: signed
// little-endian). Any thread.
void TraceSoundToDevice(const std::uint8_t* samples, std::size_t size, int bitsPerSample);

namespace testing {
// Reads TIRVAN_TRACE_AUDIO again and arms the line once more.
void ResetSoundTrace();
}  // namespace testing

}  // namespace platform
