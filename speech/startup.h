// Speech start-up and free text.
#pragma once
#include <string>
#include <string_view>

#include "diphone/synth.h"
#include "platform/window.h"

namespace speech {

// Pauses in milliseconds, set by ApplySynthesizerSettings.
extern int PausaPonto;       // after a full stop, 250
extern int PausaVirg;        // after a comma or a hyphen, 150
extern int PausaDoisPontos;  // after a colon, semicolon or bracket, 200

// The magnifier, set by the low-vision start-up (nothing draws with it).
extern int MagnifierFactor;
extern int MagnifierTextColour;
extern int MagnifierBackColour;
extern int MagnifierCursorColour;
extern platform::HFONT MagnifierFont;  // 0: none
extern bool MagnifierOn;

// The speech speed chosen at start-up (1..5).
extern int SpeechSpeed;

// Starts the speech layer; speed <= 0 takes VELOCIDADE from the settings.
// Ends the program when the diphone synthesizer cannot start.
void StartSpeech(int speed, const std::string& promptFolder);
// The SINTETIZADOR settings of one speed (1..5).
void ApplySynthesizerSettings(int speed);
// What the diphone synthesizer starts with: the TRADUTOR folders dirLetras
// and DIRDIFONES, the SINTETIZADOR timing of the speed, and the speech
// layer's playing sink.
diphone::Setup DiphoneSettings(int speed);
// Sets SynthLetterFolder and starts the synthesizer with `setup`; its result.
int StartDiphoneSynthesizer(const diphone::Setup& setup);
// Speaks free text: whole to the speech server, or locally.
void SpeakText(const std::string& text);
// Speaks the punctuation mark the text begins with, then pauses.
void SpeakPunctuation(std::string_view text);

}  // namespace speech
