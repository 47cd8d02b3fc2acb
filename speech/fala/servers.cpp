/*
 * Connects the fala tool to the system voices: it registers and releases the SAPI servers, reads
 * the configured server kind and prints numbered voice lists. Lists go to standard output as
 * tab-separated lines and errors to standard error, so the list can be piped. ListVoices returns 0
 * or 1.
 */
#include "speech/fala/servers.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sapi/sapi4.h"
#include "sapi/sapi5.h"
#include "sapi/servers.h"
#include "speech/settings.h"

namespace fala {

void RegisterSystemVoices() {
  sapi::RegisterSapiServers();
}

void ReleaseSystemVoices() {
  sapi::ReleaseSapiServers();
}

int SettingsKind() {
  // atoi turns an empty or non-numeric setting into 0, which ListVoices treats like SAPI 5.
  return std::atoi(speech::ReadSetting("SERVFALA", "TIPOSAPI").c_str());
}

int ListVoices(int kind) {
  if (kind == 3) {
    std::fprintf(stderr, "fala: server kind 3 (the rule-based TTS) has no numbered voices\n");
    return 1;
  }
  std::string error;
  if (kind == 4) {
    std::vector<platform::espeak::ModeInfo> modes;
    if (!sapi::Sapi4Modes(modes, error)) {
      std::fprintf(stderr, "fala: %s\n", error.c_str());
      return 1;
    }
    // Voices are numbered from 1, so the first entry, index 0, is printed as 1.
    for (std::size_t i = 0; i < modes.size(); ++i) {
      std::printf("%zu\t%s\t%s\t%s\n", i + 1, modes[i].name.c_str(), modes[i].language.c_str(),
                  modes[i].identifier.c_str());
    }
    return 0;
  }
  std::vector<platform::speechd::VoiceToken> voices;
  if (!sapi::Sapi5Voices(voices, error)) {
    std::fprintf(stderr, "fala: no Speech Dispatcher: %s\n", error.c_str());
    return 1;
  }
  for (std::size_t i = 0; i < voices.size(); ++i) {
    std::printf("%zu\t%s\t%s\t%s\n", i + 1, voices[i].name.c_str(), voices[i].language.c_str(),
                voices[i].variant.c_str());
  }
  return 0;
}

}  // namespace fala
