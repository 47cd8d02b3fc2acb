/*
 * Connects the program to the system voices and prints their numbered lists. Registration and
 * listing share one driver installation, made on first use, so either can come first and both see
 * the same outcome. A run registers before speech starts and, once the text is spoken, stops the
 * engines and asks whether any text was left unsaid.
 */
#include "fala/servers.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/drivers/drivers.h"
#include "sapi/sapi4.h"
#include "sapi/sapi5.h"
#include "sapi/servers.h"
#include "speech/settings.h"

namespace fala {
namespace {

// The voice drivers chosen once ($TIRVAN_SAPI4, $TIRVAN_SAPI5); false when
// a named one is unknown, said on standard error.
bool SystemVoicesInstalled() {
  // The static runs the installation on the first call alone; a failure is remembered, not tried
  // again.
  static const bool installed = platform::InstallSystemVoices();
  return installed;
}

}  // namespace

void RegisterSystemVoices() {
  if (SystemVoicesInstalled()) sapi::RegisterSapiServers();
}

void ReleaseSystemVoices() {
  sapi::ReleaseSapiServers();
}

std::string SystemVoiceLoss() {
  const int untaken = sapi::Sapi5UntakenTexts();
  if (untaken == 0) return "";
  return "the Speech Dispatcher voice did not take " + std::to_string(untaken) +
         (untaken == 1 ? " text" : " texts") + " (the server went away or stopped answering): " +
         (untaken == 1 ? "it was" : "they were") + " not said";
}

int SettingsKind() {
  // atoi turns an absent or non-numeric setting into 0, which ListVoices sends to the Speech
  // Dispatcher branch.
  return std::atoi(speech::ReadSetting("SERVFALA", "TIPOSAPI").c_str());
}

int ListVoices(int kind) {
  if (kind == 3) {
    std::fprintf(stderr, "fala: server kind 3 (the rule-based TTS) has no numbered voices\n");
    return 1;
  }
  // Run lists voices before it registers any, so the drivers are installed from here.
  if (!SystemVoicesInstalled()) return 1;
  // Name, language and what tells the voice apart, one row a voice.
  std::vector<std::array<std::string, 3>> rows;
  std::string error;
  if (kind == 4) {
    std::vector<platform::ModeInfo> modes;
    if (!sapi::Sapi4Modes(modes, error)) {
      std::fprintf(stderr, "fala: %s\n", error.c_str());
      return 1;
    }
    for (const auto& m : modes) rows.push_back({m.name, m.language, m.identifier});
  } else {
    std::vector<platform::VoiceToken> voices;
    if (!sapi::Sapi5Voices(voices, error)) {
      std::fprintf(stderr, "fala: no Speech Dispatcher: %s\n", error.c_str());
      return 1;
    }
    for (const auto& v : voices) rows.push_back({v.name, v.language, v.variant});
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::printf("%zu\t%s\t%s\t%s\n", i + 1, rows[i][0].c_str(), rows[i][1].c_str(),
                rows[i][2].c_str());
  }
  return 0;
}

}  // namespace fala
