/*
 * Gives the window tests a way to act on the backend's window and to see the result. Made-up SDL
 * events go in through SDL_PushEvent, stamped with the id of the window that BackendWindow finds,
 * and pixels come back over Xlib. Calls that touch an SDL window run inside OnVideoThread. Events
 * are only queued here, so a test has to pump before it looks for their effect. Screenshots and
 * xdotool both need the X11 window handle and report false without one.
 */
#include "tests/platform_sdl/sdl_fixture.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

#include "platform/sdl/video.h"

namespace sdltest {

SDL_Window* BackendWindow() {
  SDL_Window* newest = nullptr;
  platform::sdl::OnVideoThread([&] {
    // SDL counts window ids up from 1, so the last id that still resolves is the newest window.
    // With 1 closed and 2 open the scan ends on 2; ids from 256 up are not tried.
    for (Uint32 id = 1; id < 256; ++id)
      if (SDL_Window* w = SDL_GetWindowFromID(id)) newest = w;
  });
  return newest;
}

namespace {
Uint32 WindowId() {
  SDL_Window* w = BackendWindow();
  // SDL gives no window the id 0, so without a window the event names none.
  Uint32 id = 0;
  if (w) platform::sdl::OnVideoThread([&] { id = SDL_GetWindowID(w); });
  return id;
}
}  // namespace

void PushKey(SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod, bool down) {
  SDL_Event e;
  SDL_zero(e);
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = WindowId();
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = scancode;
  e.key.keysym.mod = mod;
  // SDL_PushEvent returns 0 when a filter drops the event and a negative number on error.
  // ASSERT_EQ leaves only this function, so the calling test carries on after a failure.
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void PushText(const char* utf8) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_TEXTINPUT;
  e.text.windowID = WindowId();
  // The buffer was zeroed and its last byte is left alone, so the text stays terminated; longer
  // text is cut.
  std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void PushPress(SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod, const char* text) {
  // The text goes between press and release, the order in which the tests expect WM_CHAR.
  PushKey(sym, scancode, mod, true);
  if (text) PushText(text);
  PushKey(sym, scancode, mod, false);
}

void PushWindowEvent(Uint8 event) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = WindowId();
  e.window.event = event;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void PushButton(Uint8 button, bool down) {
  SDL_Event e;
  SDL_zero(e);
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = WindowId();
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = 10;
  e.button.y = 10;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void PushWheel(int y) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = WindowId();
  e.wheel.y = y;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

namespace {
bool WindowInfo(SDL_Window* window, SDL_SysWMinfo& info) {
  if (!window) return false;
  bool ok = false;
  platform::sdl::OnVideoThread([&] {
    // SDL reads this version to know the struct's layout and refuses the call when it is unset.
    SDL_VERSION(&info.version);
    ok = SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
  });
  return ok;
}
}  // namespace

bool XdoTool(SDL_Window* window, const std::string& arguments) {
  SDL_SysWMinfo info;
  if (!WindowInfo(window, info)) return false;
  std::string args = arguments;
  const std::string id = std::to_string(static_cast<unsigned long>(info.info.x11.window));
  // The id is all digits, so a replacement can't bring in a new %w and the loop ends.
  for (std::size_t at = args.find("%w"); at != std::string::npos; at = args.find("%w"))
    args.replace(at, 2, id);
  return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

namespace {
int ShiftOf(unsigned long mask) {
  // Counts the zero bits below the mask: 0xFF0000 gives 16. The test for zero keeps an empty mask
  // from looping forever.
  int s = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++s;
  return s;
}
}  // namespace

bool Screenshot::Take(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!WindowInfo(window, info)) return false;
  // A connection of our own, as a screenshot tool would use.
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  XWindowAttributes attrs;
  bool ok = XGetWindowAttributes(dpy, info.info.x11.window, &attrs) != 0;
  XImage* image =
      ok ? XGetImage(dpy, info.info.x11.window, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap)
         : nullptr;
  if (image) {
    width = attrs.width;
    height = attrs.height;
    pixels_.assign(static_cast<std::size_t>(width) * height, 0);
    const int rs = ShiftOf(image->red_mask), gs = ShiftOf(image->green_mask),
              bs = ShiftOf(image->blue_mask);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        // With a red mask of 0xFF0000 the pixel 0x442222 gives red 0x44, which is 68. This counts
        // on 8 bits per channel.
        pixels_[static_cast<std::size_t>(y) * width + x] =
            platform::Rgb(static_cast<int>((p & image->red_mask) >> rs),
                          static_cast<int>((p & image->green_mask) >> gs),
                          static_cast<int>((p & image->blue_mask) >> bs));
      }
    XDestroyImage(image);
  }
  XCloseDisplay(dpy);
  return image != nullptr;
}

platform::COLORREF Screenshot::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFF;
  return pixels_[static_cast<std::size_t>(y) * width + x];
}

int CountColour(const Screenshot& shot, const platform::Rect& r, platform::COLORREF c) {
  int n = 0;
  // Right and bottom are exclusive: an 8 × 16 cell has 128 pixels to count.
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (shot.At(x, y) == c) ++n;
  return n;
}

int CountNear(const Screenshot& shot, const platform::Rect& r, platform::COLORREF c) {
  using platform::BlueOf, platform::GreenOf, platform::RedOf;
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      const platform::COLORREF p = shot.At(x, y);
      // Smoothed glyph edges rarely hit the exact colour. Against 255 a channel of 191 still
      // counts, 190 does not.
      if (std::abs(RedOf(p) - RedOf(c)) <= 64 && std::abs(GreenOf(p) - GreenOf(c)) <= 64 &&
          std::abs(BlueOf(p) - BlueOf(c)) <= 64)
        ++n;
    }
  return n;
}

}  // namespace sdltest

// Leaks inside system libraries (fontconfig's configuration parser, the
// D-Bus connection SDL opens) are theirs, not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
