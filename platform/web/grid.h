// What the page shows of the console: a grid of character cells with their
// colours and the caret, the rows changed since the page last drew them,
// and which of the rows written go to the screen reader's live region.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/window.h"

namespace platform::web {

// The page's cell for a font the console asks for: as high as the font
// (a character height, negative, plus a quarter for the line; 0: 20
// pixels), the width asked for or three fifths of the height. The
// console's magnified fonts for low vision so magnify the page's text.
TextMetrics PageFontMetrics(int height, int width);

struct Cell {
  char ch = ' ';  // Windows-1252
  COLORREF fg = Rgb(192, 192, 192);
  COLORREF bg = Rgb(0, 0, 0);
  bool operator==(const Cell&) const = default;
};

// A stretch of one row in one colour pair; the caret's cell is a run of
// its own.
struct CellRun {
  int length;
  COLORREF fg, bg;
  bool caret;
};

class TextGrid {
 public:
  static constexpr int kMaxSide = 255;

  // Cells in pixels: drawing calls come in pixels and land on the cells
  // they cover.
  void SetCellSize(int width, int height);
  int CellWidth() const { return cellWidth_; }
  int CellHeight() const { return cellHeight_; }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

  void Text(int x, int y, std::string_view text, COLORREF fg, COLORREF bg);
  void Fill(const Rect& pixels, COLORREF bg);
  // The block w×h at (sx, sy) copied to (dx, dy), in pixels.
  void Copy(int dx, int dy, int w, int h, int sx, int sy);
  void SetCaret(int x, int y, bool visible);

  std::string RowText(int row) const;  // Windows-1252, as the cells hold it
  std::vector<CellRun> RowRuns(int row) const;
  // The rows changed since the last call, top to bottom.
  std::vector<int> TakeChangedRows();

 private:
  Cell& At(int column, int row) {
    return cells_[static_cast<std::size_t>(row * columns_ + column)];
  }
  void Grow(int columns, int rows);
  void Touch(int row);

  int cellWidth_ = 8, cellHeight_ = 16;
  int columns_ = 0, rows_ = 0;
  std::vector<Cell> cells_;
  std::vector<bool> changed_;
  int caretColumn_ = -1, caretRow_ = -1;
};

// Which rows go to the live region: a row whose new text stayed for
// kSettleMs, once between two keys of the player. The shuffle redraws the
// board two hundred times, the reader hears the last one; the game
// rewrites its clock every second on its own, the reader hears it again
// after the next key, not every second.
class LiveRows {
 public:
  static constexpr int kSettleMs = 200;

  // Notes the changed rows and answers the texts (trimmed, top to bottom)
  // of the rows that have settled by nowMs.
  std::vector<std::string> Take(const TextGrid& grid, const std::vector<int>& changedRows,
                                double nowMs);
  void KeyPressed();
  bool Pending() const;

 private:
  struct Row {
    std::string said;
    bool saidSinceKey = false;
    bool pending = false;
    double changedAt = 0;
  };
  std::vector<Row> rows_;
};

}  // namespace platform::web
