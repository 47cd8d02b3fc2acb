// The system's SAPI 4 style engine over libespeak-ng: the engine modes are
// the espeak-ng voices (Brazilian Portuguese first, the other Portuguese
// voices, then every other in espeak-ng's own order); an engine
// synthesizes on a thread of its own and plays through the wave-out
// functions of platform/audio.h, 16-bit mono at espeak-ng's rate. Speed is
// espeak-ng's words per minute (clamped to its 80..450); pitch in hertz is
// espeak-ng's pitch = hertz / 2 clamped to 0..100, so 100 Hz is its own 50.
#pragma once
#include <memory>

#include "platform/voices.h"

namespace platform::espeak {

std::unique_ptr<Sapi4Backend> MakeSapi4Backend();

}  // namespace platform::espeak
