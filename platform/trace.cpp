/*
 * Prints one line on standard error when the first audible samples go to a sound device, if the
 * environment asks for it. The atomic g_state carries the whole protocol: the first call fills it
 * from the environment, and the thread that moves it from 2 to 1 is the one that prints. Buffers
 * are scanned only while it is 2.
 */
#include "platform/trace.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace platform {
namespace {

// 0: not read yet, 1: off or already printed, 2: waiting for the first sound.
std::atomic<int> g_state{0};

int ReadState() {
  const char* v = std::getenv("TIRVAN_TRACE_AUDIO");
  return v && std::strcmp(v, "1") == 0 ? 2 : 1;
}

bool Loud(const std::uint8_t* samples, std::size_t size, int bits) {
  constexpr int kU8Limit = 2;  // about 2 % of full scale
  constexpr int kS16Limit = 655;
  if (bits == 8) {
    for (std::size_t i = 0; i < size; ++i) {
      const int v = static_cast<int>(samples[i]) - 128;
      if (v > kU8Limit || v < -kU8Limit) return true;
    }
    return false;
  }
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    // Low byte first, then narrowed to a signed value: 0x00 0xFD is 0xFD00, or -768, which is past
    // the limit. An odd last byte is ignored.
    const int v = static_cast<std::int16_t>(samples[i] | samples[i + 1] << 8);
    if (v > kS16Limit || v < -kS16Limit) return true;
  }
  return false;
}

double Ms(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The process start in ms of CLOCK_BOOTTIME, from /proc/self/stat; -1 if unknown.
double StartMs() {
  std::FILE* f = std::fopen("/proc/self/stat", "r");
  if (!f) return -1;
  char line[1024];
  const std::size_t n = std::fread(line, 1, sizeof line - 1, f);
  std::fclose(f);
  line[n] = '\0';
  // The process name stands in parentheses and may itself hold spaces or a ')', so fields are
  // counted from the last one.
  const char* p = std::strrchr(line, ')');
  if (!p) return -1;
  // Field 22 (starttime) is the 20th after the closing parenthesis.
  unsigned long long ticks = 0;
  int field = 2;
  for (++p; *p && field < 22; ++p) {
    if (*p == ' ') ++field;
  }
  if (field != 22) return -1;
  ticks = std::strtoull(p, nullptr, 10);
  return ticks * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

void TraceSoundToDevice(const std::uint8_t* samples, std::size_t size, int bitsPerSample) {
  int state = g_state.load(std::memory_order_relaxed);
  if (state == 1) return;
  if (state == 0) {
    int expected = 0;
    g_state.compare_exchange_strong(expected, ReadState());
    // Another thread may have set the state first, so the stored value counts, not this thread's
    // own reading.
    state = g_state.load();
    if (state == 1) return;
  }
  if (!Loud(samples, size, bitsPerSample)) return;
  int expected = 2;
  if (!g_state.compare_exchange_strong(expected, 1)) return;
  const double now = Ms(CLOCK_MONOTONIC);
  const double start = StartMs();
  // Both times must come from CLOCK_BOOTTIME, which unlike CLOCK_MONOTONIC also runs during
  // suspend.
  const double since = start < 0 ? -1 : Ms(CLOCK_BOOTTIME) - start;
  std::fprintf(stderr, "tirvan: first sound monotonic_ms=%.3f since_start_ms=%.0f\n", now, since);
  std::fflush(stderr);
}

namespace testing {
void ResetSoundTrace() {
  g_state.store(ReadState());
}
}  // namespace testing

}  // namespace platform
