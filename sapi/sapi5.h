// The SAPI 5 voice as a speech server: one of the installed voices by
// number, its rate, asynchronous speech, the end of speech polled through
// the voice's speak-complete event. Two copies: the plain kind assigns the
// voice through the voice's own property call, kind 54 (namespace byname)
// by the property's name through late binding.
#pragma once
#include <string>
#include <vector>

#include "platform/voices.h"

namespace sapi {

bool Sapi5Start(int voice, int rate, int pitch);
void Sapi5Speak(const std::string& text);
bool Sapi5Busy();
void Sapi5Stop();

namespace byname {
bool Sapi5Start(int voice, int rate, int pitch);
void Sapi5Speak(const std::string& text);
bool Sapi5Busy();
void Sapi5Stop();
}  // namespace byname

// The installed voices as Sapi5Start numbers them (the first is voice 1);
// false with a reason when there is no voice object to ask.
bool Sapi5Voices(std::vector<platform::VoiceToken>& voices, std::string& error);

// Texts a started voice of either copy did not take since the program
// began (each gave the beep instead: the server went away, stopped making
// progress or refused them).
int Sapi5UntakenTexts();

// Both copies let go of their voices (at the end of the program).
void Sapi5Release();

}  // namespace sapi
