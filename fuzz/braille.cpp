// Lines of screen text translated to Braille cells one after the other (a
// bracket left open carries over to the next line).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "braille/translate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  braille::ResetBrailleTranslation();
  for (;;) {
    std::size_t end = text.find('\n');
    braille::BrailleTranslate(std::string(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return 0;
}
