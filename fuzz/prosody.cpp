// A prosody file (.pro), a diphone list (.dfn), a normalised text and a
// phoneme list (the parts between "----" lines): both files loaded, the
// text tagged, the phonemes made into MBROLA lines.
#include "tts/prosody.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/harness.h"
#include "platform/sim/sim.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string prosody = fuzz::Scratch() + "/voz.pro";
  static const std::string diphones = fuzz::Scratch() + "/voz.dfn";
  const auto parts = fuzz::Parts(data, size, 4);
  fuzz::WriteFile(prosody, parts[0]);
  fuzz::WriteFile(diphones, parts[1]);
  platform::sim::Install({}, fuzz::DriveC());  // message boxes are shown there
  tts::testing::ResetProsody();

  tts::LoadProsody(prosody);
  tts::LoadDiphones(diphones);
  tts::TagTokens(std::string(parts[2]));
  tts::LineList phonemes;
  for (std::string_view line : fuzz::Lines(parts[3])) phonemes.emplace_back(line);
  for (double factor : {1.0, 0.5, 2.0}) tts::PhonemesToMbrola(phonemes, factor, 1.0 / factor);
  tts::testing::ResetProsody();
  return 0;
}
