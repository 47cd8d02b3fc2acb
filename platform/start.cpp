// Choosing and installing the real backends.
#include <cstdio>
#include <cstdlib>

#include "platform/backend.h"
#include "platform/brlapi/brlapi.h"
#include "platform/internal.h"
#include "platform/sdl/sdl.h"
#include "platform/term/term.h"

namespace platform {

bool StartRealPlatform() {
  // A variable set to the empty string counts as not set.
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  std::unique_ptr<WindowBackend> window;
  // SDL is asked only when a display variable is set; if it has no video, a usable terminal still
  // serves.
  if ((set("DISPLAY") || set("WAYLAND_DISPLAY")) && sdl::VideoAvailable())
    window = sdl::MakeWindowBackend();
  else if (term::Available())
    window = term::MakeWindowBackend();
  // Failing here, ahead of InstallBackends, leaves the installed backends as they were.
  if (!window) {
    std::fprintf(stderr,
                 "tirvan: no graphical display and standard input is not a terminal; "
                 "nothing to show the console on\n");
    return false;
  }
  internal::SetSimulatedExit(false);
  InstallBackends(MakeRealClock(), std::move(window), sdl::MakeAudioBackend(),
                  brlapi::MakeBrailleBackend());
  return true;
}

}  // namespace platform
