// Free text spoken by the diphone synthesizer on the simulated platform,
// with the shipped settings and the speech data of WriteSpeechData.
#include <cstddef>
#include <cstdint>
#include <string>

#include "diphone/synth.h"
#include "fuzz/harness.h"
#include "speech/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool written = [] {
    fuzz::WriteSpeechData();
    fuzz::WriteFile(fuzz::SettingsFolder() + "/Tirvan.ini", fuzz::SourceFile("data/Tirvan.ini"));
    return true;
  }();
  (void)written;
  fuzz::ResetSystem();
  diphone::ResetStats();
  speech::StartSpeech(3, "c:\\zemlar\\som\\quelta");
  speech::SpeakText(std::string(reinterpret_cast<const char*>(data), size));
  diphone::DiphoneShutdown();
  return 0;
}
