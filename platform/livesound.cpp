/*
 * Keeps a count of producers and a generation number under one lock; every begin, end and write
 * goes through Bump, which changes both together and wakes the waiting clocks.
 */
#include "platform/livesound.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {
namespace {

// A leaf lock: nothing is called while it is held.
struct Live {
  std::mutex m;
  std::condition_variable cv;
  int producers = 0;
  std::uint64_t generation = 0;
};

Live& L() {
  // Never deleted, so a thread still running at program exit can use the lock.
  static Live* live = new Live;
  return *live;
}

void Bump(int producers) {
  Live& l = L();
  {
    std::lock_guard lock(l.m);
    l.producers += producers;
    ++l.generation;
  }
  l.cv.notify_all();
}

}  // namespace

void BeginLiveSound() {
  Bump(1);
}
void EndLiveSound() {
  Bump(-1);
}
void LiveSoundWritten() {
  Bump(0);
}

namespace internal {

std::uint64_t LiveSoundGeneration() {
  std::lock_guard lock(L().m);
  return L().generation;
}

bool LiveSoundBusy() {
  std::lock_guard lock(L().m);
  return L().producers > 0;
}

bool WaitLiveSound(std::uint64_t seen, int timeoutMs) {
  Live& l = L();
  std::unique_lock lock(l.m);
  // A bump that came between reading seen and this wait already satisfies the test, so no wake is
  // lost.
  return l.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return l.generation != seen; });
}

}  // namespace internal
}  // namespace platform
