// The platform backends of the fala tool: no window, and either the sound
// card or a WAV file that receives what would have been heard.
#pragma once
#include <memory>
#include <string>

#include "platform/backend.h"

namespace fala {

// A window that exists for the console but shows nothing.
std::unique_ptr<platform::WindowBackend> MakeHeadlessWindow();
std::unique_ptr<platform::BrailleBackend> MakeNoBraille();

// A sound device that plays in virtual time into memory, and the clock that
// runs that time: sleeps and waits pass at once, gaps between sounds are
// kept as silence. Install both together.
struct Capture {
  std::unique_ptr<platform::ClockBackend> clock;
  std::unique_ptr<platform::AudioBackend> audio;
};
Capture MakeCapture();
// Writes what the capture device heard as a WAV file in the format of the
// first sound (8-bit mono 11025 Hz when nothing was heard); false on error.
bool WriteCapturedWav(const std::string& path);

}  // namespace fala
