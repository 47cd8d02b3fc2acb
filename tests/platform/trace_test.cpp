/*
 * Checks that sound buffers fed to the tracer print a single timing line on standard error, at the
 * first sample above near-silence and only with the environment switch on. Each test sets the
 * switch, resets the tracer, then sends raw sample bytes through the capturing helper and inspects
 * the text. The tracer's state outlives a test, so the order of switch, reset and feed matters.
 */
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace platform {
namespace {

class SoundTrace : public ::testing::Test {
 protected:
  void TearDown() override {
    ::unsetenv("TIRVAN_TRACE_AUDIO");
    testing::ResetSoundTrace();
  }
  static std::string Feed(const std::vector<std::vector<std::uint8_t>>& buffers, int bits) {
    ::testing::internal::CaptureStderr();
    for (const auto& b : buffers) TraceSoundToDevice(b.data(), b.size(), bits);
    return ::testing::internal::GetCapturedStderr();
  }
};

// Packs each value as two bytes, low byte first: -600 is 0xFDA8 and goes out as A8, FD.
std::vector<std::uint8_t> S16(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  }
  return out;
}

TEST_F(SoundTrace, OneLineAtTheFirstSoundAboveSilence) {
  ::setenv("TIRVAN_TRACE_AUDIO", "1", 1);
  testing::ResetSoundTrace();
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  const double before = t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  // The first buffer peaks at 600, under the limit of about 655; -2000 in the second sets off the
  // line, and 9000 in the third must not add another.
  const std::string out = Feed({S16({0, 3, -600, 600}), S16({0, -2000, 5}), S16({9000})}, 16);
  double monotonic = 0, since = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "tirvan: first sound monotonic_ms=%lf since_start_ms=%lf",
                        &monotonic, &since),
            2)
      << out;
  EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line only: " << out;
  EXPECT_GE(monotonic, before);
  EXPECT_LT(monotonic, before + 1000);
  EXPECT_GE(since, 0);
}

TEST_F(SoundTrace, OnlySoundAboveSilenceWithTheSwitchOn) {
  // Two percent of 32768 is 655.36, so 655 stays silent and 656 counts. For 8 bits, two percent of
  // 128 is 2.56, so 126 and 130 are silent and 131 is not.
  struct Case {
    const char* value;  // nullptr: unset
    std::vector<std::uint8_t> samples;
    int bits;
    bool line;
  } cases[] = {
      {"1", S16({0, 100, -100, 655, -655}), 16, false},  // within 2 % of full scale
      {"1", S16({-656}), 16, true},
      {"1", {0x00}, 16, false},  // half a sample
      {"1", {128, 127, 130, 126}, 8, false},
      {"1", {128, 131}, 8, true},
      {nullptr, S16({20000}), 16, false},
      {"0", S16({20000}), 16, false},
      {"yes", S16({20000}), 16, false},
  };
  for (const Case& c : cases) {
    if (c.value)
      ::setenv("TIRVAN_TRACE_AUDIO", c.value, 1);
    else
      ::unsetenv("TIRVAN_TRACE_AUDIO");
    testing::ResetSoundTrace();
    const std::string out = Feed({c.samples}, c.bits);
    EXPECT_EQ(out.find("tirvan: first sound ") == 0, c.line)
        << (c.value ? c.value : "(unset)") << " bits " << c.bits << ": " << out;
  }
}

}  // namespace
}  // namespace platform
