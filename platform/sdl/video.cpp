// The owner thread of SDL's video (platform/sdl/video.h).
//
// Locks: g.mutex (the tasks, the users, the owner's wait) is taken before
// g.eventsMutex (the forwarded events) and never held across a task, an SDL
// call or a call into the core; g.eventsMutex is held only to move an event.
#include "platform/sdl/video.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/messages.h"

namespace platform::sdl {
namespace {

// A user event that only wakes the owner out of SDL_WaitEvent.
constexpr Sint32 kWakeCode = 0x74697276;

struct Task {
  std::function<void()> fn;
  bool* done = nullptr;  // set (under g.mutex) once fn ran, for a caller that waits
};

// Never destroyed: a window kept to the end of the program keeps its
// thread, which the process ends.
struct Owner {
  std::mutex mutex;
  std::condition_variable cv;  // the owner waits for tasks, callers for their task
  std::deque<Task> tasks;
  int users = 0;
  bool stop = false;
  bool inSdlWait = false;  // the owner waits in SDL_WaitEvent: wake it with an event
  std::thread thread;
  std::atomic<std::thread::id> id{};
  int windows = 0;  // the owner's own

  std::mutex eventsMutex;
  std::deque<InputEvent> events;
};
Owner& g = *new Owner;

std::atomic<std::uint64_t> g_offThread{0};

bool Wanted(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
    case SDL_WINDOWEVENT:
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      return true;
    default:
      return false;
  }
}

// Hands an input event to the main thread; true when it was one.
bool Forward(const SDL_Event& e) {
  if (!Wanted(e)) return false;
  InputEvent in{e};
  if (e.type == SDL_MOUSEWHEEL) SDL_GetMouseState(&in.mouseX, &in.mouseY);
  std::lock_guard lock(g.eventsMutex);
  g.events.push_back(in);
  return true;
}

void ForwardQueued() {
  CheckVideoThread("SDL_PollEvent");
  bool any = false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) any |= Forward(e);
  if (any) WakeMessageWait();
}

// Waits for SDL's next event (or a wake-up) and forwards what came. The
// wait is bounded: a wake-up pushed while SDL's queue was being set up anew
// is lost, and the owner would wait for ever with a task queued.
void Pump() {
  constexpr Uint32 kLongestWaitMs = 250;
  CheckVideoThread("SDL_WaitEvent");
  SDL_Event e;
  const Uint32 began = SDL_GetTicks();
  if (!SDL_WaitEventTimeout(&e, static_cast<int>(kLongestWaitMs))) {
    if (SDL_GetTicks() - began < 1) SDL_Delay(10);  // an error, not the wait's end
    return;
  }
  const bool any = Forward(e);
  ForwardQueued();
  if (any) WakeMessageWait();
}

void Run() {
  g.id.store(std::this_thread::get_id());
  std::unique_lock lock(g.mutex);
  for (;;) {
    if (!g.tasks.empty()) {
      Task t = std::move(g.tasks.front());
      g.tasks.pop_front();
      lock.unlock();
      t.fn();
      lock.lock();
      if (t.done) {
        *t.done = true;
        g.cv.notify_all();
      }
      continue;
    }
    if (g.stop) break;
    if (g.windows > 0) {
      g.inSdlWait = true;
      lock.unlock();
      Pump();
      lock.lock();
      g.inSdlWait = false;
    } else {
      g.cv.wait(lock);
    }
  }
  g.id.store(std::thread::id{});
}

// Under g.mutex: a task joined the queue; the owner is told after unlocking.
void WakeOwner(bool inSdlWait) {
  if (inSdlWait) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_USEREVENT;
    e.user.code = kWakeCode;
    SDL_PushEvent(&e);  // thread-safe; wakes SDL_WaitEvent
  }
  g.cv.notify_all();
}

}  // namespace

void AcquireVideoThread() {
  std::lock_guard lock(g.mutex);
  if (g.users++ > 0) return;
  SDL_GetTicks();  // SDL's timer starts here, not on two threads at once
  g.stop = false;
  g.thread = std::thread(Run);
}

void ReleaseVideoThread() {
  std::thread ending;
  bool inSdlWait = false;
  {
    std::lock_guard lock(g.mutex);
    if (g.users == 0 || --g.users > 0) return;
    g.stop = true;
    inSdlWait = g.inSdlWait;
    ending = std::move(g.thread);
  }
  WakeOwner(inSdlWait);
  ending.join();
  std::lock_guard lock(g.eventsMutex);
  g.events.clear();
}

void OnVideoThread(const std::function<void()>& fn) {
  if (OnOwnerThread()) {
    fn();
    return;
  }
  bool done = false;
  bool inSdlWait = false;
  std::unique_lock lock(g.mutex);
  if (!g.thread.joinable()) {
    std::fputs("tirvan: SDL video work handed over without its thread\n", stderr);
    std::abort();
  }
  g.tasks.push_back(Task{fn, &done});
  inSdlWait = g.inSdlWait;
  lock.unlock();
  WakeOwner(inSdlWait);
  lock.lock();
  g.cv.wait(lock, [&] { return done; });
}

void PostToVideoThread(std::function<void()> fn) {
  bool inSdlWait = false;
  {
    std::lock_guard lock(g.mutex);
    g.tasks.push_back(Task{std::move(fn), nullptr});
    inSdlWait = g.inSdlWait;
  }
  WakeOwner(inSdlWait);
}

bool OnOwnerThread() {
  return g.id.load() == std::this_thread::get_id();
}

void CheckVideoThread(const char* call) {
  if (OnOwnerThread()) return;
  g_offThread.fetch_add(1);
  std::fprintf(stderr, "tirvan: SDL video call %s off the video thread\n", call);
#ifndef NDEBUG
  std::abort();
#endif
}

void CountWindow(int change) {
  CheckVideoThread("CountWindow");
  g.windows += change;
}

bool TakeInputEvent(InputEvent& out) {
  std::lock_guard lock(g.eventsMutex);
  if (g.events.empty()) return false;
  out = g.events.front();
  g.events.pop_front();
  return true;
}

namespace testing {
std::uint64_t OffThreadVideoCalls() {
  return g_offThread.load();
}
void ForwardPendingEvents() {
  {
    std::lock_guard lock(g.mutex);
    if (!g.thread.joinable()) return;
  }
  OnVideoThread([] {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    SDL_PumpEvents();
    ForwardQueued();
  });
}
}  // namespace testing

}  // namespace platform::sdl
