// Recorded speech: prompts, characters, spelling, beep, tick, the busy test
// and the stop of all speech, and the state all speech shares.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sink.h"

namespace speech {

extern std::string PromptFolder;       // the program's prompts; ends in "\" unless empty
extern std::string LetterFolder;       // shared "_" recordings; ends in "\"
extern std::string SynthLetterFolder;  // letter and number-word files; ends in "\"
extern bool ServerActive;
extern int ConfiguredServerKind;  // TIPOSAPI, 5 until read
extern bool PendingServerSpeech;
extern bool StopRequested;
// Pauses are silent samples played through the device instead of waits (an
// output that records the sound, such as the speech module); PauseScale
// scales them, in percent.
extern bool PausesAsSilence;
extern int PauseScale;

constexpr std::size_t kWaveHeaderSize = 44;

// When the speech layer is loaded: the flags, the tick, the WAV player's
// start-up (PlayerStartup).
void SpeechLoad();

// A plain file name: not empty, not "." or "..", no "/" or "\", no NUL or
// control character. Names from outside become file names only if this holds.
bool IsPlainFileName(const std::string& name);

void PlayPrompt(const std::string& name);
void SpeakChar(char c);
void SpellText(const std::string& text);
void PauseUnlessKey(int milliseconds);
void PlayBeep();
void PlayTick();
char ReadKeyAndEcho();
bool SpeechBusy();
void WaitPendingSpeech();
// `length` is the whole image, header included.
void PlayWaveImageAndWait(const std::uint8_t* image, std::size_t length);
// The sink of the speech layer: plays each block as a WAV image with
// PlayWaveImageAndWait. False when a key or a stop cut the block short.
platform::SampleSink& PlayingSink();
void StopSpeech();
void StopSpeechTwice();
// Writes the 44-byte canonical header at the start of image (at least 44 bytes).
void MakeWaveHeader(std::uint8_t* image, std::uint32_t dataLength, std::uint32_t rate, int channels,
                    int bits);

}  // namespace speech
