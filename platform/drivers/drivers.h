// The backends a real program can run on, one table per service, and how
// one is chosen: the driver an environment variable names, else the first
// of its table that is available and may be chosen unasked.
//
//   TIRVAN_WINDOW   sdl (a graphical display), term (the text terminal),
//                   null (shows nothing, takes no keys; only when named)
//   TIRVAN_AUDIO    sdl (SDL's sound drivers; silent in real time without
//                   a sound device), null (no sound)
//   TIRVAN_BRAILLE  brlapi (a display through brltty), null (none)
//
// Built for the web, the page (platform/web) comes first for the window and
// the sound, and no Braille driver is tried.
//   TIRVAN_SAPI4    espeak (libespeak-ng), null (a voice that says nothing;
//                   only when named)
//   TIRVAN_SAPI5    speechd (Speech Dispatcher), null (a voice that says
//                   nothing; only when named)
#pragma once
#include <memory>
#include <vector>

#include "platform/backend.h"
#include "platform/voices.h"

namespace platform {

template <typename Backend>
struct Driver {
  const char* name;
  bool (*available)();
  std::unique_ptr<Backend> (*make)();
  bool automatic = true;  // chosen without being named
};

const std::vector<Driver<WindowBackend>>& WindowDrivers();
const std::vector<Driver<AudioBackend>>& AudioDrivers();
const std::vector<Driver<BrailleBackend>>& BrailleDrivers();
const std::vector<Driver<Sapi4Backend>>& Sapi4Drivers();
const std::vector<Driver<Sapi5Backend>>& Sapi5Drivers();

// The chosen backend, or nullptr with a line on standard error: the named
// driver is unknown or cannot run here, or none can.
std::unique_ptr<WindowBackend> ChooseWindow();
std::unique_ptr<AudioBackend> ChooseAudio();
std::unique_ptr<BrailleBackend> ChooseBraille();
std::unique_ptr<Sapi4Backend> ChooseSapi4();
std::unique_ptr<Sapi5Backend> ChooseSapi5();

// Installs the chosen system voices (platform/voices.h); false, with the
// line on standard error, when one cannot be chosen. StartRealPlatform
// does this too.
bool InstallSystemVoices();

}  // namespace platform
