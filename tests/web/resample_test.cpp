/*
 * Checks the streaming resampler by feeding it pure sines and measuring how much of chosen
 * frequencies comes out. Tone makes the input, Convert passes it through a fresh Resampler in one
 * call, and Level with Db turns the output into an amplitude or a ratio. The remaining tests drive
 * Process and Start directly, to pin down what carries over between calls and what a restart
 * forgets.
 */
#include "platform/web/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace platform::web {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<float> Tone(double hz, double rate, std::size_t n, double amplitude = 0.5) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] = static_cast<float>(amplitude * std::sin(2 * kPi * hz * i / rate));
  return x;
}

// The level of one frequency in the middle of a signal, Hann-windowed.
double Level(const std::vector<float>& x, double hz, double rate) {
  // The middle half keeps the filter's start-up and the signal's ends out of the measurement.
  const std::size_t from = x.size() / 4, n = x.size() / 2;
  double re = 0, im = 0, wsum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * kPi * i / (n - 1));
    re += w * x[from + i] * std::cos(2 * kPi * hz * i / rate);
    im += w * x[from + i] * std::sin(2 * kPi * hz * i / rate);
    wsum += w;
  }
  // Correlating a sine with itself averages half its amplitude, hence the 2; hypot makes the
  // result independent of phase.
  return 2 * std::hypot(re, im) / wsum;  // amplitude
}

double Db(double ratio) {
  return 20 * std::log10(ratio);
}

std::vector<float> Convert(const std::vector<float>& in, double from, double to) {
  Resampler r;
  r.Start(from, to);
  std::vector<float> out;
  r.Process(in.data(), in.size(), out);
  return out;
}

TEST(Resampler, The11025HzRecordingsAt44100KeepTheirToneWithoutImages) {
  const std::vector<float> out = Convert(Tone(1000, 11025, 11025), 11025, 44100);
  // Four outputs an input, the last kTaps inputs still in the filter and as
  // many of its silence ahead of the first.
  EXPECT_NEAR(static_cast<double>(out.size()), 44100, 4);
  EXPECT_NEAR(Level(out, 1000, 44100), 0.5, 0.01);
  // Linear interpolation leaves the image at 10025 Hz about 30 dB down.
  EXPECT_LT(Db(Level(out, 11025 - 1000, 44100) / 0.5), -60);
  // The other image beside the input rate, at 12025 Hz.
  EXPECT_LT(Db(Level(out, 11025 + 1000, 44100) / 0.5), -60);
}

TEST(Resampler, DownToALowerRateTheToneAboveItsNyquistIsGone) {
  const std::vector<float> out = Convert(Tone(8000, 48000, 48000), 48000, 11025);
  // 8000 Hz would fold to 3025 Hz.
  EXPECT_LT(Db(Level(out, 11025 - 8000, 11025) / 0.5), -40);
  // 2000 Hz lies under the new Nyquist of 5512.5 Hz, so the low-pass must leave its level alone.
  const std::vector<float> kept = Convert(Tone(2000, 48000, 48000), 48000, 11025);
  EXPECT_NEAR(Level(kept, 2000, 11025), 0.5, 0.01);
}

TEST(Resampler, PieceByPieceIsTheSameAsWhole) {
  const std::vector<float> in = Tone(440, 16537, 20000);
  const std::vector<float> whole = Convert(in, 16537, 48000);
  Resampler r;
  r.Start(16537, 48000);
  std::vector<float> pieces;
  std::size_t at = 0;
  for (std::size_t n : {1u, 7u, 300u, 2048u, 5u}) {
    for (; at + n <= in.size(); at += n) r.Process(in.data() + at, n, pieces);
  }
  r.Process(in.data() + at, in.size() - at, pieces);
  ASSERT_EQ(pieces.size(), whole.size());
  // Compared without tolerance: the filter's history and position must carry over between calls
  // exactly.
  for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(pieces[i], whole[i]) << i;
}

TEST(Resampler, StartBeginsFromSilence) {
  Resampler r;
  r.Start(11025, 44100);
  std::vector<float> out;
  const std::vector<float> loud(100, 1.0f);
  r.Process(loud.data(), loud.size(), out);
  r.Start(11025, 44100);
  out.clear();
  const std::vector<float> quiet(100, 0.0f);
  r.Process(quiet.data(), quiet.size(), out);
  // Without this, an empty output would pass the loop below unchecked.
  ASSERT_FALSE(out.empty());
  for (float v : out) EXPECT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace platform::web
