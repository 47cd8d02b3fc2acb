// Screen text (Windows-1252) to Braille cell code, one byte per cell.
#pragma once
#include <string>
#include <string_view>

namespace braille {

// Running text: the open-bracket flag is kept from one call to the next.
std::string BrailleTranslate(std::string_view line);
// With the caller's own open-bracket flag.
std::string BrailleTranslate(std::string_view line, bool& bracketPending);

// Clears the open-bracket flag kept between calls.
void ResetBrailleTranslation();

}  // namespace braille
