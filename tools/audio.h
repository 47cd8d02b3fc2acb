// Sound handling for the voice builder: WAV files, resampling, trimming,
// levels and the 8-bit format the system plays.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mkvoice {

constexpr int kRate = 11025;

struct Sound {
  int rate = kRate;
  std::vector<float> samples;  // mono, -1..1
};

// PCM WAV, 8 or 16 bits, any rate and channel count (mixed to mono).
bool ReadWav(const std::string& path, Sound& sound);
// 8-bit unsigned mono with the canonical 44-byte header.
bool WriteWav8(const std::string& path, const std::vector<std::uint8_t>& samples, int rate);

Sound Resample(const Sound& in, int rate);
// Removes leading and trailing stretches quieter than `threshold` of the
// peak, keeping up to `keepStartMs` and `keepEndMs` of them.
void Trim(Sound& sound, float threshold, int keepStartMs, int keepEndMs);
// Keeps the sound from where its 10 ms level first reaches `fraction` of
// the loudest 10 ms to where it last falls below it (the natural onset and
// decay above that level), and `keepStartMs` / `keepEndMs` around them.
void TrimToLevel(Sound& sound, float fraction, int keepStartMs, int keepEndMs);
// Scales so that the highest sample sits at `peak`: nothing clips.
void Normalize(Sound& sound, float peak);
// Lifts quiet sounds (fricatives, weak endings) toward the loud ones, up to
// `maxGain`, so that they survive 8-bit samples; near-silence stays as it is.
// The loud level is `reference` (an envelope RMS), or when 0 that of the sound.
void Compress(Sound& sound, float maxGain, float reference = 0);
// RMS over 10 ms around each sample.
std::vector<float> Envelope(const Sound& sound);
float Percentile(const std::vector<float>& samples, double fraction);
void Fade(Sound& sound, int inMs, int outMs);
// Fades in and out along a fourth power: the first and last milliseconds
// come out near silence, what lies further in is hardly touched.
void FadeEdges(Sound& sound, int inMs, int outMs);
std::vector<std::uint8_t> To8Bit(const std::vector<float>& samples);

}  // namespace mkvoice
