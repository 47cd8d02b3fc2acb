// Lines of screen text translated to Braille cells: as running text (a
// bracket left open carries over to the next line) and each on its own, as
// the display rows are.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "braille/translate.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  braille::ResetBrailleTranslation();
  for (std::string_view line : fuzz::Lines({reinterpret_cast<const char*>(data), size})) {
    braille::BrailleTranslate(line);
    bool bracketPending = false;
    braille::BrailleTranslate(line, bracketPending);
  }
  return 0;
}
