// Backends for programs without a screen (the fala tool): a window that
// shows nothing, no Braille display, and a sound device that writes what
// would have been heard into a WAV file.
#pragma once
#include <memory>
#include <string>

#include "platform/backend.h"

namespace platform::headless {

// A window that exists for the console but shows nothing.
std::unique_ptr<WindowBackend> MakeWindowBackend();
std::unique_ptr<BrailleBackend> MakeBrailleBackend();

// A sound device that plays in virtual time into memory, and the clock that
// runs that time: sleeps and waits pass at once, gaps between sounds are
// kept as silence. Install both together.
struct Capture {
  std::unique_ptr<ClockBackend> clock;
  std::unique_ptr<AudioBackend> audio;
};
Capture MakeCapture();
// Writes what the capture device heard as a WAV file in the format of the
// first sound (8-bit mono 11025 Hz when nothing was heard); false on error.
bool WriteCapturedWav(const std::string& path);

}  // namespace platform::headless
