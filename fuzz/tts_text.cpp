// An abbreviation file (.abr) and a text (the parts between "----" lines):
// the file loaded, the text normalised; the first eight bytes as a number
// in cardinal and ordinal words.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/harness.h"
#include "tts/normalize.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string abbreviations = fuzz::Scratch() + "/portug.abr";
  const auto parts = fuzz::Parts(data, size, 2);
  fuzz::WriteFile(abbreviations, parts[0]);
  tts::LoadAbbreviations(abbreviations);
  tts::NormalizeText(parts[1]);

  std::uint64_t n = 0;
  std::memcpy(&n, data, std::min(size, sizeof n));
  tts::CardinalWords(n % tts::kNumberLimit);
  tts::OrdinalWords(n % 4000, tts::Gender::Masculine);
  tts::OrdinalWords(n % 4000, tts::Gender::Feminine);
  return 0;
}
