// Speech start-up and free text.
#pragma once
#include <string>

namespace speech {

void StartSpeech(int speed);
void ApplySynthesizerSettings();
void SpeakText(const std::string& text);
void SpeakPunctuation(char c);

}  // namespace speech
