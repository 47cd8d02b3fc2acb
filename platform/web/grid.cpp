/*
 * Turns pixel drawing calls into character cells and tells which rows changed and which are worth
 * reading aloud. Text, Fill, Copy and SetCaret divide pixels by the cell size, change the cells
 * and mark their rows. TakeChangedRows hands the marks over and clears them, so its answer has to
 * serve both the redrawing and LiveRows::Take, which waits for each row to settle before giving
 * its text.
 */
#include "platform/web/grid.h"

#include <algorithm>

namespace platform::web {
namespace {

// Rounds down for negative a too, where plain division rounds towards zero: -1 / 8 gives -1, so a
// pixel left of the grid does not land in column 0. b must be positive.
int FloorDiv(int a, int b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int CeilDiv(int a, int b) {
  return FloorDiv(a + b - 1, b);
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

TextMetrics PageFontMetrics(int height, int width) {
  // A height of -16 gives 16 + 4 = 20, and from that a width of 12 and an ascent of 16.
  int h = height < 0 ? -height + (-height) / 4 : height;
  if (h == 0) h = 20;
  h = std::clamp(h, 6, 256);
  TextMetrics m;
  m.height = h;
  m.aveCharWidth = width > 0 ? std::min(width, 256) : std::max(h * 3 / 5, 1);
  m.ascent = h * 4 / 5;
  return m;
}

void TextGrid::SetCellSize(int width, int height) {
  // At least 1, as every pixel coordinate is divided by these.
  cellWidth_ = std::max(width, 1);
  cellHeight_ = std::max(height, 1);
}

void TextGrid::Grow(int columns, int rows) {
  // The present size is the lower bound, so the grid never shrinks and no cell is lost.
  columns = std::clamp(columns, columns_, kMaxSide);
  rows = std::clamp(rows, rows_, kMaxSide);
  if (columns == columns_ && rows == rows_) return;
  // At still reckons with the old columns_, so the copy must be done before cells_ and the sizes
  // are replaced.
  std::vector<Cell> cells(static_cast<std::size_t>(columns * rows));
  for (int r = 0; r < rows_; ++r)
    for (int c = 0; c < columns_; ++c) cells[static_cast<std::size_t>(r * columns + c)] = At(c, r);
  cells_ = std::move(cells);
  columns_ = columns;
  rows_ = rows;
  // A new width changes the runs of old rows as well, so all rows are marked.
  changed_.assign(static_cast<std::size_t>(rows_), true);
}

void TextGrid::Touch(int row) {
  if (row >= 0 && row < rows_) changed_[static_cast<std::size_t>(row)] = true;
}

void TextGrid::Text(int x, int y, std::string_view text, COLORREF fg, COLORREF bg) {
  if (text.empty()) return;
  const int row = FloorDiv(y, cellHeight_);
  const int first = FloorDiv(x, cellWidth_);
  if (row < 0 || row >= kMaxSide) return;
  // Grows before writing, since At does not check its range. Text past kMaxSide is cut off by the
  // loop.
  Grow(std::min<int>(first + static_cast<int>(text.size()), kMaxSide), row + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int column = first + static_cast<int>(i);
    if (column < 0) continue;
    if (column >= columns_) break;
    Cell cell{text[i], fg, bg};
    // An equal cell leaves its row unmarked, so redrawing the same text costs the page nothing.
    if (At(column, row) == cell) continue;
    At(column, row) = cell;
    Touch(row);
  }
}

void TextGrid::Fill(const Rect& pixels, COLORREF bg) {
  if (pixels.Empty()) return;
  // Cells touched only in part are filled whole: with cells 8 wide, pixels 4 to 12 clear columns 0
  // and 1.
  const int c1 = std::max(FloorDiv(pixels.left, cellWidth_), 0);
  const int r1 = std::max(FloorDiv(pixels.top, cellHeight_), 0);
  const int c2 = std::min(CeilDiv(pixels.right, cellWidth_), kMaxSide);
  const int r2 = std::min(CeilDiv(pixels.bottom, cellHeight_), kMaxSide);
  if (c2 <= c1 || r2 <= r1) return;
  Grow(c2, r2);
  for (int r = r1; r < r2; ++r)
    for (int c = c1; c < c2; ++c) {
      // Keeps the text colour; only the character and the background change.
      Cell cell{' ', At(c, r).fg, bg};
      if (At(c, r) == cell) continue;
      At(c, r) = cell;
      Touch(r);
    }
}

void TextGrid::Copy(int dx, int dy, int w, int h, int sx, int sy) {
  const int columns = CeilDiv(w, cellWidth_), rows = CeilDiv(h, cellHeight_);
  const int dc = FloorDiv(dx, cellWidth_), dr = FloorDiv(dy, cellHeight_);
  const int sc = FloorDiv(sx, cellWidth_), sr = FloorDiv(sy, cellHeight_);
  if (columns <= 0 || rows <= 0) return;
  // Reads from a snapshot, because source and target may overlap, as when scrolling by one row.
  // Nothing here grows the grid, so columns_ fits the snapshot throughout.
  const std::vector<Cell> before = cells_;
  auto old = [&](int c, int r) { return before[static_cast<std::size_t>(r * columns_ + c)]; };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const int tc = dc + c, tr = dr + r, fc = sc + c, fr = sr + r;
      if (tc < 0 || tr < 0 || tc >= columns_ || tr >= rows_) continue;
      // A source cell outside the grid leaves its target as it was.
      if (fc < 0 || fr < 0 || fc >= columns_ || fr >= rows_) continue;
      if (At(tc, tr) == old(fc, fr)) continue;
      At(tc, tr) = old(fc, fr);
      Touch(tr);
    }
}

void TextGrid::SetCaret(int x, int y, bool visible) {
  const int column = visible ? FloorDiv(x, cellWidth_) : -1;
  const int row = visible ? FloorDiv(y, cellHeight_) : -1;
  if (column == caretColumn_ && row == caretRow_) return;
  // The row the caret leaves must be drawn again too; Touch ignores the -1 of a hidden caret.
  Touch(caretRow_);
  caretColumn_ = column;
  caretRow_ = row;
  // The caret may stand on a row not written yet, which must exist before Touch can mark it.
  if (row >= 0) Grow(column + 1, row + 1);
  Touch(caretRow_);
}

std::string TextGrid::RowText(int row) const {
  std::string text;
  if (row < 0 || row >= rows_) return text;
  for (int c = 0; c < columns_; ++c)
    text += cells_[static_cast<std::size_t>(row * columns_ + c)].ch;
  return text;
}

std::vector<CellRun> TextGrid::RowRuns(int row) const {
  std::vector<CellRun> runs;
  if (row < 0 || row >= rows_) return runs;
  for (int c = 0; c < columns_; ++c) {
    const Cell& cell = cells_[static_cast<std::size_t>(row * columns_ + c)];
    // Ten cells of one colour with the caret in column 3 give runs of 3, 1 and 6.
    const bool caret = row == caretRow_ && c == caretColumn_;
    if (!runs.empty() && !caret && !runs.back().caret && runs.back().fg == cell.fg &&
        runs.back().bg == cell.bg)
      ++runs.back().length;
    else
      runs.push_back(CellRun{1, cell.fg, cell.bg, caret});
  }
  return runs;
}

std::vector<int> TextGrid::TakeChangedRows() {
  std::vector<int> rows;
  for (int r = 0; r < rows_; ++r)
    if (changed_[static_cast<std::size_t>(r)]) rows.push_back(r);
  std::fill(changed_.begin(), changed_.end(), false);
  return rows;
}

// changedRows must come from this grid, as its rows index rows_ unchecked.
std::vector<std::string> LiveRows::Take(const TextGrid& grid, const std::vector<int>& changedRows,
                                        double nowMs) {
  if (rows_.size() < static_cast<std::size_t>(grid.Rows()))
    rows_.resize(static_cast<std::size_t>(grid.Rows()));
  for (int row : changedRows) {
    Row& r = rows_[static_cast<std::size_t>(row)];
    if (Trimmed(grid.RowText(row)).empty()) {
      r = Row{};  // a cleared row: what comes next is news
      continue;
    }
    r.pending = true;
    // Each change starts the wait again: a row changed at 0 and 150 ms is due at 350, not 200.
    r.changedAt = nowMs;
  }
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    Row& r = rows_[i];
    if (!r.pending || nowMs - r.changedAt < kSettleMs) continue;
    // Cleared before the tests below, so a row held back by them is not kept for later; it needs
    // another change to be considered again.
    r.pending = false;
    const std::string text = Trimmed(grid.RowText(static_cast<int>(i)));
    if (text.empty() || text == r.said || r.saidSinceKey) continue;
    r.said = text;
    r.saidSinceKey = true;
    lines.push_back(text);
  }
  return lines;
}

// While true, Take must be called again even if no row changes, or the waiting text is never
// given.
bool LiveRows::Pending() const {
  return std::any_of(rows_.begin(), rows_.end(), [](const Row& r) { return r.pending; });
}

void LiveRows::KeyPressed() {
  // said stays, so a key alone does not make an unchanged text be read again.
  for (Row& r : rows_) r.saidSinceKey = false;
}

}  // namespace platform::web
