// A short look at the X display of its own, before SDL's video starts.
#pragma once
#include <SDL.h>

namespace platform::sdl {

// The first display's bounds and their usable part (without panels), as
// SDL's X11 driver gives them: the primary RandR output (else the first
// connected one), cut to _NET_WORKAREA.
struct DisplayGeometry {
  bool valid = false;
  SDL_Rect bounds{0, 0, 0, 0};
  SDL_Rect usable{0, 0, 0, 0};
};

// Connects to $DISPLAY, reads the geometry and lets go; false when the
// display cannot be reached.
bool ReadDisplayGeometry(DisplayGeometry& g);

}  // namespace platform::sdl
