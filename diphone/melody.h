// A pitch contour for the diphone voice: the units are recorded at a flat
// 200 Hz, so a pitch-synchronous overlap-add moves each period to where the
// contour wants it without changing the length of anything.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace diphone {

// The units' own pitch and period at 11025 samples per second.
constexpr double kUnitPitch = 200.0;
constexpr double kUnitPeriod = 11025.0 / kUnitPitch;  // 55.125 samples

// A group of a phoneme string as the synthesizer takes it.
struct GroupShape {
  bool syllable = false;  // plays units (not empty, not a letter or a pause)
  bool stressed = false;  // holds the stressed vowel of its word
  bool tail = false;      // the fade that ends a word: goes on at its syllable's pitch
  char mark = 0;          // a pause or a spelled mark that ends a phrase: , . ; : ? !
};

// The pitch in Hz over one group: from its start to its end.
struct PitchTarget {
  float from = 0, to = 0;
};

// The contour of a text, group by group: a gentle declination over each
// phrase, an accent on each stressed syllable, and at the phrase's end a
// fall (full stop, semicolon, colon, exclamation mark, or the end of the
// text), a rise (question mark) or a continuation rise (comma, or anything
// else that goes on). `following` is the mark after the text (0: none),
// for its last phrase. A tail holds its syllable's pitch; other groups that
// are no syllables get {0, 0}.
std::vector<PitchTarget> PlanMelody(const std::vector<GroupShape>& groups, char following = 0);

// Units as they lie in the sample buffer, with the pitch wanted over each.
struct UnitSpan {
  std::size_t start = 0, length = 0;
  float from = 0, to = 0;
};

// Re-pitches the units in place, 8-bit unsigned samples: each run of units
// that meet is overlap-added period by period at the wanted pitch. Samples
// outside the units stay as they are, and so does every length.
void ApplyMelody(std::span<std::uint8_t> samples, std::span<const UnitSpan> units);

}  // namespace diphone
