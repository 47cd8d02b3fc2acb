/*
 * Checks two layers between pixel drawing and the page: a grid that turns text, fills and copies
 * into character cells, and a live region that picks the rows to be said. Drawing marks rows as
 * changed, TakeChangedRows hands them over and forgets them, and LiveRows::Take decides from those
 * rows and the time what to say. Times are passed in as milliseconds, so no test waits on a real
 * clock.
 */
#include "platform/web/grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::web {
namespace {

constexpr COLORREF kYellow = Rgb(255, 255, 0);
constexpr COLORREF kBlue = Rgb(0, 0, 128);
constexpr COLORREF kBrown = Rgb(128, 128, 0);

// 10×20-pixel cells, as a font of the console would give.
TextGrid Grid() {
  TextGrid g;
  g.SetCellSize(10, 20);
  return g;
}

TEST(TextGrid, DrawingInPixelsLandsOnCells) {
  TextGrid g = Grid();
  g.Text(30, 40, "abc", kYellow, kBlue);  // column 3, row 2
  EXPECT_EQ(g.Rows(), 3);
  EXPECT_EQ(g.RowText(2), "   abc");
  // A fill blanks a cell it touches even in part: 35 to 45 overlaps the cells at 30-39 and 40-49,
  // so a and b both go. The row is then three undrawn cells, two brown ones and the c, still on
  // blue.
  g.Fill(Rect{35, 40, 45, 60}, kBrown);  // touches columns 3 and 4
  EXPECT_EQ(g.RowText(2), "     c");
  const std::vector<CellRun> runs = g.RowRuns(2);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].length, 2);
  EXPECT_EQ(runs[1].bg, kBrown);
  EXPECT_EQ(runs[2].bg, kBlue);
}

TEST(TextGrid, TheCaretIsARunOfItsOwn) {
  TextGrid g = Grid();
  g.Text(0, 0, "aaaa", kYellow, kBlue);
  // Pixel 10 / 10 is column 1 and 16 / 20 is row 0, so four equal cells split into runs of 1, 1
  // and 2.
  g.SetCaret(10, 16, true);  // the caret's line under the text of cell 1
  const std::vector<CellRun> runs = g.RowRuns(0);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_FALSE(runs[0].caret);
  EXPECT_TRUE(runs[1].caret);
  EXPECT_EQ(runs[1].length, 1);
  EXPECT_EQ(runs[2].length, 2);
}

TEST(TextGrid, OnlyChangedRowsAreRedrawn) {
  TextGrid g = Grid();
  g.Text(0, 0, "one", kYellow, kBlue);
  g.Text(0, 20, "two", kYellow, kBlue);
  EXPECT_EQ(g.TakeChangedRows(), (std::vector<int>{0, 1}));
  g.Text(0, 20, "two", kYellow, kBlue);  // the game rewrites its status lines
  EXPECT_TRUE(g.TakeChangedRows().empty());
  // The same letters in another colour count as a change.
  g.Text(0, 20, "two", kBrown, kBlue);
  EXPECT_EQ(g.TakeChangedRows(), std::vector<int>{1});
  g.SetCaret(0, 0, true);
  g.SetCaret(0, 20, true);  // both the row it left and the row it reached
  EXPECT_EQ(g.TakeChangedRows(), (std::vector<int>{0, 1}));
}

TEST(TextGrid, ScrollCopiesRowsUp) {
  TextGrid g = Grid();
  g.Text(0, 0, "first", kYellow, kBlue);
  g.Text(0, 20, "second", kYellow, kBlue);
  g.Text(0, 40, "third", kYellow, kBlue);
  g.Copy(0, 0, 60, 40, 0, 20);  // as the console scrolls one row up
  // The copy leaves its last source row in place, so "third" would show twice without this fill.
  g.Fill(Rect{0, 40, 60, 60}, kBlue);
  EXPECT_EQ(g.RowText(0), "second");
  EXPECT_EQ(g.RowText(1), "third ");
  EXPECT_EQ(g.RowText(2), "      ");
}

TEST(TextGrid, DrawingOffTheGridIsCut) {
  TextGrid g = Grid();
  g.Text(-20, 0, "abcd", kYellow, kBlue);
  EXPECT_EQ(g.RowText(0), "cd");
  // Plain integer division would round -5 / 20 to row 0, and the x would overwrite the c.
  g.Text(0, -5, "x", kYellow, kBlue);  // above the first row
  EXPECT_EQ(g.RowText(0), "cd");
  g.Text(0, 20 * 300, "far", kYellow, kBlue);
  EXPECT_LE(g.Rows(), TextGrid::kMaxSide);
}

TEST(PageFont, TheCellFollowsTheConsolesFont) {
  struct Case {
    int height, width, cellHeight, cellWidth;
  };
  // With width 0 the cell is 0.6 of its height, rounded down: 256 gives 153. A negative height
  // grows by a quarter, 32 to 40.
  const Case cases[] = {
      {41, 24, 41, 24},     // from a 1080-pixel screen
      {-32, 0, 40, 24},     // a character height of 32 (a magnified font)
      {0, 0, 20, 12},       // the system's choice
      {1000, 0, 256, 153},  // held to what a page can show
  };
  for (const Case& c : cases) {
    const TextMetrics m = PageFontMetrics(c.height, c.width);
    EXPECT_EQ(m.height, c.cellHeight) << c.height;
    EXPECT_EQ(m.aveCharWidth, c.cellWidth) << c.height;
    EXPECT_LT(m.ascent, m.height);
  }
}

// The live region, from the rows the console writes.
class Live : public ::testing::Test {
 protected:
  // Pads to 20 columns so that a shorter text wipes the older one. The text may hold at most 20
  // bytes, or the unsigned subtraction wraps round.
  std::vector<std::string> Write(int row, const std::string& text, double at) {
    grid_.Text(0, row * 20, text + std::string(20 - text.size(), ' '), kYellow, kBlue);
    return live_.Take(grid_, grid_.TakeChangedRows(), at);
  }
  // No row changed, only time passed: this is how a settled row comes out.
  std::vector<std::string> At(double ms) { return live_.Take(grid_, {}, ms); }

  TextGrid grid_ = Grid();
  LiveRows live_;
};

TEST_F(Live, ARowIsSaidOnceItSettledTrimmed) {
  EXPECT_TRUE(Write(3, "  Deseja (s/n) ?", 0).empty());
  EXPECT_TRUE(At(LiveRows::kSettleMs - 1).empty());
  EXPECT_EQ(At(LiveRows::kSettleMs), std::vector<std::string>{"Deseja (s/n) ?"});
  EXPECT_TRUE(At(1000).empty()) << "said once";
}

TEST_F(Live, ARowRedrawnQuicklyIsSaidAtItsLast) {
  // The last write is at 9 * 5 = 45 ms, and the wait counts from there.
  for (int i = 0; i < 10; ++i) Write(9, "| " + std::to_string(i) + " |", i * 5.0);
  EXPECT_EQ(At(45 + LiveRows::kSettleMs), std::vector<std::string>{"| 9 |"});
}

TEST_F(Live, ARowTheGameRewritesOnItsOwnWaitsForAKey) {
  Write(20, "Tempo: 00:00:01", 0);
  EXPECT_EQ(At(1000).size(), 1u);
  // No key came since this row was last said, so the new time stays silent however long it stands.
  Write(20, "Tempo: 00:00:02", 1000);
  EXPECT_TRUE(At(2000).empty());
  live_.KeyPressed();
  Write(20, "Tempo: 00:00:03", 2000);
  EXPECT_EQ(At(3000), std::vector<std::string>{"Tempo: 00:00:03"});
}

TEST_F(Live, AClearedRowsNextTextIsNews) {
  Write(1, "J O G O", 0);
  Write(3, "Deseja (s/n) ? n", 0);
  EXPECT_EQ(At(500), (std::vector<std::string>{"J O G O", "Deseja (s/n) ? n"}));
  // Blanking lets both rows speak again without a key press: row 1 repeats the same text, row 3
  // brings another.
  Write(1, "", 600);
  Write(3, "", 600);
  Write(1, "J O G O", 610);
  Write(3, "Use as setinhas", 610);
  EXPECT_EQ(At(1000), (std::vector<std::string>{"J O G O", "Use as setinhas"}));
}

}  // namespace
}  // namespace platform::web
