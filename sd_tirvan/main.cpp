// sd_tirvan: a Speech Dispatcher output module with the family's voices,
// "tirvan-difones" (the diphone voice) and "tirvan-mbrola" (the rule-based
// TTS over MBROLA), both Brazilian Portuguese. Speech Dispatcher starts it
// as `sd_tirvan CONFIGFILE` and talks to it on standard input and output;
// the sound goes back to the server (its server audio).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "diphone/synth.h"
#include "sd_tirvan/protocol.h"
#include "sd_tirvan/voices.h"
#include "speech/startup.h"

namespace {

// The module's configuration file: "TirvanTrace FILE" asks for a trace of
// the protocol; other lines belong to Speech Dispatcher.
std::string TraceFile(const char* config) {
  std::ifstream in(config);
  std::string key, value;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    if (words >> key >> value && key == "TirvanTrace") return value;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  sdtirvan::StartModulePlatform();
  auto difones = sdtirvan::MakeDiphoneVoice();
  auto mbrola = sdtirvan::MakeMbrolaVoice();

  sdtirvan::Module module(
      {{"tirvan-difones", "pt-BR"}, {"tirvan-mbrola", "pt-BR"}},
      [&](const sdtirvan::Settings& s) -> sdtirvan::Voice* {
        return s.voice == "tirvan-mbrola" ? mbrola.get() : difones.get();
      },
      std::cout);
  // The diphone voice is the default: without its data nothing can speak.
  if (const int code = speech::StartDiphoneSynthesizer(speech::DiphoneSettings(3)); code != 0) {
    module.SetInitProblem("the diphone voice has no data (start-up error " + std::to_string(code) +
                          "); check the Tirvan.ini settings");
  }
  diphone::DiphoneShutdown();
  // A piece of the device (with the quiet held before it) is one event.
  module.SetPacing(2 * sdtirvan::kPieceMs, 2 * sdtirvan::kPieceMs);
  if (argc > 1) module.SetTrace(TraceFile(argv[1]));
  return module.Run(std::cin);
}
