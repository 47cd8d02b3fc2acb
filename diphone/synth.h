// The diphone database and concatenative synthesis of phoneme strings.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "diphone/rules.h"
#include "platform/sink.h"

namespace diphone {

// "DIFONES2" after DiphoneStartup.
extern CountedString<8> DatabaseName;
extern std::string DiphoneFolder;  // ends in a separator
extern std::string LetterFolder;   // the spelled characters' recordings; ends in a separator

// In samples at 11025 per second.
struct Timing {
  int cut = 400;         // removed from an unstressed piece
  int minimum = 0;       // an unstressed piece is not cut below this
  int groupPause = 100;  // silence between groups
};

// What the caller gives the synthesizer: its folders (a separator is added
// where missing), its timing, and the sink that takes every finished block
// of 8-bit mono samples at 11025 per second (none: they are dropped). The
// sink must outlive the synthesizer's use of it.
struct Setup {
  std::string letterFolder;
  std::string diphoneFolder;
  Timing timing;
  bool melody = false;  // ENTOACAO: a pitch contour over each phrase
  platform::SampleSink* sink = nullptr;
};

// The format of every block handed to the sink.
constexpr platform::SampleFormat kSampleFormat{11025, 1, 8};

// 0 success; 1 a folder, the index or the data file missing or not a regular
// file; 2 the rule or the exception file cannot be read.
int DiphoneStartup(const Setup& setup);
void DiphoneShutdown();  // safe at any time
void SetDiphoneTiming(int cut, int minimum, int groupPause);
int DiphoneCut();
int DiphoneMinimum();
int GroupPause();
void SpeakPhonemes(const std::string& phonemes);
// The melody (ENTOACAO): off, the units sound as recorded, at 200 Hz; on,
// each phrase gets a contour. Lengths and timing are the same either way.
void SetMelody(bool on);
bool Melody();
// The mark the caller speaks right after the next phoneme string (0: none,
// the text ends): its last phrase falls before a full stop or the end, rises
// before a question mark and goes on before anything else. Holds for one
// SpeakPhonemes.
void SetFollowingMark(char mark);
std::size_t IndexCount();

constexpr int kPeriodPause = 8000;
constexpr int kCommaPause = 4000;
constexpr int kSemicolonPause = 6000;
constexpr int kColonPause = 8000;
constexpr std::size_t kAudioBufferSize = 64000;
constexpr std::size_t kWaveHeaderSize = 44;

// How the unit names asked for were served. Every name counts, also those
// a fallback asks for.
struct UnitStats {
  long found = 0;                       // in the index
  long vowelFallback = 0;               // played as name minus its vowel, then $vowel
  long circFallback = 0;                // ...CIRC: consonant part, then $vCIRC
  long tilFallback = 0;                 // ...TIL: closed vowel (or i/u), then $nn
  long noise = 0;                       // missing name of up to 2 characters
  long silent = 0;                      // missing, no fallback
  long letterFound = 0;                 // letter files played
  long letterMissing = 0;               // letter files missing or empty
  std::map<std::string, long> missing;  // names that became noise or silence
};
const UnitStats& Stats();
void ResetStats();

}  // namespace diphone
