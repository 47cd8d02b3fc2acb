// The simulated platform with a fresh console and speech layer, for the
// system-voice drivers.
#pragma once
#include <gtest/gtest.h>

#include "platform/sim/sim.h"

namespace sapi_test {

class SapiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Removes the 2980 messages queued so far; their count.
  static int TakeWakeUps();
  platform::sim::Options options_;
};

}  // namespace sapi_test
