// Prosody of the rule-based TTS: tokens tagged with intonation patterns
// before the phonemes, MBROLA input lines with durations and pitch targets
// after them. Data: the prosody file (.pro) and the voice's diphone list
// (.dfn). Text is Windows-1252.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace tts {

// A list of text lines passed between the stages.
using LineList = std::vector<std::string>;

// A fixed-capacity table with a count; entries beyond the capacity are not
// stored.
template <typename T, std::size_t N>
struct Table {
  std::array<T, N> items{};
  std::size_t count = 0;

  bool Add(const T& item) {
    if (count >= N) return false;
    items[count++] = item;
    return true;
  }
  void Clear() { count = 0; }
  const T* begin() const { return items.data(); }
  const T* end() const { return items.data() + count; }
  T* begin() { return items.data(); }
  T* end() { return items.data() + count; }
  static constexpr std::size_t Capacity() { return N; }
};

struct DurationEntry {
  std::string phoneme;  // at most 2 characters
  int duration = 0;     // milliseconds
};
struct TChave {
  std::string word;   // upper case
  std::string klass;  // at most 2 characters
};
struct TProsodia {
  std::string previous, own, next;  // at most 3 characters each; empty: any
  std::string pattern;
};

extern Table<DurationEntry, 100> DurationTable;
extern Table<TChave, 1000> KeyTable;  // sorted by word after loading
extern Table<TProsodia, 300> PatternTable;
extern int BasePitch;                     // HERTZ=, 230 at every load
extern std::array<int, 10> PitchPercent;  // TABHERTZ=, 0 each at every load
// DECLINAÇÃO=: percent the pitch falls per second of a sentence (at most
// 30 %), 0 at every load.
extern int Declination;
extern std::vector<std::string> DiphoneList;  // "a-b", sorted without regard to case

// Loads the .pro file: sections [DURAÇÃO], [CHAVES] and [PROSÓDIA], in any
// order. Every failure shows its message in a message box and answers
// false. A bad duration or an unreadable HERTZ=/TABHERTZ= value shows its
// message too, keeps the default (100 ms, 230 Hz, 0 %) and loading goes on.
bool LoadProsody(const std::string& fileName);
// The diphone list from the .dfn file; false when it cannot be read.
bool LoadDiphones(const std::string& fileName);
void ReleaseDiphones();
bool HasDiphone(const std::string& diphone);  // without regard to case

// One line per token: three pattern characters, "|", the token's text (empty
// for a sentence boundary).
LineList TagTokens(const std::string& normalizedText);

// The phoneme list (one phoneme, comment or empty line each) as MBROLA
// input lines: "name duration [position pitch]", comment lines and fillers.
LineList PhonemesToMbrola(const LineList& phonemeList, double pitchFactor, double durationFactor);

// The phoneme the last walk ended on; it is kept from one walk to the next.
const std::string& CurrentPhoneme();

namespace testing {
void ResetProsody();  // empty tables, defaults, no current phoneme
}  // namespace testing

}  // namespace tts
