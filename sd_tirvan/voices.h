// The module's two voices over the family's own text paths, and the sound
// device that carries their samples to Speech Dispatcher.
#pragma once
#include <memory>
#include <string>

#include "sd_tirvan/protocol.h"

namespace sdtirvan {

// How much of a stream the module's sound device hands on at a time: one
// AUDIO event, and one wake-up of its thread, per piece.
constexpr int kPieceMs = 500;

// Real clock, no window or Braille display, and a sound device whose samples
// go to the Audio of the message being spoken. Then the console and the
// speech layer with the user's settings. Call once, before the voices.
void StartModulePlatform();

// "tirvan-difones": SpeakText with the default diphone voice; the rate picks
// one of the five speeds.
std::unique_ptr<Voice> MakeDiphoneVoice();
// "tirvan-mbrola": the rule-based TTS over MBROLA; the rate sets its duration
// factor, the pitch its pitch factor.
std::unique_ptr<Voice> MakeMbrolaVoice();

// The speed (1..5) of a Speech Dispatcher rate (-100..100).
int SpeedOfRate(int rate);
// The diphone voice's pauses in percent of the speed's own: past the five
// speeds the pauses go on growing (to 200 at -100) or shrinking (to 50 at 100).
int PauseScaleOfRate(int rate);
// The TTS duration factor of a rate: 2 at -100, 1 at 0, 0.5 at 100.
double DurationOfRate(int rate);
// The TTS pitch factor of a pitch: 0.71 at -100, 1 at 0, 1.41 at 100.
double PitchOfPitch(int pitch);

}  // namespace sdtirvan
