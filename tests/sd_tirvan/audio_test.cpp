// What the real module sends for SSML, echo and the settings: measured in
// the samples of its 705 events, for both voices.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/sd_tirvan/module_process.h"

namespace sdtirvan::testing {
namespace {

using namespace std::chrono_literals;

// The parameter is the voice name. GoogleTest builds a new fixture for each test and voice, so
// each run has its own module process and settings do not leak from one test into the next.
class AudioTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { m_.InitAndSet({std::string("synthesis_voice=") + GetParam()}); }

  struct Spoken {
    std::vector<std::int16_t> samples;
    std::vector<std::string> events;  // 700 marks and the end, in order
    std::vector<std::size_t> markAt;  // samples sent before each mark
    double seconds = 0;               // as the server plays them
  };
  // Sends one message and gathers what came back for it. The line count is taken before sending,
  // so output of earlier messages stays out. If no end arrives, the test is marked as failed but
  // goes on with an empty Spoken, whose length is 0.
  Spoken Say(const std::string& command, const std::string& body) {
    Spoken s;
    const std::size_t from = m_.Count();
    const int end = m_.SpeakToEnd(command, body);
    EXPECT_GE(end, 0) << body;
    if (end < 0) return s;
    const std::vector<OutLine> lines = m_.Lines();
    // Lines after the end may already be in the copy; the loop stops at the end line itself.
    for (std::size_t i = from; i <= static_cast<std::size_t>(end); ++i) {
      const std::string& t = lines[i].text;
      if (t == "705-AUDIO") {
        s.samples.insert(s.samples.end(), lines[i].samples.begin(), lines[i].samples.end());
        // Each chunk is timed at its own rate: 2205 samples at 22050 are 0.1 s, but at 44100 only
        // 0.05 s. A chunk that came before any rate was told has rate 0 and adds no time.
        if (lines[i].rate > 0) s.seconds += double(lines[i].samples.size()) / lines[i].rate;
      }
      if (t.rfind("700-", 0) == 0) {
        s.events.push_back(t.substr(4));
        // The place of a mark is the number of samples received before its line.
        s.markAt.push_back(s.samples.size());
      }
      if (t == "702 END" || t == "703 STOP") s.events.push_back(t);
    }
    return s;
  }
  static double Seconds(const Spoken& s) { return s.seconds; }
  std::string Voice() const { return GetParam(); }

  ModuleProcess m_;
};

// A mark before every word and one at the very end: each in order, each
// after the sound of the words before it, all before the end.
TEST_P(AudioTest, MarksComeInOrderAtTheirPlaceInTheAudio) {
  const Spoken s = Say("SPEAK",
                       "<speak><mark name=\"m0\"/>bom <mark name=\"m1\"/>dia, <mark "
                       "name=\"m2\"/>tudo <mark name=\"m3\"/>bem.<mark name=\"fim\"/></speak>");
  EXPECT_EQ(s.events, (std::vector<std::string>{"m0", "m1", "m2", "m3", "fim", "702 END"}))
      << Voice();
  ASSERT_EQ(s.markAt.size(), 5u);
  EXPECT_EQ(s.markAt[0], 0u);
  for (std::size_t i = 1; i < s.markAt.size(); ++i) EXPECT_GT(s.markAt[i], s.markAt[i - 1]) << i;
  // The closing mark comes after all the sound, not just after the start of the last word.
  EXPECT_EQ(s.markAt.back(), s.samples.size());
}

TEST_P(AudioTest, ABreakOfTwoSecondsLengthensTheAudioByTwoSeconds) {
  const double plain = Seconds(Say("SPEAK", "<speak>um dois</speak>"));
  const double broken = Seconds(Say("SPEAK", "<speak>um <break time=\"2s\"/>dois</speak>"));
  std::printf("%s: %.3f s, with the break %.3f s\n", GetParam(), plain, broken);
  // Subtracting the plain length cancels the words, so only the break is left, within 0.2 s.
  EXPECT_NEAR(broken - plain, 2.0, 0.2);
}

TEST_P(AudioTest, VolumeDownAtMinusHundredIsThirtyDecibelsBelow) {
  const double normal = LevelDb(Say("SPEAK", "bom dia").samples);
  m_.Set({"volume=-100"});
  const double quiet = LevelDb(Say("SPEAK", "bom dia").samples);
  m_.Set({"volume=-50"});
  const double half = LevelDb(Say("SPEAK", "bom dia").samples);
  m_.Set({"volume=0"});
  std::printf("%s: %.1f dB at 0, %.1f dB at -50, %.1f dB at -100\n", GetParam(), normal, half,
              quiet);
  EXPECT_GE(normal - quiet, 30);
  // 6 dB is about half the amplitude; -50 must be at least that far below normal and still louder
  // than -100.
  EXPECT_LT(half, normal - 6);
  EXPECT_GT(half, quiet);
}

TEST_P(AudioTest, ProsodyChangesItsSpanOnly) {
  const double plain = Seconds(Say("SPEAK", "<speak>uma frase bem longa de teste</speak>"));
  const double slow = Seconds(Say(
      "SPEAK", "<speak><prosody rate=\"x-slow\">uma frase bem longa de teste</prosody></speak>"));
  // Measured against the same words without prosody, since the level also depends on what is said.
  // -20 dB is a tenth of the amplitude.
  const double loud =
      LevelDb(Say("SPEAK", "<speak><prosody volume=\"-20dB\">uma frase</prosody></speak>").samples);
  const double level = LevelDb(Say("SPEAK", "<speak>uma frase</speak>").samples);
  std::printf("%s: %.3f s, x-slow %.3f s; %.1f dB, -20dB span %.1f dB\n", GetParam(), plain, slow,
              level, loud);
  EXPECT_GT(slow, plain * 1.1);
  EXPECT_NEAR(level - loud, 20, 3);
}

TEST_P(AudioTest, CharactersEchoAtOnce) {
  for (const char* c : {"a", "s", "m"}) {
    const Spoken s = Say("CHAR", c);
    // Needed because LeadingSilence gives 0 for no samples, which would pass the limit below.
    ASSERT_FALSE(s.samples.empty()) << c;
    // Samples to milliseconds: 441 quiet samples at 22050 per second are 20 ms. The threshold of
    // 256 is about 42 dB below full scale.
    const double lead = 1000.0 * LeadingSilence(s.samples, 256) / m_.SampleRate();
    std::printf("%s: CHAR %s leads with %.1f ms of silence\n", GetParam(), c, lead);
    EXPECT_LE(lead, 20.5) << c;
  }
}

TEST_P(AudioTest, KeyNamesAreSpokenInPortuguese) {
  struct Case {
    const char* key;
    const char* words;
  } cases[] = {{"space", "espaço"}, {"shift_a", "shift a"}, {"f5", "efe 5"}};
  // Compares durations, not the sounds themselves: a key passes if it lasts as long as its
  // expected words, within 30 ms.
  for (const Case& c : cases) {
    const Spoken key = Say("KEY", c.key);
    const Spoken words = Say("SPEAK", c.words);
    // The same words; the key's echo starts at once.
    const double keySound =
        Seconds(key) - double(LeadingSilence(key.samples, 256)) / m_.SampleRate();
    const double wordSound =
        Seconds(words) - double(LeadingSilence(words.samples, 256)) / m_.SampleRate();
    EXPECT_NEAR(keySound, wordSound, 0.03) << c.key;
  }
}

// CHAR "space" is how python3-speechd sends a blank; a sound icon is a
// short tone.
TEST_P(AudioTest, CharSpaceIsTheSpaceKeyAndIconsAreATone) {
  EXPECT_NEAR(Seconds(Say("CHAR", "space")), Seconds(Say("KEY", "space")), 0.03);
  const double icon = Seconds(Say("SOUND_ICON", "bell"));
  // The tone must last between 20 and 100 ms.
  EXPECT_GT(icon, 0.02);
  EXPECT_LT(icon, 0.1);
}

TEST_P(AudioTest, CapitalsAsCapLetRecognAsks) {
  const Spoken small = Say("CHAR", "a");
  // Spoken before cap_let_recogn is set, so this is the module's own default for a capital.
  const Spoken plain = Say("CHAR", "A");
  m_.Set({"cap_let_recogn=spell"});
  const Spoken spelled = Say("CHAR", "A");
  m_.Set({"cap_let_recogn=icon"});
  const Spoken icon = Say("CHAR", "A");
  m_.Set({"cap_let_recogn=none"});
  std::printf("%s: a %.3f s, A %.3f s, spell %.3f s, icon %.3f s\n", GetParam(), Seconds(small),
              Seconds(plain), Seconds(spelled), Seconds(icon));
  // Higher: the same samples told at a higher rate.
  EXPECT_LT(Seconds(plain), Seconds(small) * 0.95);
  EXPECT_GT(Seconds(spelled), Seconds(plain) + 0.2);  // "maiúscula" before it
  // The icon has to add at least 20 ms, the same lower bound as for the bell tone, yet less than
  // the spoken word adds.
  EXPECT_GT(Seconds(icon), Seconds(plain) + 0.02);
  EXPECT_LT(Seconds(icon), Seconds(spelled));
}

TEST_P(AudioTest, PunctuationModesWhateverTheLanguage) {
  // The language is set to English on purpose, while the text is Portuguese: the modes must still
  // differ.
  m_.Set({"language=en"});
  const char* text = "custa 5$, ou (mais) 7%!";
  std::vector<double> lengths;
  for (const char* mode : {"none", "some", "most", "all"}) {
    m_.Set({std::string("punctuation_mode=") + mode});
    lengths.push_back(Seconds(Say("SPEAK", text)));
    std::printf("%s: punctuation %s %.3f s\n", GetParam(), mode, lengths.back());
  }
  // Length stands in for the number of marks read aloud: each mode must last over 0.2 s longer
  // than the one before.
  for (std::size_t i = 1; i < lengths.size(); ++i) EXPECT_GT(lengths[i], lengths[i - 1] + 0.2) << i;
}

// From -100 to +100 the same sentence (pauses included) is at least 2.5
// times shorter.
TEST_P(AudioTest, RateSpansMoreThanTwoAndAHalfTimesInLength) {
  const char* text = "O jogo começa com as peças fora do lugar, e cada peça tem um número.";
  std::vector<double> lengths;
  for (const int rate : {-100, -60, 0, 60, 100}) {
    m_.Set({"rate=" + std::to_string(rate)});
    lengths.push_back(Seconds(Say("SPEAK", text)));
  }
  m_.Set({"rate=0"});
  std::printf("%s: %.3f %.3f %.3f %.3f %.3f s at -100 -60 0 60 100\n", GetParam(), lengths[0],
              lengths[1], lengths[2], lengths[3], lengths[4]);
  // A sentence of 5 s at -100 may last at most 2 s at +100. The loop then asks that every step up
  // in rate makes it strictly shorter.
  EXPECT_GE(lengths[0] / lengths[4], 2.5);
  for (std::size_t i = 1; i < lengths.size(); ++i) EXPECT_LT(lengths[i], lengths[i - 1]) << i;
}

TEST_P(AudioTest, PausesAreSilenceInTheAudio) {
  const double plain = Seconds(Say("SPEAK", "bom dia"));
  const double comma = Seconds(Say("SPEAK", "bom, dia"));
  std::printf("%s: %.3f s, with a comma %.3f s\n", GetParam(), plain, comma);
  // The words are the same, so the more than 80 ms extra can only come from the comma.
  EXPECT_GT(comma, plain + 0.08);
}

// The last argument names the runs. GoogleTest allows only letters, digits and underscores there,
// so the voice names with their hyphen cannot be used as they are.
INSTANTIATE_TEST_SUITE_P(BothVoices, AudioTest,
                         ::testing::Values("tirvan-difones", "tirvan-mbrola"),
                         [](const auto& info) {
                           return std::string(info.param) == "tirvan-mbrola" ? "mbrola" : "difones";
                         });

}  // namespace
}  // namespace sdtirvan::testing
