// Free text spoken by the diphone synthesizer on the simulated platform:
// the shipped settings, rule and exception files, a small database and a
// few recordings.
#include <cstddef>
#include <cstdint>
#include <string>

#include "diphone/synth.h"
#include "fuzz/harness.h"
#include "speech/recorded.h"
#include "speech/startup.h"

namespace {

std::string Le16(unsigned v) {
  return {static_cast<char>(v & 255), static_cast<char>(v >> 8)};
}
std::string Le32(unsigned v) {
  return Le16(v & 0xFFFF) + Le16(v >> 16);
}

// 8-bit mono 11025-Hz RIFF WAVE.
std::string Wav(std::size_t samples) {
  return "RIFF" + Le32(36 + samples) + "WAVEfmt " + Le32(16) + Le16(1) + Le16(1) + Le32(11025) +
         Le32(11025) + Le16(1) + Le16(8) + "data" + Le32(samples) + std::string(samples, 'p');
}

void WriteData() {
  const std::string c = fuzz::DriveC();
  fuzz::WriteFile(fuzz::SettingsFolder() + "/Tirvan.ini", fuzz::SourceFile("data/Tirvan.ini"));
  const std::string difones = c + "/zemlar/som/difones";
  fuzz::WriteFile(difones + "/regras.rgr", fuzz::SourceFile("data/regras.rgr"));
  fuzz::WriteFile(difones + "/portug.exc", fuzz::SourceFile("data/portug.exc"));
  // Sorted names, 600 samples each.
  std::string index, samples;
  for (const char* name : {"$A", "$E", "$NN", "$PA", "$S", "$TA"}) {
    std::string record(15, '\0');
    const std::string n(name);
    record[0] = static_cast<char>(n.size());
    record.replace(1, n.size(), n);
    record.replace(9, 2, Le16(600));
    record.replace(11, 4, Le32(samples.size()));
    index += record;
    samples += std::string(600, static_cast<char>(100 + samples.size() / 600));
  }
  fuzz::WriteFile(difones + "/DIFONES2.IND", index);
  fuzz::WriteFile(difones + "/DIFONES2.DIF", samples);
  const std::string letras = c + "/zemlar/som/letras";
  for (const char* name : {"_44", "_97", "_zero", "_MENOS", "_um", "_mil"})
    fuzz::WriteFile(letras + "/" + name + ".wav", Wav(300));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool written = (WriteData(), true);
  (void)written;
  fuzz::ResetSystem();
  diphone::ResetStats();
  speech::StartSpeech(3, "c:\\zemlar\\som\\quelta");
  speech::SpeakText(std::string(reinterpret_cast<const char*>(data), size));
  diphone::DiphoneShutdown();
  return 0;
}
