// The null backends: a window that exists for the console but shows
// nothing, no sound device, no Braille display, system voices that say
// nothing. Chosen by name (null) or by a program that has no screen.
#pragma once
#include <memory>

#include "platform/backend.h"
#include "platform/voices.h"

namespace platform::null {

std::unique_ptr<WindowBackend> MakeWindowBackend();
// No sound device: sound plays silently in real time, so every wait for it
// still ends; the looping sound and the beep do nothing.
std::unique_ptr<AudioBackend> MakeAudioBackend();
std::unique_ptr<BrailleBackend> MakeBrailleBackend();
// One engine mode and one voice, both named "null": every text is taken and
// done with at once, without a sound.
std::unique_ptr<Sapi4Backend> MakeSapi4Backend();
std::unique_ptr<Sapi5Backend> MakeSapi5Backend();

}  // namespace platform::null
