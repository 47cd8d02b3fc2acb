/*
 * Shows rows of text on a Braille display and turns the display's key messages into characters or
 * key codes. A row passes through BrailleTranslate, then through two tables that lead from cell
 * code to Braille ASCII to dots, and goes out with fbWrite. OpenBrailleDisplay has to succeed
 * first, because it sets the handle and the cell count; until then writing a row or enabling the
 * keys does nothing. Key bits collect over several messages and are decoded when the chord ends.
 * The state is kept in file-level variables and describes one display.
 */
#include "braille/display.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "braille/testing.h"
#include "braille/translate.h"
#include "platform/braille.h"
#include "platform/keycodes.h"

namespace braille {
namespace {

// Zero means that no display is open, the same value fbOpen gives on failure.
platform::FbHandle DisplayHandle = 0;
int Cells = 0;
std::string Description;
std::string Firmware;
// Keys pressed since the last chord end, gathered by TranslateDisplayKey.
std::uint32_t ChordBits = 0;

// The rows shown lately with their dots: the screen sends the same few rows
// over and over (every move of the shuffle redraws the whole board), and a
// row's cells depend on its text alone.
struct ShownRow {
  std::string text;
  std::vector<std::uint8_t> dots;
};
constexpr std::size_t kRecentRows = 16;
std::array<ShownRow, kRecentRows> RecentRows;
// Entries below RecentCount are filled; NextRecent is the slot the next new row overwrites.
std::size_t RecentCount = 0;
std::size_t NextRecent = 0;

// Cell-code byte to North American Braille ASCII. Bytes without a cell keep
// their own value, which lies beyond the Braille ASCII table.
constexpr std::array<unsigned char, 256> CellCodeToBrailleAscii = {
    ' ', ' ',  ' ', ' ', ' ',  ' ',  ' ',  ' ',   // 0
    ' ', ' ',  ' ', ' ', ' ',  ' ',  ' ',  '.',   // 8
    ' ', ' ',  ' ', ' ', ' ',  ' ',  ' ',  ' ',   // 16
    ' ', ' ',  ' ', ' ', ' ',  ' ',  ' ',  ' ',   // 24
    ' ', '6',  '8', '#', ';',  '%',  '&',  '\'',  // 32
    '<', '>',  '9', '6', '1',  '-',  '\'', '4',   // 40
    'J', 'A',  'B', 'C', 'D',  'E',  'F',  'G',   // 48
    'H', 'I',  '3', '2', '[',  '7',  'O',  '5',   // 56
    ':', 'A',  'B', 'C', 'D',  'E',  'F',  'G',   // 64
    'H', 'I',  'J', 'K', 'L',  'M',  'N',  'O',   // 72
    'P', 'Q',  'R', 'S', 'T',  'U',  'V',  'W',   // 80
    'X', 'Y',  'Z', '(', ',',  ')',  '@',  '_',   // 88
    ',', 'A',  'B', 'C', 'D',  'E',  'F',  'G',   // 96
    'H', 'I',  'J', 'K', 'L',  'M',  'N',  'O',   // 104
    'P', 'Q',  'R', 'S', 'T',  'U',  'V',  'W',   // 112
    'X', 'Y',  'Z', '.', '_',  '0',  '"',  '=',   // 120
    '@', '\\', '=', '*', '>',  '$',  134,  '&',   // 128
    '<', 137,  '!', ']', 140,  '%',  142,  143,   // 136
    144, '8',  '8', '?', '[',  '\'', 150,  ':',   // 144
    152, 153,  154, 155, 156,  157,  158,  159,   // 152
    ' ', '6',  '+', ')', 164,  165,  '_',  167,   // 160: no-break space is blank
    ' ', 169,  'A', '8', '^',  173,  174,  175,   // 168
    '0', 177,  'B', 'C', '9',  181,  182,  183,   // 176
    184, 'A',  'O', '8', 188,  189,  190,  '5',   // 184
    '$', '(',  '*', '3', '>',  '*',  '>',  '&',   // 192
    '!', '=',  '<', '$', '/',  '\'', '%',  ']',   // 200
    208, ']',  '+', '?', '[',  '[',  214,  '8',   // 208
    216, ')',  ')', ':', '\\', 221,  222,  223,   // 216
    '$', '(',  '*', '>', '>',  '*',  '>',  '&',   // 224
    '!', '=',  '<', '$', '/',  '/',  '%',  ']',   // 232
    240, ']',  '+', '+', '?',  '[',  '[',  '4',   // 240
    248, ')',  ')', ':', '\\', ',',  254,  '4',   // 248
};

// Braille ASCII character to dots (bit 0 = dot 1 ... bit 5 = dot 6).
constexpr std::array<std::uint8_t, 128> BrailleAsciiDots = [] {
  // The standard cells of codes 32..95.
  constexpr std::array<std::uint8_t, 64> kCells = {
      0x00, 0x2E, 0x10, 0x3C, 0x2B, 0x29, 0x2F, 0x04,  // space ! " # $ % & '
      0x37, 0x3E, 0x21, 0x2C, 0x20, 0x24, 0x28, 0x0C,  // ( ) * + , - . /
      0x34, 0x02, 0x06, 0x12, 0x32, 0x22, 0x16, 0x36,  // 0 .. 7
      0x26, 0x14, 0x31, 0x30, 0x23, 0x3F, 0x1C, 0x39,  // 8 9 : ; < = > ?
      0x08, 0x01, 0x03, 0x09, 0x19, 0x11, 0x0B, 0x1B,  // @ A .. G
      0x13, 0x0A, 0x1A, 0x05, 0x07, 0x0D, 0x1D, 0x15,  // H .. O
      0x0F, 0x1F, 0x17, 0x0E, 0x1E, 0x25, 0x27, 0x3A,  // P .. W
      0x2D, 0x3D, 0x35, 0x2A, 0x33, 0x3B, 0x18, 0x38,  // X Y Z [ \ ] ^ _
  };
  // Codes below 32 keep the zero they start with and so show as a blank cell.
  std::array<std::uint8_t, 128> dots{};
  for (std::size_t c = 32; c < 96; ++c) dots[c] = kCells[c - 32];
  // Codes 96 to 126 borrow the cells of the codes 32 lower, so small letters look like capitals:
  // 'a' (97) and 'A' (65) both read kCells[33].
  for (std::size_t c = 96; c < 127; ++c) dots[c] = kCells[c - 64];
  dots[127] = 0x3F;
  return dots;
}();

// Six-dot pattern to character; the console's six-dot table with dot 3 as
// the full stop and dots 1-5-6 as @.
constexpr std::array<unsigned char, 64> DisplayKeyTable = {
    ' ',  'a',  ',',  'b',  '.',  'k', ';',  'l',   // 0
    '^',  'c',  'i',  'f',  0xED, 'm', 's',  'p',   // 8
    '~',  'e',  ':',  'h',  '*',  'o', '!',  'r',   // 16
    0xAC, 'd',  'j',  'g',  0xE3, 'n', 't',  'q',   // 24
    0xFD, 0xE2, '?',  0xEA, '-',  'u', '"',  'v',   // 32
    '{',  0xEE, 0xF5, 0xE0, 0xF3, 'x', 0xE8, 0xE7,  // 40
    '$',  '@',  0xFF, 0xFC, '}',  'z', '=',  0xE1,  // 48
    '_',  0xF4, 'w',  0xEF, '#',  'y', 0xFA, 0xE9,  // 56
};

// The order of the tests matters. Space alone is matched exactly before the later test that finds
// it held together with other keys, and the check for bits above 63 comes before the last branch,
// which indexes a table of 64 entries. A chord without a meaning returns the default key.
DisplayKey ChordKey(std::uint32_t bits) {
  DisplayKey key;
  using namespace platform;
  if (bits == fbkey::Backspace) {
    key.character = keychar::Backspace;
  } else if (bits == fbkey::Enter) {
    key.character = keychar::Enter;
  } else if (bits == fbkey::Escape) {
    key.character = keychar::Escape;
  } else if (bits == fbkey::Space) {
    key.character = keychar::Space;
  } else if (bits & fbkey::Home) {
    key.code = keycode::Home;
  } else if (bits & fbkey::End) {
    key.code = keycode::End;
  } else if (bits & fbkey::Space) {
    // Space with dots acts as a control key: dots 1 and 4 are pattern 9, which the table gives as
    // 'c', and 'c' & 31 is 3, the code of Ctrl+C.
    key.character = DisplayKeyTable[bits & 63] & 31;
  } else if (bits > 63) {
    // Keys beyond the six dots have no character.
  } else {
    key.character = DisplayKeyTable[bits];
  }
  return key;
}

}  // namespace

// For example, cell code 65 becomes 'A', whose pattern is 0x01, dot 1 alone. Bytes whose table
// value is 128 or more have no Braille ASCII cell and come out blank.
std::uint8_t CellDots(std::uint8_t cell) {
  const unsigned char ascii = CellCodeToBrailleAscii[cell];
  return ascii < BrailleAsciiDots.size() ? BrailleAsciiDots[ascii] : 0;
}

namespace {

// A hit returns the stored dots; a miss translates the row into the next slot in turn, so the row
// stored longest ago goes first, however often it was shown. The reference holds only until that
// slot is reused, so callers should use it at once.
const std::vector<std::uint8_t>& RowDots(std::string_view text) {
  for (std::size_t i = 0; i < RecentCount; ++i)
    if (RecentRows[i].text == text) return RecentRows[i].dots;
  ShownRow& row = RecentRows[NextRecent];
  NextRecent = (NextRecent + 1) % kRecentRows;
  // The count follows NextRecent up to 15, becomes 16 when the index wraps to 0, and max keeps it
  // there afterwards.
  RecentCount = std::max(RecentCount, NextRecent == 0 ? kRecentRows : NextRecent);
  // Each row stands on its own: the same row always shows the same cells.
  bool bracketPending = false;
  std::string cells = BrailleTranslate(text, bracketPending);
  while (cells.size() <= static_cast<std::size_t>(Cells)) cells.append(10, ' ');
  row.text = text;
  // The row is cut or padded to exactly the display's width. With 40 cells, a translation of 38
  // bytes is padded to 48 and the first 40 are used, so the loop never reads past the end.
  row.dots.resize(static_cast<std::size_t>(Cells));
  for (std::size_t i = 0; i < row.dots.size(); ++i)
    row.dots[i] = CellDots(static_cast<std::uint8_t>(cells[i]));
  return row.dots;
}

void ForgetRecentRows() {
  RecentCount = NextRecent = 0;
}

}  // namespace

// Nothing is stored until the handle and the cell count have both proved usable, so a failed
// attempt leaves the earlier state as it was.
bool OpenBrailleDisplay(platform::HWND window, platform::UINT message) {
  if (message == 0 || !platform::BrailleLibraryAvailable()) return false;
  const platform::FbHandle handle = platform::fbOpen("USB", window, message);
  if (handle == 0) return false;
  const int cells = platform::fbGetCellCount(handle);
  if (cells <= 0) {
    platform::fbClose(handle);
    return false;
  }
  DisplayHandle = handle;
  Cells = cells;
  // Stored rows have the length of the previous display. Kept for a wider one, they would make
  // fbWrite read past the end of their dots.
  ForgetRecentRows();
  Firmware = platform::fbGetFirmwareVersion(handle, 80);
  Description = platform::fbGetDisplayName(handle, 80) + " " + std::to_string(cells) + " Blue";
  return true;
}

void ShowBrailleLine(std::string_view text) {
  if (DisplayHandle == 0) return;
  platform::fbWrite(DisplayHandle, 0, Cells, RowDots(text).data());
}

void EnableDisplayKeys() {
  if (DisplayHandle != 0) platform::fbConfigure(DisplayHandle, 2);
}

// A message that completes no key, such as one part of a chord, returns a key with neither
// character nor code set.
DisplayKey TranslateDisplayKey(platform::HWND, platform::WPARAM type, platform::LPARAM data) {
  DisplayKey key;
  using namespace platform;
  if (type == fbkey::Panel) {
    if (data == fbkey::PanelUp || data == fbkey::PanelUp2) key.code = keycode::Up;
    if (data == fbkey::PanelDown || data == fbkey::PanelDown2) key.code = keycode::Down;
  } else if (type == fbkey::Keys) {
    if (data == fbkey::ThumbUp || data == fbkey::ThumbUp2) {
      key.code = keycode::Up;
    } else if (data == fbkey::ThumbDown || data == fbkey::ThumbDown2) {
      key.code = keycode::Down;
    } else if (data == fbkey::ChordEnd) {
      // A chord counts only if one of the lower 16 bits is set. The bits are cleared in either
      // case, so the next chord starts empty.
      if ((ChordBits & 0xFFFF) != 0) key = ChordKey(ChordBits);
      ChordBits = 0;
    } else {
      // Messages add up until ChordEnd: shifted values 1 and 8 give 9. The cast to unsigned before
      // the shift keeps a negative value from filling the upper bits with ones.
      ChordBits |=
          static_cast<std::uint32_t>(static_cast<std::uint64_t>(data) >> fbkey::ChordShift);
    }
  } else {
    key.character = '?';
  }
  return key;
}

// Returns to the state before any display was opened; the handle is forgotten here, not closed.
void ResetForTests() {
  DisplayHandle = 0;
  Cells = 0;
  Description.clear();
  Firmware.clear();
  ChordBits = 0;
  ForgetRecentRows();
  ResetBrailleTranslation();
}

std::string DisplayDescription() {
  return Description;
}
std::string FirmwareVersion() {
  return Firmware;
}
// Zero until a display has been opened.
int CellCount() {
  return Cells;
}

}  // namespace braille
