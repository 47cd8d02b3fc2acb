// Time: the time of day, sleeping, a millisecond tick.
#pragma once
#include <cstdint>

namespace platform {

struct TimeOfDay {
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};
TimeOfDay GetLocalTime();
// On the virtual clock a sleep advances time and fires what falls due.
void Sleep(int milliseconds);
std::uint32_t GetTickCount();

}  // namespace platform
