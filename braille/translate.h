// Screen text (Windows-1252) to Braille cell code, one byte per cell.
#pragma once
#include <string>

namespace braille {

std::string BrailleTranslate(const std::string& line);

// Clears the open-bracket flag kept between lines (tests start from here).
void ResetBrailleTranslation();

}  // namespace braille
