// Lines of screen text translated to Braille cells one after the other (a
// bracket left open carries over to the next line).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "braille/translate.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  braille::ResetBrailleTranslation();
  for (std::string_view line : fuzz::Lines({reinterpret_cast<const char*>(data), size}))
    braille::BrailleTranslate(std::string(line));
  return 0;
}
