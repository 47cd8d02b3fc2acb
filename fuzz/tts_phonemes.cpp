// A letter-to-phoneme rule file (.nrl), its exception file (.exc) and a
// text (the parts between "----" lines): the files loaded, the text taken
// through the rule-based TTS as far as the MBROLA lines, with the shipped
// prosody and abbreviations.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/harness.h"
#include "platform/sim/sim.h"
#include "tts/driver.h"
#include "tts/normalize.h"
#include "tts/phonemes.h"
#include "tts/prosody.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string rules = fuzz::Scratch() + "/portug.nrl";
  static const std::string exceptions = fuzz::Scratch() + "/portug.exc";
  static const std::string prosody = fuzz::Scratch() + "/portug.pro";
  static const std::string abbreviations = fuzz::Scratch() + "/portug.abr";
  static const bool written = [] {
    fuzz::WriteFile(prosody, fuzz::SourceFile("data/ilvartts/portug.pro"));
    fuzz::WriteFile(abbreviations, fuzz::SourceFile("data/ilvartts/portug.abr"));
    return true;
  }();
  (void)written;
  const auto parts = fuzz::Parts(data, size, 3);
  fuzz::WriteFile(rules, parts[0]);
  fuzz::WriteFile(exceptions, parts[1]);
  platform::sim::Install({}, fuzz::DriveC());
  tts::testing::ResetProsody();
  tts::LoadProsody(prosody);
  tts::LoadAbbreviations(abbreviations);

  tts::LoadRules(rules, exceptions);
  tts::TtsMbrolaLines(std::string(parts[2]));
  tts::ReleaseRules();
  tts::testing::ResetProsody();
  return 0;
}
