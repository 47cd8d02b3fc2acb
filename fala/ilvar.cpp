/*
 * Starts the rule-based TTS on two paths that read the same SERVFALA settings: as a speech server
 * chosen for one run, or as text loading only, for printing MBROLA lines.
 */
#include "fala/ilvar.h"

#include <cstdio>
#include <cstdlib>

#include "platform/text.h"
#include "speech/dispatcher.h"
#include "speech/recorded.h"
#include "speech/settings.h"
#include "tts/driver.h"

namespace fala {

namespace {

int IntSetting(const char* section, const char* key) {
  // A missing or non-numeric setting becomes 0, since atoi finds no digits.
  return std::atoi(speech::ReadSetting(section, key).c_str());
}

}  // namespace

void RegisterSpeechServers() {
  tts::RegisterIlvarServer();
}

bool StartServerForRun(int kind) {
  int rate = IntSetting("SERVFALA", "VELOCIDADE");
  // Kind 4 keeps a rate above 10; for the others it becomes 0, so 150 turns into 0 while 10 stays
  // 10.
  if (kind != 4 && rate > 10) rate = 0;
  speech::ServerActive =
      speech::ServerStart(IntSetting("SERVFALA", "VOZ"), rate, IntSetting("SERVFALA", "TOM"), kind);
  speech::ConfiguredServerKind = kind;
  return speech::ServerActive;
}

bool PrintMbrolaLines(const std::string& text) {
  static bool loaded = false;
  if (!loaded) {
    int rate = IntSetting("SERVFALA", "VELOCIDADE");
    if (rate > 10) rate = 0;
    if (!tts::IlvarStartText(rate, IntSetting("SERVFALA", "TOM"))) {
      std::fprintf(stderr, "fala: %s (data files %s%s.*)\n",
                   platform::Cp1252ToUtf8(tts::LastError).c_str(),
                   platform::Cp1252ToUtf8(tts::Ilvar.folder).c_str(),
                   platform::Cp1252ToUtf8(tts::Ilvar.base).c_str());
      return false;
    }
    // Set only after a successful load, so a failed one is tried again on the next call.
    loaded = true;
  }
  for (const std::string& line : tts::TtsMbrolaLines(text)) {
    std::printf("%s\n", platform::Cp1252ToUtf8(line).c_str());
  }
  return true;
}

}  // namespace fala
