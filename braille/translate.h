// Screen text (Windows-1252) to Braille cell code, one byte per cell.
#pragma once
#include <string>

namespace braille {

// Running text: the open-bracket flag is kept from one call to the next.
std::string BrailleTranslate(const std::string& line);
// With the caller's own open-bracket flag.
std::string BrailleTranslate(const std::string& line, bool& bracketPending);

// Clears the open-bracket flag kept between calls.
void ResetBrailleTranslation();

}  // namespace braille
