// The libespeak-ng functions the engine calls, opened on first use, so that
// a program that never speaks through espeak-ng never maps it (nor the
// sound libraries it brings).
#include "platform/lazy.h"

#include <espeak-ng/speak_lib.h>

namespace {
constexpr const char* kLibrary = "libespeak-ng.so.1";
}  // namespace

extern "C" {

// These functions bear the library's own names and C linkage, so the engine calls them as if it
// were linked to it. The −1 for a missing library looks to StartLibrary like a failed start, and
// CreateEnum then returns nullptr.
int espeak_Initialize(espeak_AUDIO_OUTPUT output, int buflength, const char* path, int options) {
  TIRVAN_REAL(espeak_Initialize);
  return real ? real(output, buflength, path, options) : -1;
}

void espeak_SetSynthCallback(t_espeak_callback* callback) {
  TIRVAN_REAL(espeak_SetSynthCallback);
  // Without the library there is nothing to register; StartLibrary gets here only after a
  // successful espeak_Initialize.
  if (real) real(callback);
}

espeak_ERROR espeak_Synth(const void* text, size_t size, unsigned int position,
                          espeak_POSITION_TYPE positionType, unsigned int endPosition,
                          unsigned int flags, unsigned int* uniqueIdentifier, void* userData) {
  TIRVAN_REAL(espeak_Synth);
  return real ? real(text, size, position, positionType, endPosition, flags, uniqueIdentifier,
                     userData)
              : EE_INTERNAL_ERROR;
}

espeak_ERROR espeak_SetParameter(espeak_PARAMETER parameter, int value, int relative) {
  TIRVAN_REAL(espeak_SetParameter);
  return real ? real(parameter, value, relative) : EE_INTERNAL_ERROR;
}

int espeak_GetParameter(espeak_PARAMETER parameter, int current) {
  TIRVAN_REAL(espeak_GetParameter);
  return real ? real(parameter, current) : 0;
}

// ListModes takes nullptr as an empty list.
const espeak_VOICE** espeak_ListVoices(espeak_VOICE* voiceSpec) {
  TIRVAN_REAL(espeak_ListVoices);
  return real ? real(voiceSpec) : nullptr;
}

// The error makes Select return nullptr and Speak skip the synthesis.
espeak_ERROR espeak_SetVoiceByName(const char* name) {
  TIRVAN_REAL(espeak_SetVoiceByName);
  return real ? real(name) : EE_INTERNAL_ERROR;
}

}  // extern "C"
