// The diphone voice's melody: the contour it plans and the overlap-add that
// gives the units that pitch without moving anything in time.
#include "diphone/melody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "diphone/synth.h"
#include "tests/diphone/fixture.h"

namespace diphone_test {
namespace {

using diphone::GroupShape;
using diphone::PitchTarget;

GroupShape Syllable(bool stressed = false) {
  return {true, stressed, false, 0};
}
GroupShape Tail() {
  return {false, false, true, 0};
}
GroupShape Mark(char m) {
  return {false, false, false, m};
}

// "o jogo acabou": o, jO, go, a, ca, bO (stressed), w (a tail).
std::vector<GroupShape> Sentence() {
  return {Syllable(), Syllable(true), Syllable(), Syllable(), Syllable(), Syllable(true), Tail()};
}

struct EndingCase {
  char following;
  const char* ending;  // "falls", "rises", "goes on"
};

class MelodyEnding : public ::testing::TestWithParam<EndingCase> {};

TEST_P(MelodyEnding, TheMarkAfterThePhraseShapesItsEnd) {
  const EndingCase c = GetParam();
  const std::vector<PitchTarget> plan = diphone::PlanMelody(Sentence(), c.following);
  ASSERT_EQ(plan.size(), 7u);
  const float start = plan[0].from, end = plan[5].to;
  const std::string ending = c.ending;
  if (ending == "falls") {
    EXPECT_LT(end, start - 30);
  } else if (ending == "rises") {
    EXPECT_GT(end, start + 30);
  } else {
    // Neither a fall nor a question: above where the phrase has come down to.
    EXPECT_GT(end, plan[4].to + 10);
    EXPECT_LT(end, start + 30);
  }
  // The tail holds the pitch its syllable ended at.
  EXPECT_EQ(plan[6].from, end);
  EXPECT_EQ(plan[6].to, end);
  // The accent before the last one stands above the syllables around it,
  // and the phrase declines: its second unstressed syllable ends lower
  // than where it started.
  EXPECT_GT(plan[1].to, plan[0].to + 20);
  EXPECT_GT(plan[1].to, plan[2].to + 20);
  EXPECT_LT(plan[3].to, plan[0].to);
  // Each group starts where the one before ended.
  for (std::size_t g = 1; g < 6; ++g) EXPECT_EQ(plan[g].from, plan[g - 1].to) << g;
}

INSTANTIATE_TEST_SUITE_P(Marks, MelodyEnding,
                         ::testing::Values(EndingCase{'.', "falls"}, EndingCase{0, "falls"},
                                           EndingCase{';', "falls"}, EndingCase{'?', "rises"},
                                           EndingCase{',', "goes on"}, EndingCase{'5', "goes on"}));

TEST(Melody, PausesAndMarksInsideTheTextEndTheirPhrases) {
  // "sim, vem?" as one phoneme string: [sI~ 0][ /_,][vE~y 0][ /_?]
  const std::vector<GroupShape> groups = {Syllable(true), Tail(), GroupShape{}, Mark(','),
                                          Syllable(true), Tail(), GroupShape{}, Mark('?')};
  const std::vector<PitchTarget> plan = diphone::PlanMelody(groups, 0);
  // The comma's phrase goes on upward, the question rises; the second
  // phrase does not go on from where the first ended.
  EXPECT_GT(plan[0].to, plan[0].from);
  EXPECT_GT(plan[4].to, plan[4].from + 30);
  EXPECT_LT(plan[4].from, plan[0].to - 10);
  for (std::size_t g : {2u, 3u, 6u, 7u}) {
    EXPECT_EQ(plan[g].from, 0) << g;
    EXPECT_EQ(plan[g].to, 0) << g;
  }
}

// A voice at 200 Hz: one decaying pulse every 55.125 samples.
Bytes Voice(std::size_t n, double phase = 0, double peak = 90) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = std::fmod(double(i) + phase, diphone::kUnitPeriod);
    b[i] = std::uint8_t(128 + std::lround(peak * std::exp(-t / 9) * std::cos(2 * M_PI * t / 11)));
  }
  return b;
}

// The period in samples of samples[from, from + 600): the lag of the
// highest autocorrelation between 30 and 90 samples.
double PeriodOf(const Bytes& b, std::size_t from) {
  double best = -1e30;
  int lag = 0;
  for (int l = 30; l <= 90; ++l) {
    double sum = 0;
    for (std::size_t i = from; i < from + 600; ++i) sum += (b[i] - 128.0) * (b[i + l] - 128.0);
    if (sum > best) best = sum, lag = l;
  }
  return lag;
}

struct PitchCase {
  float hz;
};

class MelodyPitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(MelodyPitch, UnitsTakeTheWantedPeriodAndNothingMoves) {
  const float hz = GetParam().hz;
  // Silence, two units that meet (in other phases), a letter recording.
  Bytes b(300, 128);
  const Bytes first = Voice(2000, 0), second = Voice(2000, 17);
  b.insert(b.end(), first.begin(), first.end());
  b.insert(b.end(), second.begin(), second.end());
  const Bytes letter(500, 77);
  b.insert(b.end(), letter.begin(), letter.end());
  const Bytes before = b;
  const std::vector<diphone::UnitSpan> units = {{300, 2000, hz, hz}, {2300, 2000, hz, hz}};
  diphone::ApplyMelody(b, units);
  ASSERT_EQ(b.size(), before.size());
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + 300, before.begin()));
  EXPECT_TRUE(std::equal(b.end() - 500, b.end(), before.end() - 500));
  const double wanted = 11025.0 / hz;
  EXPECT_NEAR(PeriodOf(b, 800), wanted, 1.5);
  EXPECT_NEAR(PeriodOf(b, 2800), wanted, 1.5);
  // The level stays about the same.
  double in = 0, out = 0;
  for (std::size_t i = 300; i < 4300; ++i) {
    in += (before[i] - 128.0) * (before[i] - 128.0);
    out += (b[i] - 128.0) * (b[i] - 128.0);
  }
  EXPECT_NEAR(10 * std::log10(out / in), 0, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Pitches, MelodyPitch,
                         ::testing::Values(PitchCase{165}, PitchCase{200}, PitchCase{255}));

// Power per bin of x over [lo, hi) Hz, Hann-windowed.
double BandPower(const std::vector<double>& x, double lo, double hi) {
  const std::size_t n = x.size();
  double sum = 0;
  int bins = 0;
  for (std::size_t k = 1; k < n / 2; ++k) {
    const double hz = 11025.0 * double(k) / double(n);
    if (hz < lo || hz >= hi) continue;
    double re = 0, im = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
      re += w * x[i] * std::cos(2 * M_PI * double(k * i) / double(n));
      im -= w * x[i] * std::sin(2 * M_PI * double(k * i) / double(n));
    }
    sum += re * re + im * im;
    ++bins;
  }
  return sum / bins;
}

TEST(Melody, RoundingNoiseIsMovedOutOfTheTopOfTheBand) {
  // The same quiet, slightly breathy voice, and the voice eight times
  // louder (exact in 8 bits), re-pitched alike: the louder one divided by
  // eight is the re-pitched voice with an eighth of the rounding error.
  // What is left against it is the quiet one's rounding noise.
  constexpr int kLouder = 8;
  Bytes quiet = Voice(3000, 0, 13);
  std::mt19937 random(3);
  for (std::uint8_t& v : quiet) v = std::uint8_t(v + int(random() % 3) - 1);
  Bytes loud(quiet.size());
  for (std::size_t i = 0; i < quiet.size(); ++i)
    loud[i] = std::uint8_t(128 + kLouder * (quiet[i] - 128));
  Bytes a = quiet, b = loud;
  const std::vector<diphone::UnitSpan> units = {{0, 3000, 170, 170}};
  diphone::ApplyMelody(a, units);
  diphone::ApplyMelody(b, units);
  ASSERT_NE(a, quiet);
  std::vector<double> error(2048);
  for (std::size_t i = 0; i < error.size(); ++i) {
    const std::size_t at = 500 + i;
    error[i] = (a[at] - 128.0) - (b[at] - 128.0) / kLouder;
  }
  double power = 0;
  for (double e : error) power += e * e;
  // About one rounding's worth overall (white: 1/12 of a step squared)...
  EXPECT_LT(power / double(error.size()), 3.0 / 12);
  // ...but far less of it above 3.7 kHz, where the voice is weakest, than
  // below 2 kHz (white noise: as much).
  EXPECT_LT(BandPower(error, 3700, 5500), 0.4 * BandPower(error, 100, 2000));
}

class MelodySynthTest : public DiphoneTest {};

TEST_F(MelodySynthTest, OnItRepitchesWithTheSameTimingOffItPlaysTheUnitsAsTheyAre) {
  WriteDatabase({{"$KA", Voice(1500)}, {"$ZA", Voice(1500, 20)}, {"$1", Voice(300, 5)}});
  ASSERT_EQ(Start(), 0);
  // Two words; the unstressed units lose 400 samples.
  const std::string text = "[ka][ka /zA 1]";
  diphone::SpeakPhonemes(text);
  const Bytes plain = Samples();
  const std::size_t blocks = sink_.blocks.size();
  sink_.Clear();
  diphone::SetMelody(true);
  diphone::SetFollowingMark('?');
  diphone::SpeakPhonemes(text);
  const Bytes sung = Samples();
  EXPECT_EQ(sink_.blocks.size(), blocks);
  ASSERT_EQ(sung.size(), plain.size());
  ASSERT_EQ(sung.size(), 1100u + 100 + 1100 + 1500 + 300);
  EXPECT_NE(sung, plain);
  // The group pause between the words stays silence.
  for (std::size_t i = 1100; i < 1200; ++i) EXPECT_EQ(sung[i], 128) << i;
  // A question: its stressed last syllable ends higher than the text began.
  EXPECT_LT(PeriodOf(sung, 3100), PeriodOf(sung, 200) - 3);
  sink_.Clear();
  diphone::SetMelody(false);
  diphone::SpeakPhonemes(text);
  EXPECT_EQ(Samples(), plain);
}

// Whatever the phoneme string, also one that fills the buffer several
// times over, the melody hands on blocks of the same sizes.
TEST_F(MelodySynthTest, AnyPhonemeStringKeepsItsTiming) {
  WriteLetter(109, Filled(100, 42));
  WriteDatabase({{"$KA", Voice(20000)}, {"$A", Voice(15000, 9)}, {"$NN", Voice(800, 30)}});
  ASSERT_EQ(Start(), 0);
  const std::string alphabet = "[]/ _^~kKaAeEiIoOuUwyrsnmdjtch,.;:?1";
  std::mt19937 random(5);
  std::size_t longest = 0;
  for (int round = 0; round < 200; ++round) {
    std::string phonemes(random() % 200, ' ');
    for (char& c : phonemes) c = alphabet[random() % alphabet.size()];
    std::vector<std::size_t> sizes[2];
    for (bool on : {false, true}) {
      sink_.Clear();
      diphone::SetMelody(on);
      diphone::SetFollowingMark(on ? '?' : 0);
      diphone::SpeakPhonemes(phonemes);
      for (const auto& b : sink_.blocks) sizes[on].push_back(b.samples.size());
    }
    ASSERT_EQ(sizes[0], sizes[1]) << phonemes;
    longest = std::max(longest, sizes[0].size());
  }
  EXPECT_GE(longest, 2u) << "no string filled the buffer";
}

}  // namespace
}  // namespace diphone_test
