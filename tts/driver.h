// The rule-based TTS put together: MBROLA with its voice, the five data
// files, the pipeline text → MBROLA lines → samples → WAV player; and the
// adapter through which the speech-server dispatcher drives it as server
// kind 3.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "tts/prosody.h"

namespace tts {

constexpr std::size_t kReadSamples = 64000;  // one read_MBR at most
constexpr std::size_t kWaveHeader = 44;
constexpr std::size_t kPlayLimit = 63999;   // bytes collected before they are played
constexpr std::size_t kMinPlayBytes = 256;  // the last piece is padded to this
constexpr std::size_t kMaxPiece = 1000;     // bytes of text through the pipeline at once

extern std::string DatabasePath;  // given to init_MBR
extern std::string LastError;     // why the last InitTts failed (at most 255 characters)
extern double PitchFactor;        // 1.0 at start
extern double DurationFactor;     // 1.0 at start

// MBROLA and its database, then the data files (empty names: portug.*).
bool InitTts(const std::string& databaseName, const std::string& ruleFile,
             const std::string& exceptionFile, const std::string& abbreviationFile,
             const std::string& prosodyFile, const std::string& diphoneFile);
// The data files alone (InitTts's second half): false with LastError set.
bool LoadTtsFiles(const std::string& ruleFile, const std::string& exceptionFile,
                  const std::string& abbreviationFile, const std::string& prosodyFile,
                  const std::string& diphoneFile);
void TtsSetFactors(double pitchFactor, double durationFactor);
// Queues the text's sound; false when a write to the synthesizer failed
// (the synthesizer is then started again and the rest still sent).
bool TtsSpeak(const std::string& text);
void TtsStop();
bool TtsBusy();
// Why the synthesizer was given up (it kept dying or hanging); empty while
// it works. InitTts starts afresh.
const std::string& TtsFailure();
// How many utterances lost speech to a synthesizer that died or hung (and
// was started again), in a sentence; empty when none did. InitTts clears it.
std::string TtsLoss();
// Ends the synthesizer's process, waiting a bounded time for it.
void TtsShutdown();
// The length of the first piece TtsSpeak takes of a text: up to a sentence
// end and the blanks after it, or at most kMaxPiece bytes cut after a blank.
std::size_t PieceEnd(std::string_view text);
// The MBROLA input lines TtsSpeak would send for a text.
LineList TtsMbrolaLines(const std::string& text);

// The adapter's settings, section ILVARTTS, read by IlvarReadSettings.
struct IlvarSettings {
  std::string database;  // MBROLA_DB, "br4"
  std::string folder;    // DIR, ending in "\"
  std::string base;      // BASE, "portug"
  std::string File(const char* extension) const { return folder + base + extension; }
};
extern IlvarSettings Ilvar;

// At program start: the settings, their defaults and the file names.
void IlvarReadSettings();
bool IlvarStart(int voice, int speed, int tone);
void IlvarSpeak(const std::string& text);
bool IlvarBusy();
void IlvarStop();
// Loads the data files and sets the factors of IlvarStart, without the
// synthesizer: enough for TtsMbrolaLines.
bool IlvarStartText(int speed, int tone);

// Reads the settings and plugs the adapter into the dispatcher as kind 3.
void RegisterIlvarServer();

}  // namespace tts
