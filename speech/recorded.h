// Recorded speech: prompts, characters, beep, tick, busy and stop.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace speech {

extern std::string PromptFolder;       // ends in "\" unless empty
extern std::string LetterFolder;       // ends in "\"
extern std::string SynthLetterFolder;  // ends in "\"
extern bool ServerActive;
extern int ConfiguredServerKind;  // TIPOSAPI, 5 until read
extern bool PendingServerSpeech;
extern bool StopRequested;

void SpeechLoad();  // when the speech layer is loaded: the tick, the flags
void PlayPrompt(const std::string& name);
void SpeakChar(char c);
void SpellText(const std::string& text);
void PauseUnlessKey(int milliseconds);
void PlayBeep();
void PlayTick();
char ReadKeyAndEcho();
bool SpeechBusy();
void WaitPendingSpeech();
void PlayWaveImageAndWait(const std::uint8_t* image, std::size_t length);
void StopSpeech();
void StopSpeechTwice();
void MakeWaveHeader(std::uint8_t* image, std::uint32_t dataLength, std::uint32_t rate,
                    int channels, int bits);
std::string UpperCaseLatin1(const std::string& text);

}  // namespace speech
