// The text screen: cells, cursor, colours, writing and scrolling, and the
// standard text device.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace console {

extern int ScreenColumns;  // 80; change only before the window exists (max 255)
extern int ScreenRows;     // 25
extern std::uint8_t CurrentAttribute;

// Colour number → colour: Palette[ColourMap[n]]; a map entry above 15 is black.
extern const std::array<platform::COLORREF, 16> Palette;
extern std::array<std::uint8_t, 16> ColourMap;
extern bool ColoursFixed;  // CORESFIXAS
extern bool Lento;         // LENTO: scroll by copying pixels
platform::COLORREF ColourOf(int n);

void CursorTo(int column, int row);  // 1-based, clamped
int CursorColumn();                  // 1-based (ScreenColumns + 1 with a wrap pending)
int CursorRow();                     // 1-based
void ClearScreen();
void ClearLineEnd();
void SetForeground(int n);
void SetBackground(int n);
void WriteChars(const char* bytes, std::size_t count);
inline void WriteChars(std::string_view text) {
  WriteChars(text.data(), text.size());
}
void SendRowToBraille(int row);  // 0-based

// Standard output through the console's text device (128-byte buffer): the
// text goes to WriteChars, then a key test keeps the window responsive.
void Write(std::string_view text);
void WriteLn(std::string_view text = {});
// Standard input: a line read with InputLine, without its CR LF.
std::string ReadLn();

// The cell contents (0-based), for the Braille row and for tests; a space
// and 0 outside the screen or before the window exists.
char CellChar(int column, int row);
std::uint8_t CellAttribute(int column, int row);

}  // namespace console
