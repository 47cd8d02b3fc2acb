// The page's clock. A wait hands the browser its turn (Asyncify unwinds the
// program's stack and resumes it later), feeding the sound on the way, so
// the game's loop and its pauses run as they are.
#include <algorithm>

#include "platform/web/page.h"
#include "platform/web/sound.h"
#include "platform/web/web.h"

namespace platform::web {
namespace {

// How often sound is fed while a stream has bytes to take.
constexpr int kSoundStepMs = 20;

class PageClock final : public ClockBackend {
 public:
  // The time of day is the system's, as for the real clock.
  TimeOfDay LocalTime() override { return system_->LocalTime(); }
  void Sleep(int milliseconds) override {
    const double end = PageNow() + std::max(milliseconds, 0);
    for (;;) {
      PumpSound();
      const double left = end - PageNow();
      if (left <= 0) return;
      PageWait(Step(left));
    }
  }
  std::uint32_t TickCount() override { return static_cast<std::uint32_t>(PageNow()); }
  void WaitForEvent(int timeoutMs) override {
    const double end = PageNow() + std::max(timeoutMs, 0);
    for (;;) {
      PumpSound();
      if (woken_ || PageEventWaiting()) break;
      const double left = end - PageNow();
      if (left <= 0) break;
      PageWait(Step(left));
    }
    woken_ = false;
  }
  void WakeWaiters() override { woken_ = true; }

 private:
  static int Step(double left) {
    const int ms = static_cast<int>(left + 0.999);
    return SoundBusy() ? std::min(ms, kSoundStepMs) : ms;
  }
  const std::unique_ptr<ClockBackend> system_ = MakeRealClock();
  bool woken_ = false;
};

}  // namespace

bool Available() {
  return true;
}

std::unique_ptr<ClockBackend> MakeClock() {
  return std::make_unique<PageClock>();
}

}  // namespace platform::web
