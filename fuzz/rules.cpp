// A rule file, an exception file and a text (the parts between "----"
// lines): both files loaded, the text turned into phonemes.
#include "diphone/rules.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string rules = fuzz::Scratch() + "/regras.rgr";
  static const std::string exceptions = fuzz::Scratch() + "/portug.exc";
  const auto parts = fuzz::Parts(data, size, 3);
  fuzz::WriteFile(rules, parts[0]);
  fuzz::WriteFile(exceptions, parts[1]);
  diphone::LoadRuleFile(rules);
  diphone::LoadExceptionFile(exceptions);
  diphone::TextToPhonemes(std::string(parts[2]));
  diphone::FreeRules();
  return 0;
}
