// The SDL2 backends: window, drawing and input; sound output.
#pragma once
#include <memory>

#include "platform/backend.h"

namespace platform::sdl {

bool VideoAvailable();  // a graphical display can be opened (SDL's video starts now)
// The same, quicker on X: a connection of its own tells, and the next
// window starts SDL's video in the background once the first sound plays
// (platform/firstsound.h). Answers as the display does until then.
bool DisplayReachable();
std::unique_ptr<WindowBackend> MakeWindowBackend();
// Sound through SDL's audio drivers; without a usable device it plays
// silently in real time, so that every wait still ends.
// A device that has played everything it was given closes after two
// seconds of silence and opens again for the next sound.
std::unique_ptr<AudioBackend> MakeAudioBackend();

namespace testing {
// How long a quiet device stays open, from now on.
void SetDeviceLinger(int ms);
}  // namespace testing

}  // namespace platform::sdl
