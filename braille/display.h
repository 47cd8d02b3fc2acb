// The Braille display: opened with the console window, shows console rows,
// turns the display's keys into console keys.
#pragma once
#include <cstdint>
#include <string>

#include "console/window.h"
#include "platform/types.h"

namespace braille {

// Opens the display; on success sets the console's display-open flag,
// clears its display-keys-active flag and stores the description there.
bool OpenBrailleDisplay();
// Shows one console row (Windows-1252), translated, padded and cut to the
// display's cells.
void ShowBrailleLine(const std::string& text);
// On: configures the display's keys and installs TranslateDisplayKey in the
// console; off: marks the translation not installed.
void EnableDisplayKeys(bool on);
// One key report of the display (type, data) as a console character or code.
console::DisplayKey TranslateDisplayKey(platform::HWND window, platform::WPARAM type,
                                        platform::LPARAM data);
// Name, cell count and "Blue"; empty while no display is open.
std::string DisplayDescription();
std::string FirmwareVersion();
int CellCount();
bool DisplayKeysInstalled();

// Forgets the open display and any chord in progress (a fresh start).
void ResetBrailleDisplay();

// Dots (bit 0 = dot 1 ... bit 5 = dot 6) that a cell-code byte shows.
std::uint8_t CellDots(std::uint8_t cell);

}  // namespace braille
