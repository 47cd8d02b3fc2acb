// Shared by the SDL window tests: a private Xvfb, SDL events pushed into
// the window's queue, and the window's pixels read back from the X server.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/types.h"
#include "tests/platform_sdl/xvfb.h"

namespace sdltest {

// The newest SDL window of this process (the backend's).
SDL_Window* BackendWindow();

void PushKey(SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod, bool down = true);
// A press and release with its text, as typing on a keyboard gives.
void PushPress(SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod, const char* text = nullptr);
void PushText(const char* utf8);
void PushWindowEvent(Uint8 event);
void PushButton(Uint8 button, bool down = true);
void PushWheel(int y);

// Runs xdotool against the window (X window id appended as needed by the
// caller's arguments, "%w" stands for it); true when it succeeded.
bool XdoTool(SDL_Window* window, const std::string& arguments);

// The window's client area as the X server shows it.
class Screenshot {
 public:
  bool Take(SDL_Window* window);
  platform::COLORREF At(int x, int y) const;
  int width = 0, height = 0;

 private:
  std::vector<platform::COLORREF> pixels_;
};

// How many pixels of the rectangle have exactly this colour.
int CountColour(const Screenshot& shot, const platform::Rect& r, platform::COLORREF c);
// How many are within 64 of it in each of red, green and blue.
int CountNear(const Screenshot& shot, const platform::Rect& r, platform::COLORREF c);

}  // namespace sdltest
