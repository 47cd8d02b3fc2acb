/*
 * Keeps a grid of characters with one colour byte each, and passes changes on to the window and to
 * the Braille row. Text runs from Write through a small buffer into WriteChars, which stores cells
 * and gathers what changed on the current row in a Span; the Span then has DrawCells draw just
 * that stretch. Writing and clearing first make sure the window exists, since its creation
 * allocates the grid. Columns and rows are 0-based in here, while the public cursor calls count
 * from 1.
 */
#include "console/screen.h"

#include <algorithm>
#include <array>
#include <vector>

#include "braille/display.h"
#include "console/input.h"
#include "console/internal.h"
#include "console/window.h"
#include "platform/audio.h"
#include "platform/window.h"

namespace console {

using platform::Rgb;

int ScreenColumns = 80;
int ScreenRows = 25;
std::uint8_t CurrentAttribute = 0x0F;

const std::array<platform::COLORREF, 16> Palette = {
    Rgb(0, 0, 0),       Rgb(0, 0, 255),     Rgb(0, 255, 0),     Rgb(0, 255, 255),
    Rgb(255, 0, 0),     Rgb(142, 0, 142),   Rgb(68, 34, 34),    Rgb(192, 192, 192),
    Rgb(40, 40, 40),    Rgb(128, 128, 255), Rgb(128, 255, 128), Rgb(128, 255, 255),
    Rgb(255, 128, 128), Rgb(255, 128, 255), Rgb(255, 255, 0),   Rgb(255, 255, 255),
};
std::array<std::uint8_t, 16> ColourMap = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
bool ColoursFixed = false;
bool Lento = false;

namespace {

constexpr int kMaxScreenSize = 255;
constexpr std::size_t kDeviceBufferSize = 128;

// The screen as allocated at window creation.
int columns = 0;
int rows = 0;
std::vector<char> characters;
std::vector<std::uint8_t> attributes;
int cursorX = 0;
int cursorY = 0;

// The standard text device's buffer.
std::array<char, kDeviceBufferSize> deviceBuffer{};
std::size_t deviceCount = 0;

// The cells lie row by row: with 80 columns, column 5 of row 2 is at 2 × 80 + 5 = 165. The caller
// keeps both within the allocated size; nothing is checked here.
std::size_t Index(int column, int row) {
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
         static_cast<std::size_t>(column);
}

// Blanks x1 … x2 − 1 in the current colours; a later colour change leaves these cells as they are.
void BlankCells(int x1, int x2, int row) {
  for (int x = x1; x < x2; ++x) {
    characters[Index(x, row)] = ' ';
    attributes[Index(x, row)] = CurrentAttribute;
  }
}

// Brings the window up to date after the screen moved up one row.
void ShowScroll() {
  const platform::HWND hwnd = ConsoleWindow();
  const platform::Rect frame = platform::GetWindowRect(hwnd);
  // The pixel copy is used just when the window is active and ends clear of the screen's bottom;
  // otherwise everything is repainted from the cells.
  if (Lento && platform::GetActiveWindow() == hwnd && hwnd != 0 &&
      frame.bottom < platform::GetSystemMetrics(platform::SM_CYSCREEN) - 32) {
    const int w = columns * detail::CellWidth;
    const int h = detail::CellHeight;
    const detail::DrawingContext context = detail::TakeContext();
    // With 25 rows of 16 pixels, 384 pixels move up from y = 16 and the strip 384 … 400 is filled,
    // in the same background that BlankCells gave the new row.
    platform::BitBlt(context.dc, 0, 0, w, (rows - 1) * h, 0, h);
    platform::FillRect(context.dc, platform::Rect{0, (rows - 1) * h, w, rows * h},
                       ColourOf(CurrentAttribute >> 4));
    detail::ReleaseContext(context);
  } else {
    platform::InvalidateRect(hwnd, nullptr);
  }
  platform::UpdateWindow(hwnd);
}

// Draws the changed cells of the current row and moves to the next one,
// scrolling on the last row.
// The cells of the cursor's row that a write reached, and those of them it
// changed. Only changed cells are drawn: the game rewrites its status lines
// on every turn of its loop, and each drawing is a frame on the display.
// The Braille display follows every row written, changed or not.
struct Span {
  int left, right;
  int changedLeft, changedRight;
  explicit Span(int x) : left(x), right(x), changedLeft(x), changedRight(x) {}
  void Set(int x, char c, std::uint8_t attribute) {
    char& cell = characters[Index(x, cursorY)];
    std::uint8_t& a = attributes[Index(x, cursorY)];
    if (cell != c || a != attribute) {
      // The starting position is not a change in itself, so an empty range restarts at the first
      // cell that differs. Changes at 3 and 7 then give 3 … 8, with the unchanged cells between
      // them drawn too.
      if (changedLeft == changedRight) changedLeft = changedRight = x;
      changedLeft = std::min(changedLeft, x);
      changedRight = std::max(changedRight, x + 1);
    }
    cell = c;
    a = attribute;
    left = std::min(left, x);
  }
  void Show() const {
    // DrawCells sends the row to Braille itself, so only a row written without any change needs
    // the separate call.
    if (changedLeft < changedRight)
      detail::DrawCells(changedLeft, changedRight, cursorY);
    else if (left < right && !detail::Painting)
      SendRowToBraille(cursorY);
  }
};

void NewLine(Span& span) {
  // Must come before the cursor moves, because Show reads cursorY. The new span is empty, so after
  // a line end the Braille display keeps the finished line until another row is sent.
  span.Show();
  span = Span(0);
  if (++cursorY < rows) return;
  cursorY = rows - 1;
  const std::size_t rowSize = static_cast<std::size_t>(columns);
  std::copy(characters.begin() + rowSize, characters.end(), characters.begin());
  std::copy(attributes.begin() + rowSize, attributes.end(), attributes.begin());
  BlankCells(0, columns, rows - 1);
  ShowScroll();
}

void FlushDevice() {
  if (deviceCount == 0) return;
  WriteChars(deviceBuffer.data(), deviceCount);
  deviceCount = 0;
  KeyWaiting();
}

}  // namespace

platform::COLORREF ColourOf(int n) {
  const std::uint8_t mapped = ColourMap[static_cast<std::size_t>(n & 15)];
  return mapped < Palette.size() ? Palette[mapped] : platform::Rgb(0, 0, 0);
}

void CursorTo(int column, int row) {
  // Before the window exists the limits come from the sizes it will be created with.
  // AllocateScreen leaves the cursor alone, so a position set this early holds.
  const int width = detail::ScreenAllocated() ? columns : std::clamp(ScreenColumns, 1, 255);
  const int height = detail::ScreenAllocated() ? rows : std::clamp(ScreenRows, 1, 255);
  cursorX = std::clamp(column - 1, 0, width - 1);
  cursorY = std::clamp(row - 1, 0, height - 1);
  if (BrailleDisplayOpen) SendRowToBraille(cursorY);
}

int CursorColumn() {
  return cursorX + 1;
}
int CursorRow() {
  return cursorY + 1;
}

void ClearScreen() {
  EnsureConsoleWindow();
  for (int r = 0; r < rows; ++r) BlankCells(0, columns, r);
  cursorX = 0;
  cursorY = 0;
  platform::InvalidateRect(ConsoleWindow(), nullptr);
  platform::UpdateWindow(ConsoleWindow());
}

void ClearLineEnd() {
  EnsureConsoleWindow();
  // With a wrap pending cursorX equals columns, so nothing is blanked or drawn.
  BlankCells(cursorX, columns, cursorY);
  detail::DrawCells(cursorX, columns, cursorY);
}

void SetForeground(int n) {
  // Creation reads ColoursFixed and CurrentAttribute from the settings, so it has to come first; a
  // colour set earlier would be overwritten.
  EnsureConsoleWindow();
  if (ColoursFixed) return;
  CurrentAttribute = static_cast<std::uint8_t>((CurrentAttribute & 0xF0) | (n & 0x0F));
}

void SetBackground(int n) {
  EnsureConsoleWindow();
  if (ColoursFixed) return;
  CurrentAttribute = static_cast<std::uint8_t>((CurrentAttribute & 0x0F) | ((n & 0x0F) << 4));
}

void WriteChars(const char* bytes, std::size_t count) {
  EnsureConsoleWindow();
  Span span(cursorX);
  for (std::size_t i = 0; i < count; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    switch (b) {
      case 7:
        platform::MessageBeep();
        break;
      case 8:
        if (cursorX > 0) {
          --cursorX;
          span.Set(cursorX, ' ', CurrentAttribute);
        }
        break;
      case 10:
        // A line feed also returns to the first column, with or without a carriage return.
        NewLine(span);
        cursorX = 0;
        break;
      case 13:
        cursorX = 0;
        break;
      default:
        // The remaining control codes are dropped without moving the cursor.
        if (b < 32) break;
        // The wrap waits for the next character: 80 characters fill an 80-column row, and a CR LF
        // after them moves down one row, not two.
        if (cursorX == columns) {
          cursorX = 0;
          NewLine(span);
        }
        span.Set(cursorX, static_cast<char>(b), CurrentAttribute);
        ++cursorX;
        span.right = std::max(span.right, cursorX);
        break;
    }
  }
  span.Show();
}

void SendRowToBraille(int row) {
  if (!BrailleDisplayOpen || !detail::ScreenAllocated() || row < 0 || row >= rows) return;
  braille::ShowBrailleLine(
      std::string_view(&characters[Index(0, row)], static_cast<std::size_t>(columns)));
}

void Write(std::string_view text) {
  for (const char c : text) {
    deviceBuffer[deviceCount++] = c;
    if (deviceCount == deviceBuffer.size()) FlushDevice();
  }
  FlushDevice();
}

void WriteLn(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Write(line);
}

std::string ReadLn() {
  FlushDevice();
  std::string line = InputLine(kDeviceBufferSize);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

char CellChar(int column, int row) {
  if (column < 0 || column >= columns || row < 0 || row >= rows) return ' ';
  return characters[Index(column, row)];
}

std::uint8_t CellAttribute(int column, int row) {
  if (column < 0 || column >= columns || row < 0 || row >= rows) return 0;
  return attributes[Index(column, row)];
}

namespace detail {

void AllocateScreen() {
  columns = std::clamp(ScreenColumns, 1, kMaxScreenSize);
  rows = std::clamp(ScreenRows, 1, kMaxScreenSize);
  const std::size_t size = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
  characters.assign(size, ' ');
  attributes.assign(size, CurrentAttribute);
}

void ReleaseScreen() {
  characters.clear();
  characters.shrink_to_fit();
  attributes.clear();
  attributes.shrink_to_fit();
  columns = 0;
  rows = 0;
  cursorX = 0;
  cursorY = 0;
}

bool ScreenAllocated() {
  return columns > 0 && !characters.empty();
}
int Columns() {
  return columns;
}
int Rows() {
  return rows;
}
int CursorX() {
  return cursorX;
}
int CursorY() {
  return cursorY;
}

void DrawCells(int x1, int x2, int r) {
  // Clipping comes before TakeContext, so the early return has no context to give back.
  x1 = std::max(x1, 0);
  x2 = std::min(x2, columns);
  if (x2 <= x1 || r < 0 || r >= rows) return;
  const DrawingContext context = TakeContext();
  // Not while painting: a repaint shows existing cells again and would otherwise push each
  // repainted row to the display.
  if (!Painting && BrailleDisplayOpen) SendRowToBraille(r);
  int start = x1;
  // Each pass takes the longest stretch of one attribute: 0F 0F 1E gives two calls, the second
  // with text colour 14 on background 1.
  while (start < x2) {
    const std::uint8_t attribute = attributes[Index(start, r)];
    int end = start + 1;
    while (end < x2 && attributes[Index(end, r)] == attribute) ++end;
    platform::SetTextColor(context.dc, ColourOf(attribute & 15));
    platform::SetBkColor(context.dc, ColourOf(attribute >> 4));
    platform::TextOut(
        context.dc, start * CellWidth + Overhang, r * CellHeight,
        std::string_view(&characters[Index(start, r)], static_cast<std::size_t>(end - start)));
    start = end;
  }
  ReleaseContext(context);
}

void ResetScreen() {
  ReleaseScreen();
  ScreenColumns = 80;
  ScreenRows = 25;
  CurrentAttribute = 0x0F;
  ColourMap = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  ColoursFixed = false;
  Lento = false;
  deviceCount = 0;
}

}  // namespace detail

}  // namespace console
