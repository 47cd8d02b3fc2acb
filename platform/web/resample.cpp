/*
 * Converts a sample stream from one rate to another with a precomputed filter table. Start builds
 * a row of weights for each fractional position; Process appends the input to history_, computes
 * outputs while enough input lies ahead, then drops what no later output can reach.
 */
#include "platform/web/resample.h"

#include <algorithm>
#include <cmath>

namespace platform::web {

void Resampler::Start(double inRate, double outRate) {
  // 11025 to 44100 gives a step of 0.25, four outputs per input, and a cut of 1; 48000 to 24000
  // lowers the cut to 0.5.
  step_ = inRate / outRate;
  const double cut = std::min(1.0, outRate / inRate);
  constexpr double kPi = 3.14159265358979323846;
  // The extra row serves fractions that round up to 1: 0.999 * 256 rounds to 256.
  table_.assign(static_cast<std::size_t>((kPhases + 1) * 2 * kTaps), 0.0f);
  for (int p = 0; p <= kPhases; ++p) {
    const double frac = static_cast<double>(p) / kPhases;
    double sum = 0;
    float* w = &table_[static_cast<std::size_t>(p * 2 * kTaps)];
    for (int k = 0; k < 2 * kTaps; ++k) {
      // Tap k is the input sample at floor(t) - kTaps + 1 + k.
      const double x = (k - kTaps + 1) - frac;
      const double s = x == 0 ? 1.0 : std::sin(kPi * cut * x) / (kPi * cut * x);
      const double window = std::abs(x) >= kTaps ? 0.0 : 0.5 + 0.5 * std::cos(kPi * x / kTaps);
      w[k] = static_cast<float>(s * window);
      sum += w[k];
    }
    for (int k = 0; k < 2 * kTaps; ++k) w[k] = static_cast<float>(w[k] / sum);  // unity gain
  }
  // 32 zeros with the position at 16: the first output needs index 32, the first real sample.
  history_.assign(static_cast<std::size_t>(2 * kTaps), 0.0f);
  position_ = kTaps;
}

void Resampler::Process(const float* in, std::size_t n, std::vector<float>& out) {
  if (table_.empty()) Start(1, 1);
  history_.insert(history_.end(), in, in + n);
  for (;;) {
    const auto base = static_cast<std::size_t>(position_);
    if (base + kTaps >= history_.size()) break;
    const int phase =
        static_cast<int>(std::lround((position_ - static_cast<double>(base)) * kPhases));
    const float* w = &table_[static_cast<std::size_t>(phase * 2 * kTaps)];
    const float* x = &history_[base + 1 - kTaps];
    float acc = 0;
    for (int k = 0; k < 2 * kTaps; ++k) acc += w[k] * x[k];
    out.push_back(acc);
    position_ += step_;
  }
  // Keep what the next outputs still reach.
  const auto base = static_cast<std::size_t>(position_);
  // Leaves base at kTaps - 1 or more, so base + 1 - kTaps cannot go below 0; min covers a step
  // that jumps past the samples held.
  const std::size_t drop = std::min(base + 1 - kTaps, history_.size());
  history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(drop));
  position_ -= static_cast<double>(drop);
}

}  // namespace platform::web
