// How Speech Dispatcher's rate and pitch reach the two voices.
#include "sd_tirvan/voices.h"

#include <gtest/gtest.h>

namespace sdtirvan {
namespace {

// The cases sit one step either side of -60, -20, 20 and 60, where the speed changes, and 500
// shows that a rate past 100 still gives speed 5.
TEST(RateMapping, FiveSpeedsOfTheDiphoneVoice) {
  struct Case {
    int rate, speed;
  } cases[] = {{-100, 1}, {-61, 1}, {-59, 2}, {-21, 2}, {-19, 3}, {0, 3},
               {19, 3},   {21, 4},  {59, 4},  {61, 5},  {100, 5}, {500, 5}};
  for (const Case& c : cases) EXPECT_EQ(SpeedOfRate(c.rate), c.speed) << c.rate;
}

// Pauses keep 100 percent from -60 to 60, where speeds alone change; 80 lies halfway to 100 and so
// gives 75, and 400 stays at 50.
TEST(RateMapping, PausesGrowAndShrinkPastTheFiveSpeeds) {
  struct Case {
    int rate, percent;
  } cases[] = {{-100, 200}, {-80, 150}, {-60, 100}, {0, 100},
               {60, 100},   {80, 75},   {100, 50},  {400, 50}};
  for (const Case& c : cases) EXPECT_EQ(PauseScaleOfRate(c.rate), c.percent) << c.rate;
}

TEST(RateMapping, FactorsOfTheRuleBasedVoice) {
  EXPECT_DOUBLE_EQ(DurationOfRate(0), 1.0);
  EXPECT_DOUBLE_EQ(DurationOfRate(100), 0.5);
  EXPECT_DOUBLE_EQ(DurationOfRate(-100), 2.0);
  EXPECT_DOUBLE_EQ(DurationOfRate(300), 0.5);
  // Full pitch is the square root of 2 or its inverse, half an octave each way.
  EXPECT_NEAR(PitchOfPitch(100), 1.4142, 1e-4);
  EXPECT_NEAR(PitchOfPitch(-100), 0.7071, 1e-4);
  EXPECT_DOUBLE_EQ(PitchOfPitch(0), 1.0);
}

}  // namespace
}  // namespace sdtirvan
