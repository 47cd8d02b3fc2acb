// What the module costs around speech: nothing while idle, and the end of a
// message reported as soon as its last sample is sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/sd_tirvan/module_process.h"

namespace sdtirvan::testing {
namespace {

using namespace std::chrono_literals;

class CostTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CostTest, EndFollowsTheLastSampleAndIdleSleeps) {
  ModuleProcess m;
  m.InitAndSet({std::string("synthesis_voice=") + GetParam()});
  for (const char* text : {"bom dia, como vai?", "a", "uma frase. E outra frase."}) {
    const int end = m.SpeakToEnd("SPEAK", text);
    ASSERT_GE(end, 0) << text;
    const std::vector<OutLine> lines = m.Lines();
    ASSERT_EQ(lines[end].text, "702 END") << text;
    int lastAudio = end;
    while (lastAudio > 0 && lines[lastAudio].text != "705 AUDIO") --lastAudio;
    ASSERT_GT(lastAudio, 0) << text;
    const long long gap = Ms(lines[lastAudio].at, lines[end].at);
    std::printf("%s \"%s\": END %lld ms after the last AUDIO\n", GetParam(), text, gap);
    EXPECT_LE(gap, 50) << text;
  }
  // Whatever the last message left to finish.
  std::this_thread::sleep_for(300ms);
  const long long before = WakeUps(m.Pid());
  std::this_thread::sleep_for(1s);
  const long long wakeUps = WakeUps(m.Pid()) - before;
  std::printf("%s: %lld wake-ups in the idle second\n", GetParam(), wakeUps);
  EXPECT_LE(wakeUps, 3);
}

INSTANTIATE_TEST_SUITE_P(BothVoices, CostTest, ::testing::Values("tirvan-difones", "tirvan-mbrola"),
                         [](const auto& info) {
                           return std::string(info.param) == "tirvan-mbrola" ? "mbrola" : "difones";
                         });

}  // namespace
}  // namespace sdtirvan::testing
