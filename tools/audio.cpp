/*
 * Loads WAV files into mono float samples, reshapes them and turns them into 8-bit samples for
 * writing. The functions share no state; those that take a non-const Sound change it in place.
 * Envelope supplies the short-term level by which TrimToLevel cuts and Compress sets its gain.
 * Compress can push samples past full scale, so Normalize belongs after it and before To8Bit,
 * which clamps whatever is still too high.
 */
#include "tools/audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/riff.h"

namespace mkvoice {
namespace {

using platform::riff::Le16;
using platform::riff::Le32;

}  // namespace

// Walks the RIFF chunks until the first usable "data"; `sound` is untouched when it returns false.
bool ReadWav(const std::string& path, Sound& sound) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return false;
  int channels = 0, bits = 0, rate = 0;
  std::size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    const unsigned char* chunk = bytes.data() + pos;
    std::size_t size = Le32(chunk + 4);
    std::size_t body = pos + 8;
    // A chunk that claims more bytes than the file holds is read up to the end of the file.
    std::size_t avail = std::min(size, bytes.size() - body);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && avail >= 16) {
      if (Le16(chunk + 8) != 1) return false;  // PCM only
      channels = Le16(chunk + 10);
      rate = int(Le32(chunk + 12));
      bits = Le16(chunk + 22);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // Still zero if no "fmt " chunk came first, so the data cannot be interpreted.
      if (channels < 1 || (bits != 8 && bits != 16) || rate <= 0) return false;
      int width = bits / 8 * channels;
      // An incomplete last frame is dropped.
      std::size_t frames = avail / width;
      sound.rate = rate;
      sound.samples.assign(frames, 0.0f);
      for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) {
          const unsigned char* s = bytes.data() + body + f * width + c * (bits / 8);
          // 8-bit samples are unsigned around 128, 16-bit ones signed: byte 0 and word 0x8000 both
          // give -1.
          sum += bits == 8 ? (s[0] - 128) / 128.0f : std::int16_t(Le16(s)) / 32768.0f;
        }
        sound.samples[f] = sum / channels;
      }
      return true;
    }
    // Chunks are padded to an even length: a body of 5 bytes is followed by one pad byte.
    pos = body + size + (size & 1);
  }
  return false;
}

bool WriteWav8(const std::string& path, const std::vector<std::uint8_t>& samples, int rate) {
  const auto header =
      platform::riff::WaveHeader(std::uint32_t(samples.size()), std::uint32_t(rate), 1, 8);
  std::vector<std::uint8_t> out(header.begin(), header.end());
  out.insert(out.end(), samples.begin(), samples.end());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  return bool(file);
}

// Windowed-sinc interpolation with the cut-off below the lower Nyquist rate.
Sound Resample(const Sound& in, int rate) {
  if (in.rate == rate) return in;
  Sound out;
  out.rate = rate;
  double step = double(in.rate) / rate;
  // Halving the rate gives 0.45, so what would fold back is filtered out first; raising it gives
  // 0.9.
  double cutoff = 0.9 * std::min(1.0, double(rate) / in.rate);  // of the input Nyquist
  const int half = 24;
  std::size_t count = std::size_t(in.samples.size() / step);
  out.samples.resize(count);
  const long n = long(in.samples.size());
  for (std::size_t i = 0; i < count; ++i) {
    double t = i * step;
    long centre = long(std::floor(t));
    double sum = 0, weight = 0;
    for (long k = centre - half + 1; k <= centre + half; ++k) {
      double x = t - k;
      // At x = 0 the quotient is 0/0; its limit is the cut-off.
      double sinc = x == 0 ? cutoff : std::sin(M_PI * cutoff * x) / (M_PI * x);
      double window = 0.5 + 0.5 * std::cos(M_PI * x / half);
      double h = sinc * window;
      // Taps beyond the input count in the weight but not in the sum, so the signal is treated as
      // silent outside its ends. Dividing by the weight keeps a constant level unchanged.
      weight += h;
      if (k >= 0 && k < n) sum += h * in.samples[std::size_t(k)];
    }
    out.samples[i] = float(weight != 0 ? sum / weight : 0);
  }
  return out;
}

void Trim(Sound& sound, float threshold, int keepStartMs, int keepEndMs) {
  auto& s = sound.samples;
  if (s.empty()) return;
  float peak = 0;
  for (float v : s) peak = std::max(peak, std::fabs(v));
  if (peak == 0) {
    s.clear();
    return;
  }
  // The limit follows the sound's own peak, so a quiet recording is trimmed like a loud one.
  float limit = peak * threshold;
  std::size_t first = 0, last = s.size();
  while (first < s.size() && std::fabs(s[first]) < limit) ++first;
  while (last > first && std::fabs(s[last - 1]) < limit) --last;
  std::size_t keepStart = std::size_t(sound.rate) * keepStartMs / 1000;
  std::size_t keepEnd = std::size_t(sound.rate) * keepEndMs / 1000;
  // The comparison keeps the unsigned subtraction from wrapping when the sound starts within the
  // margin.
  first = first > keepStart ? first - keepStart : 0;
  last = std::min(s.size(), last + keepEnd);
  s = std::vector<float>(s.begin() + long(first), s.begin() + long(last));
}

// Works like Trim, but on the RMS level, so one stray sample counts for less. An empty sound has
// an empty envelope and leaves through the zero-peak branch.
void TrimToLevel(Sound& sound, float fraction, int keepStartMs, int keepEndMs) {
  auto& s = sound.samples;
  const std::vector<float> envelope = Envelope(sound);
  float peak = 0;
  for (float e : envelope) peak = std::max(peak, e);
  if (peak == 0) {
    s.clear();
    return;
  }
  const float limit = peak * fraction;
  std::size_t first = 0, last = s.size();
  while (first < s.size() && envelope[first] < limit) ++first;
  while (last > first && envelope[last - 1] < limit) --last;
  const std::size_t keepStart = std::size_t(sound.rate) * keepStartMs / 1000;
  const std::size_t keepEnd = std::size_t(sound.rate) * keepEndMs / 1000;
  first = first > keepStart ? first - keepStart : 0;
  last = std::min(s.size(), last + keepEnd);
  s = std::vector<float>(s.begin() + long(first), s.begin() + long(last));
}

float Percentile(const std::vector<float>& samples, double fraction) {
  if (samples.empty()) return 0;
  std::vector<float> mags(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) mags[i] = std::fabs(samples[i]);
  // Rounds down to an existing rank: 0.95 of 20 values gives index 18. The min holds fractions
  // above 1 at the largest value.
  std::size_t k = std::min(mags.size() - 1, std::size_t(fraction * (mags.size() - 1)));
  // Puts only rank k in its place, cheaper than a full sort; it reorders the copy, not the
  // caller's samples.
  std::nth_element(mags.begin(), mags.begin() + long(k), mags.end());
  return mags[k];
}

void Normalize(Sound& sound, float peak) {
  float level = 0;
  for (float v : sound.samples) level = std::max(level, std::fabs(v));
  // Silence has no level to scale from and would divide by zero.
  if (level <= 0) return;
  const float gain = peak / level;
  for (float& v : sound.samples) v *= gain;
}

std::vector<float> Envelope(const Sound& sound) {
  const auto& s = sound.samples;
  // 5 ms on each side: at 11025 Hz that is 55 samples, a window of 111 with the centre.
  const std::size_t half = std::size_t(sound.rate) / 200;
  std::vector<double> prefix(s.size() + 1, 0.0);
  // Running sums of squares give any window's energy by one subtraction, whatever its length.
  for (std::size_t i = 0; i < s.size(); ++i) prefix[i + 1] = prefix[i] + double(s[i]) * s[i];
  std::vector<float> envelope(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The window shrinks at the ends and the mean is taken over what remains; it holds at least
    // sample i, so b - a is never 0.
    std::size_t a = i > half ? i - half : 0, b = std::min(s.size(), i + half + 1);
    envelope[i] = float(std::sqrt((prefix[b] - prefix[a]) / double(b - a)));
  }
  return envelope;
}

void Compress(Sound& sound, float maxGain, float reference) {
  auto& s = sound.samples;
  if (s.empty()) return;
  std::vector<float> envelope = Envelope(sound);
  // The 95th percentile keeps a brief burst from setting the loud level.
  if (reference <= 0) reference = Percentile(envelope, 0.95);
  if (reference <= 0) return;
  // Full lift applies down to the knee, then falls off linearly towards the floor, so background
  // noise is not raised with the speech.
  const float knee = reference / 64, floor = reference / 256;
  for (std::size_t i = 0; i < s.size(); ++i) {
    float e = envelope[i], gain;
    if (e >= knee)
      gain = std::min(maxGain, std::sqrt(reference / e));
    else
      gain = std::max(
          1.0f, std::min(maxGain, std::sqrt(reference / knee)) * (e - floor) / (knee - floor));
    // Gain never drops below 1, so parts louder than the reference keep their level.
    s[i] *= std::max(1.0f, gain);
  }
}

// Linear ramps whose outermost samples become exactly 0. A length of 0 ms skips its loop, and with
// it the division by zero; in a sound shorter than both fades together, the ramps overlap and
// multiply.
void Fade(Sound& sound, int inMs, int outMs) {
  auto& s = sound.samples;
  std::size_t in = std::min(s.size(), std::size_t(sound.rate) * inMs / 1000);
  std::size_t out = std::min(s.size(), std::size_t(sound.rate) * outMs / 1000);
  for (std::size_t i = 0; i < in; ++i) s[i] *= float(i) / in;
  for (std::size_t i = 0; i < out; ++i) s[s.size() - 1 - i] *= float(i) / out;
}

void FadeEdges(Sound& sound, int inMs, int outMs) {
  auto& s = sound.samples;
  const std::size_t in = std::min(s.size(), std::size_t(sound.rate) * inMs / 1000);
  const std::size_t out = std::min(s.size(), std::size_t(sound.rate) * outMs / 1000);
  // Halfway through the fade the factor is only 0.0625, about -24 dB.
  auto curve = [](std::size_t i, std::size_t n) {
    const float f = float(i) / float(n);
    return f * f * f * f;
  };
  for (std::size_t i = 0; i < in; ++i) s[i] *= curve(i, in);
  for (std::size_t i = 0; i < out; ++i) s[s.size() - 1 - i] *= curve(i, out);
}

std::vector<std::uint8_t> To8Bit(const std::vector<float>& samples) {
  std::vector<std::uint8_t> out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Scaling by 127 maps -1, 0 and 1 to 1, 128 and 255, symmetrical around the midpoint.
    long v = std::lround(samples[i] * 127.0f) + 128;
    // Clamps before narrowing: 1.5 would give 319, which wraps to 63 in a byte.
    out[i] = std::uint8_t(std::clamp(v, 0L, 255L));
  }
  return out;
}

}  // namespace mkvoice
