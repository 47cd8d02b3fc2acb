/*
 * Latches one flag that any thread may set and waiters watch through a condition variable, and
 * owns the mutex for SDL start-up.
 */
#include "platform/firstsound.h"

#include <atomic>
#include <condition_variable>

namespace platform {
namespace {

std::atomic<bool> g_started{false};
std::mutex g_mutex;
std::condition_variable g_cv;

}  // namespace

void NoteSoundStarted() {
  if (g_started.load(std::memory_order_acquire)) return;
  {
    // Set under the mutex, or a waiter between its check and its sleep would miss the notify.
    std::lock_guard lock(g_mutex);
    g_started.store(true, std::memory_order_release);
  }
  g_cv.notify_all();
}

bool AwaitSoundStarted(std::chrono::milliseconds limit) {
  std::unique_lock lock(g_mutex);
  return g_cv.wait_for(lock, limit, [] { return g_started.load(std::memory_order_acquire); });
}

std::mutex& SdlSubsystemMutex() {
  static std::mutex m;
  return m;
}

namespace testing {
void ResetSoundStarted() {
  std::lock_guard lock(g_mutex);
  g_started.store(false);
}
}  // namespace testing

}  // namespace platform
