// SDL's video has one owner thread for its whole life. SDL lets only the
// thread that started its video pump its events, and X11 and Wayland want
// one thread for a window's calls; so one thread starts the video
// subsystem, makes, shows, titles, draws and destroys the windows, pumps
// their events and stops the subsystem. The window backend on the main
// thread hands it that work (OnVideoThread) and takes the input events it
// forwarded (TakeInputEvent); drawing into the canvas, fonts and glyphs
// (plain SDL surfaces and SDL_ttf) stay on the main thread.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <functional>

namespace platform::sdl {

// One more user of the owner thread (the first starts it); one less (the
// last stops it and waits for it to end). Never on the owner thread.
void AcquireVideoThread();
void ReleaseVideoThread();

// Runs fn on the owner thread and returns once it ran (at once when called
// there). The caller holds no lock meanwhile.
void OnVideoThread(const std::function<void()>& fn);
// Runs fn there after everything handed over before it; returns at once.
void PostToVideoThread(std::function<void()> fn);

// Every SDL video call is made on the owner thread: its callers check.
// Off the owner, debug builds end the program naming the call; every build
// counts it (testing::OffThreadVideoCalls).
void CheckVideoThread(const char* call);
bool OnOwnerThread();

// A window was made (+1) or destroyed (-1); the owner waits for SDL's
// events while one exists. On the owner.
void CountWindow(int change);

// An input event as the owner took it, with where the mouse was then.
struct InputEvent {
  SDL_Event event;
  int mouseX = 0, mouseY = 0;
};
// The oldest forwarded event; false when none waits.
bool TakeInputEvent(InputEvent& out);

namespace testing {
std::uint64_t OffThreadVideoCalls();
// Returns once the owner has forwarded everything SDL had queued.
void ForwardPendingEvents();
}  // namespace testing

}  // namespace platform::sdl
