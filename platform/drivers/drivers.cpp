// Choosing and installing the real backends.
#include "platform/drivers/drivers.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/brlapi/brlapi.h"
#include "platform/espeak/espeak.h"
#include "platform/internal.h"
#include "platform/modules.h"
#include "platform/null/null.h"
#include "platform/speechd/speechd.h"
#include "platform/term/term.h"
#ifdef __EMSCRIPTEN__
#include "platform/web/web.h"
#endif

namespace platform {
namespace {

// For drivers with no test of their own. In a table searched from the top, an automatic driver
// listed with this ends the search, so the ones after it are reached only by name.
bool Always() {
  return true;
}

// A variable that is set but empty counts as no display. SDL itself is asked last, and only once
// one of the two variables names a display.
bool GraphicalDisplay() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  return (set("DISPLAY") || set("WAYLAND_DISPLAY")) && SdlVideoAvailable();
}

template <typename Backend>
std::string Names(const std::vector<Driver<Backend>>& drivers) {
  std::string names;
  for (const auto& d : drivers) names += (names.empty() ? "" : ", ") + std::string(d.name);
  return names;
}

// A named driver is final: if it is unknown or unavailable the result is nullptr, with no fall
// back to another one. Naming also overrides automatic = false, which is how the window's null
// driver is reached. Without a name, table order decides.
template <typename Backend>
std::unique_ptr<Backend> Choose(const std::vector<Driver<Backend>>& drivers, const char* variable,
                                const char* service, const char* noneMessage) {
  const char* named = std::getenv(variable);
  // An empty variable counts as unset, so TIRVAN_AUDIO= gives the automatic choice.
  if (named && *named) {
    for (const auto& d : drivers) {
      // The comparison is exact, case included: "SDL" does not match "sdl" and ends in the message
      // that lists the valid names.
      if (std::string(d.name) != named) continue;
      if (!d.available()) {
        std::fprintf(stderr, "tirvan: %s=%s: that %s driver cannot run here\n", variable, named,
                     service);
        return nullptr;
      }
      return d.make();
    }
    std::fprintf(stderr, "tirvan: %s=%s: no such %s driver (%s)\n", variable, named, service,
                 Names(drivers).c_str());
    return nullptr;
  }
  // The flag is tested before available(), so a driver kept for naming is not probed here, and
  // probing stops at the first fit.
  for (const auto& d : drivers)
    if (d.automatic && d.available()) return d.make();
  std::fprintf(stderr, "tirvan: %s\n", noneMessage);
  return nullptr;
}

}  // namespace

// The order of the entries is the order of preference. With neither a display nor a terminal the
// automatic search finds nothing and startup fails with a message, because null is marked false
// and does not step in.
const std::vector<Driver<WindowBackend>>& WindowDrivers() {
  static const std::vector<Driver<WindowBackend>> drivers{
#ifdef __EMSCRIPTEN__
      {"web", web::Available, web::MakeWindowBackend},
#endif
      {"sdl", GraphicalDisplay, MakeSdlWindow},
      {"term", term::Available, term::MakeWindowBackend},
      {"null", Always, null::MakeWindowBackend, false},
  };
  return drivers;
}

// Here null may be chosen unasked, so a system where SDL offers no audio still gets a backend and
// startup goes on in silence.
const std::vector<Driver<AudioBackend>>& AudioDrivers() {
  static const std::vector<Driver<AudioBackend>> drivers{
#ifdef __EMSCRIPTEN__
      {"web", web::Available, web::MakeAudioBackend},
#endif
      {"sdl", SdlAudioAvailable, MakeSdlAudio},
      {"null", Always, null::MakeAudioBackend},
  };
  return drivers;
}

const std::vector<Driver<BrailleBackend>>& BrailleDrivers() {
  static const std::vector<Driver<BrailleBackend>> drivers{
#ifdef __EMSCRIPTEN__
      // A page has no Braille driver: the screen reader brailles its
      // live region.
      {"null", Always, null::MakeBrailleBackend},
#endif
      {"brlapi", Always, brlapi::MakeBrailleBackend},
      {"null", Always, null::MakeBrailleBackend},
  };
  return drivers;
}

// espeak passes without a test; whether the library can start shows only later, when CreateEnum is
// called.
const std::vector<Driver<Sapi4Backend>>& Sapi4Drivers() {
  static const std::vector<Driver<Sapi4Backend>> drivers{
      {"espeak", Always, espeak::MakeSapi4Backend},
      {"null", Always, null::MakeSapi4Backend, false},
  };
  return drivers;
}

const std::vector<Driver<Sapi5Backend>>& Sapi5Drivers() {
  static const std::vector<Driver<Sapi5Backend>> drivers{
      {"speechd", Always, speechd::MakeSapi5Backend},
      {"null", Always, null::MakeSapi5Backend, false},
  };
  return drivers;
}

std::unique_ptr<WindowBackend> ChooseWindow() {
  return Choose(WindowDrivers(), "TIRVAN_WINDOW", "window",
                "no graphical display and standard input is not a terminal; "
                "nothing to show the console on");
}
std::unique_ptr<AudioBackend> ChooseAudio() {
  return Choose(AudioDrivers(), "TIRVAN_AUDIO", "audio", "no audio driver");
}
std::unique_ptr<BrailleBackend> ChooseBraille() {
  return Choose(BrailleDrivers(), "TIRVAN_BRAILLE", "Braille", "no Braille driver");
}

std::unique_ptr<Sapi4Backend> ChooseSapi4() {
  return Choose(Sapi4Drivers(), "TIRVAN_SAPI4", "SAPI 4 voice", "no SAPI 4 voice driver");
}
std::unique_ptr<Sapi5Backend> ChooseSapi5() {
  return Choose(Sapi5Drivers(), "TIRVAN_SAPI5", "SAPI 5 voice", "no SAPI 5 voice driver");
}

bool InstallSystemVoices() {
  std::unique_ptr<Sapi4Backend> sapi4 = ChooseSapi4();
  std::unique_ptr<Sapi5Backend> sapi5 = ChooseSapi5();
  // Both choices are made before this test, so each failing one has printed its own line, and
  // nothing is installed unless both exist.
  if (!sapi4 || !sapi5) return false;
  InstallVoiceBackends(std::move(sapi4), std::move(sapi5));
  return true;
}

// Each step that can fail comes before InstallBackends, so a false return leaves the window,
// audio, Braille and clock backends uninstalled. The voices go last among those steps because
// InstallSystemVoices installs them at once.
bool StartRealPlatform() {
  // Sound first: the SDL window connects in the background once the first
  // sound plays (platform/firstsound.h).
  std::unique_ptr<AudioBackend> audio = ChooseAudio();
  if (!audio) return false;
  std::unique_ptr<WindowBackend> window = ChooseWindow();
  if (!window) return false;
  std::unique_ptr<BrailleBackend> braille = ChooseBraille();
  if (!braille) return false;
  if (!InstallSystemVoices()) return false;
  internal::SetSimulatedExit(false);
#ifdef __EMSCRIPTEN__
  std::unique_ptr<ClockBackend> clock = web::MakeClock();
#else
  std::unique_ptr<ClockBackend> clock = MakeRealClock();
#endif
  InstallBackends(std::move(clock), std::move(window), std::move(audio), std::move(braille));
  return true;
}

}  // namespace platform
