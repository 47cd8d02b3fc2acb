// The null backends: a window that exists for the console but shows
// nothing, no sound device, no Braille display. Chosen by name (null) or
// by a program that has no screen.
#pragma once
#include <memory>

#include "platform/backend.h"

namespace platform::null {

std::unique_ptr<WindowBackend> MakeWindowBackend();
// No sound device: sound plays silently in real time, so every wait for it
// still ends; the looping sound and the beep do nothing.
std::unique_ptr<AudioBackend> MakeAudioBackend();
std::unique_ptr<BrailleBackend> MakeBrailleBackend();

}  // namespace platform::null
