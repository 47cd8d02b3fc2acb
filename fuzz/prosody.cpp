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

namespace {

tts::LineList Lines(std::string_view text) {
  tts::LineList lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

}  // namespace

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
  const tts::LineList phonemes = Lines(parts[3]);
  for (double factor : {1.0, 0.5, 2.0}) tts::PhonemesToMbrola(phonemes, factor, 1.0 / factor);
  tts::testing::ResetProsody();
  return 0;
}
