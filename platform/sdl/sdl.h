// The SDL2 backends: window, drawing and input; sound output.
#pragma once
#include <memory>

#include "platform/backend.h"

namespace platform::sdl {

bool VideoAvailable();  // a graphical display can be opened
std::unique_ptr<WindowBackend> MakeWindowBackend();
// Sound through SDL's audio drivers; without a usable device it plays
// silently in real time, so that every wait still ends.
std::unique_ptr<AudioBackend> MakeAudioBackend();

}  // namespace platform::sdl
