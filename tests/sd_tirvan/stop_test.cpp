// STOP against the real module: whenever it comes after "200 OK SPEAKING",
// on a module that has just started and on one that has already spoken,
// the message ends with 703 STOP at once, no sound follows, and the module
// answers the next command at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "tests/sd_tirvan/module_process.h"

namespace sdtirvan::testing {
namespace {

using namespace std::chrono_literals;

std::string LongText() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "esta frase longa continua sem parar por muito tempo. ";
  return text;
}

struct StopResult {
  long long stopMs = -1;  // STOP sent → 703 STOP read
  long long nextMs = -1;  // LIST VOICES sent → its last line read
  bool audioAfter = false;
  bool ended = false;  // 702 END instead
};

StopResult StopAfter(ModuleProcess& m, int delayMs) {
  StopResult r;
  const int speaking = m.Message("SPEAK", LongText());
  if (speaking < 0) return r;
  const auto ok = m.Lines()[speaking].at;
  std::this_thread::sleep_until(ok + std::chrono::milliseconds(delayMs));
  // The next command comes right behind the STOP: the module must not wait
  // for the speech to end before it reads it.
  const std::size_t before = m.Count();
  m.Send("STOP\nLIST VOICES\n");
  const auto asked = m.SentAt();
  const int stopped = m.WaitFor("703 STOP", speaking, 30s);
  const int answer = m.WaitFor("200 OK VOICE LIST SENT", before, 30s);
  if (stopped < 0) return r;
  r.stopMs = Ms(asked, m.Lines()[stopped].at);
  if (answer >= 0) r.nextMs = Ms(asked, m.Lines()[answer].at);
  // Whatever the module still had on its way.
  std::this_thread::sleep_for(100ms);
  const std::vector<OutLine> lines = m.Lines();
  for (std::size_t i = stopped; i < lines.size(); ++i) {
    if (lines[i].text == "705 AUDIO") r.audioAfter = true;
    if (lines[i].text == "702 END") r.ended = true;
  }
  return r;
}

class StopTest : public ::testing::TestWithParam<const char*> {};

// Each delay on a fresh module and then on one that has spoken. A loaded
// machine can hold any thread back, so a case that misses 50 ms once gets
// two more tries.
TEST_P(StopTest, EveryStopEndsTheMessageAtOnce) {
  const std::string voice = GetParam();
  for (const bool warm : {false, true}) {
    std::unique_ptr<ModuleProcess> module;
    for (const int delay : {0, 1, 2, 5, 50}) {
      StopResult best;
      for (int attempt = 0; attempt < 3; ++attempt) {
        if (!warm || !module) {
          module = std::make_unique<ModuleProcess>();
          module->InitAndSet({"synthesis_voice=" + voice});
          if (warm) {
            ASSERT_GE(module->SpeakToEnd("SPEAK", "bom dia."), 0) << voice;
          }
        }
        const StopResult r = StopAfter(*module, delay);
        std::printf("%s %s STOP %d ms after SPEAKING: 703 after %lld ms, next answer %lld ms\n",
                    voice.c_str(), warm ? "warm" : "fresh", delay, r.stopMs, r.nextMs);
        ASSERT_GE(r.stopMs, 0) << voice << " delay " << delay;
        EXPECT_FALSE(r.audioAfter) << voice << " delay " << delay;
        EXPECT_FALSE(r.ended) << voice << " delay " << delay;
        best = r;
        if (r.stopMs <= 50 && r.nextMs >= 0 && r.nextMs <= 50) break;
      }
      EXPECT_LE(best.stopMs, 50) << voice << (warm ? " warm" : " fresh") << " delay " << delay;
      EXPECT_GE(best.nextMs, 0) << voice << " delay " << delay;
      EXPECT_LE(best.nextMs, 50) << voice << (warm ? " warm" : " fresh") << " delay " << delay;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothVoices, StopTest, ::testing::Values("tirvan-difones", "tirvan-mbrola"),
                         [](const auto& info) {
                           return std::string(info.param) == "tirvan-mbrola" ? "mbrola" : "difones";
                         });

}  // namespace
}  // namespace sdtirvan::testing
