// The X display's geometry through Xlib and RandR, kept apart from the
// window code: Xlib's headers define Font, Window, None and other short
// names as types and macros.
#include "platform/sdl/display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform::sdl {
namespace {

bool PrimaryOutputBounds(Display* d, Window root, SDL_Rect& bounds) {
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(d, &event, &error) || !XRRQueryVersion(d, &major, &minor) ||
      (major == 1 && minor < 3) || major < 1)
    return false;
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
  if (!res) return false;
  const RROutput primary = XRRGetOutputPrimary(d, root);
  bool found = false;
  for (int pass = 0; pass < 2 && !found; ++pass) {
    for (int i = 0; i < res->noutput && !found; ++i) {
      if (pass == 0 && res->outputs[i] != primary) continue;
      XRROutputInfo* out = XRRGetOutputInfo(d, res, res->outputs[i]);
      if (!out) continue;
      if (out->connection != RR_Disconnected && out->crtc != 0) {
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, res, out->crtc)) {
          bounds = SDL_Rect{crtc->x, crtc->y, static_cast<int>(crtc->width),
                            static_cast<int>(crtc->height)};
          found = true;
          XRRFreeCrtcInfo(crtc);
        }
      }
      XRRFreeOutputInfo(out);
    }
  }
  XRRFreeScreenResources(res);
  return found;
}

}  // namespace

// A request the server refuses (a RandR output gone meanwhile) leaves the
// answer as it was; Xlib's own handler would end the program.
static int IgnoreError(Display*, XErrorEvent*) {
  return 0;
}

bool ReadDisplayGeometry(DisplayGeometry& g) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XErrorHandler previous = XSetErrorHandler(&IgnoreError);
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  SDL_Rect bounds{0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
  PrimaryOutputBounds(d, root, bounds);
  SDL_Rect usable = bounds;
  const Atom workArea = XInternAtom(d, "_NET_WORKAREA", True);
  if (workArea != None) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, root, workArea, 0, 4, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && items >= 4) {
      const long* v = reinterpret_cast<const long*>(data);
      const SDL_Rect area{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                          static_cast<int>(v[3])};
      if (!SDL_IntersectRect(&bounds, &area, &usable)) usable = SDL_Rect{0, 0, 0, 0};
    }
    if (data) XFree(data);
  }
  XSync(d, False);
  XSetErrorHandler(previous);
  XCloseDisplay(d);
  g = DisplayGeometry{true, bounds, usable};
  return true;
}

}  // namespace platform::sdl
