// Sample-rate conversion for the page's sound: a windowed-sinc filter
// (16 taps a side, Hann window, cut at the lower of the two Nyquist
// frequencies) that carries its history from one piece to the next, so a
// stream converted piece by piece sounds as if converted whole. Linear
// interpolation would leave the 11025 Hz recordings' images above 5 kHz
// some 30 dB down, heard as hiss.
#pragma once
#include <cstddef>
#include <vector>

namespace platform::web {

class Resampler {
 public:
  static constexpr int kTaps = 16;  // each side
  static constexpr int kPhases = 256;

  // From now on inRate to outRate, starting from silence.
  void Start(double inRate, double outRate);
  // The output for the next n input samples, appended to out. The output
  // lags the input by kTaps input samples.
  void Process(const float* in, std::size_t n, std::vector<float>& out);

 private:
  double step_ = 1;           // input samples per output sample
  std::vector<float> table_;  // (kPhases + 1) × 2·kTaps weights
  std::vector<float> history_;
  double position_ = 0;  // the next output's place in history_
};

}  // namespace platform::web
