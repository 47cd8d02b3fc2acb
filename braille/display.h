// The Braille display driver: opens the display, shows screen rows on it and
// turns its key reports into console keys. The console decides when.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace braille {

// A key of the display as the console queues it: a character, or 0 and a
// code (character and code both 0: no key).
struct DisplayKey {
  int character = 0, code = 0;
};

// Opens the display, its key reports to be posted to `window` as `message`;
// false (and nothing open) without a display or without a message number.
// What it opened is in CellCount and DisplayDescription.
bool OpenBrailleDisplay(platform::HWND window, platform::UINT message);
// Shows one screen row (Windows-1252), translated with a fresh bracket flag,
// padded and cut to the display's cells.
void ShowBrailleLine(std::string_view text);
// Sets the display to report its keys.
void EnableDisplayKeys();
// One key report of the display (type, data) as a console key.
DisplayKey TranslateDisplayKey(platform::HWND window, platform::WPARAM type, platform::LPARAM data);
// Name, cell count and "Blue"; empty while no display is open.
std::string DisplayDescription();
std::string FirmwareVersion();
int CellCount();  // 0 while no display is open

// Dots (bit 0 = dot 1 ... bit 5 = dot 6) that a cell-code byte shows.
std::uint8_t CellDots(std::uint8_t cell);

}  // namespace braille
