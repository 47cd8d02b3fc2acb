// The screen model: writing, wrapping, scrolling, colours and drawing.
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/messages.h"
#include "platform/window.h"

namespace {

using console::CellAttribute;
using console::CellChar;
using console::CursorColumn;
using console::CursorRow;
using console::WriteChars;

// The cell of the default settings on the simulated 1024 × 734 work area.
constexpr int kCw = 13;
// Cell size in pixels. Expected drawing positions are a 0-based column or row times these, so row
// index 2 starts at 56.
constexpr int kCh = 28;

// Reads the console's own cells, with a 0-based row. sim::RowText() reads what was drawn in the
// window, and many tests check both, since either can be right while the other is stale.
std::string ScreenRow(int row) {
  std::string text;
  for (int c = 0; c < console::ScreenColumns; ++c) text += CellChar(c, row);
  return text;
}

// Removes trailing blanks only; a blank inside the row, as in "a cd", still counts.
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

using ScreenTest = ConsoleTest;

TEST_F(ScreenTest, WrapIsDeferredUntilTheNextPrintable) {
  Open(40, 25);
  WriteChars(std::string(40, 'x'));
  // One past the last column means that a wrap is pending; the row has not changed yet.
  EXPECT_EQ(CursorColumn(), 41);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CellChar(0, 1), ' ');
  WriteChars("y");
  EXPECT_EQ(CellChar(0, 1), 'y');
  EXPECT_EQ(CursorColumn(), 2);
  EXPECT_EQ(CursorRow(), 2);
  // The sim's grid shows both rows too.
  EXPECT_EQ(Trimmed(sim::RowText(0)), std::string(40, 'x'));
  EXPECT_EQ(Trimmed(sim::RowText(1)), "y");
}

// If the 40th character wrapped at once, the line feed would move down a second time and b would
// land on the third row.
TEST_F(ScreenTest, FullLineThenCrLfLeavesNoEmptyRow) {
  Open(40, 25);
  WriteChars(std::string(40, 'a') + "\r\nb");
  EXPECT_EQ(CellChar(0, 1), 'b');
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(CursorColumn(), 2);
}

TEST_F(ScreenTest, LineFeedOnLastRowScrollsWithNewRowInCurrentAttribute) {
  Open(40, 25);
  for (int r = 1; r <= 25; ++r) {
    // Placing the cursor for each row avoids line feeds, so nothing scrolls while the screen is
    // filled.
    console::CursorTo(1, r);
    WriteChars("row" + std::to_string(r));
  }
  console::SetBackground(1);
  console::SetForeground(14);
  console::CursorTo(10, 25);
  WriteChars("\n");
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(Trimmed(ScreenRow(0)), "row2");
  EXPECT_EQ(Trimmed(ScreenRow(23)), "row25");
  EXPECT_EQ(ScreenRow(24), std::string(40, ' '));
  // Background 1 in the high four bits and foreground 14 in the low four give 0x1E.
  for (int c = 0; c < 40; ++c) EXPECT_EQ(CellAttribute(c, 24), 0x1E) << c;
  // Cells already on the screen keep their colours.
  EXPECT_EQ(CellAttribute(0, 23), 0x0F);
  // The whole window was repainted.
  EXPECT_EQ(Trimmed(sim::RowText(0)), "row2");
  EXPECT_EQ(sim::CellAt(5, 24).bg, console::Palette[1]);
  EXPECT_EQ(Trimmed(sim::RowText(24)), "");
}

TEST_F(ScreenTest, LentoScrollCopiesPixelsAndFillsTheLastRow) {
  // LENTO makes scrolling move the pixels already in the window instead of drawing all the text
  // again.
  UserIni("[VIDEO]\nLENTO=sim\nCANTOTELA=XS\n");
  Open(40, 25);
  // Handles the message that gives the new window the focus. The pixel copy is used only for an
  // active window, which the next check makes sure of.
  console::PumpAllMessages();
  ASSERT_NE(platform::GetActiveWindow(), 0);
  for (int r = 1; r <= 25; ++r) {
    console::CursorTo(1, r);
    WriteChars("line" + std::to_string(r));
  }
  console::SetBackground(4);
  // Forgets the calls made while filling the screen, so that only those of the scroll are counted.
  sim::ClearTextCalls();
  WriteChars("\n");
  // No repaint: only the pixels moved, and the new row is the fill colour.
  EXPECT_TRUE(sim::TextCalls().empty());
  EXPECT_EQ(Trimmed(sim::RowText(0)), "line2");
  EXPECT_EQ(Trimmed(sim::RowText(23)), "line25");
  EXPECT_EQ(sim::CellAt(0, 24).bg, console::Palette[4]);
}

// The same setting as above, but without the focus the scroll falls back to drawing all 25 rows.
TEST_F(ScreenTest, LentoRepaintsWhenTheWindowIsNotActive) {
  UserIni("[VIDEO]\nLENTO=S\nCANTOTELA=XS\n");
  Open(40, 25);
  sim::Focus(false);
  console::PumpAllMessages();
  ASSERT_EQ(platform::GetActiveWindow(), 0);
  console::CursorTo(1, 25);
  sim::ClearTextCalls();
  WriteChars("\n");
  // Each row has a single colour and so takes one call.
  EXPECT_EQ(sim::TextCalls().size(), 25u);  // every row, one colour each
}

struct BackspaceCase {
  int startColumn;  // 1-based
  int endColumn;
  std::string row;
};

class BackspaceTest : public ConsoleTest, public ::testing::WithParamInterface<BackspaceCase> {};

// From column 3 the cursor steps to 2 and blanks the b, giving "a cd". In column 1 there is
// nowhere to go, so nothing is blanked either.
TEST_P(BackspaceTest, StepsBackAndBlanks) {
  Open(40, 25);
  WriteChars("abcd");
  console::CursorTo(GetParam().startColumn, 1);
  WriteChars("\b");
  EXPECT_EQ(CursorColumn(), GetParam().endColumn);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(Trimmed(ScreenRow(0)), GetParam().row);
  EXPECT_EQ(Trimmed(sim::RowText(0)), GetParam().row);
}

INSTANTIATE_TEST_SUITE_P(Columns, BackspaceTest,
                         ::testing::Values(BackspaceCase{1, 1, "abcd"}, BackspaceCase{3, 2, "a cd"},
                                           BackspaceCase{5, 4, "abc"}));

TEST_F(ScreenTest, BackspaceAfterAWrapBlanksTheLastCell) {
  Open(40, 25);
  // The cursor stands at 41 with a wrap pending, so one step back lands on the last cell and not
  // on the one before it.
  WriteChars(std::string(40, 'z') + "\b");
  EXPECT_EQ(CursorColumn(), 40);
  EXPECT_EQ(CellChar(39, 0), ' ');
  EXPECT_EQ(sim::CellAt(39, 0).ch, ' ');
}

TEST_F(ScreenTest, ControlBytesOtherThanBellBackspaceLfCrAreIgnored) {
  Open(40, 25);
  WriteChars("a");
  // Built from single characters because a string literal would be cut at the zero byte.
  const std::string ignored{'\t', '\0', '\x01', '\x0B', '\x0C', '\x1B', '\x1F'};
  WriteChars(ignored);
  EXPECT_EQ(CursorColumn(), 2);
  EXPECT_EQ(Trimmed(ScreenRow(0)), "a");
  EXPECT_EQ(sim::Beeps(), 0);
  WriteChars("\a");
  EXPECT_EQ(sim::Beeps(), 1);
  // The bell sounds without taking up a cell.
  EXPECT_EQ(CursorColumn(), 2);
}

TEST_F(ScreenTest, CarriageReturnRedrawsEveryChangedCell) {
  sim::Options options;
  // The overhang moves text 2 pixels to the right, so expected positions are column times width
  // plus 2.
  options.overhang = 2;
  // Replaces the platform installed by SetUp, so it has to come before Open().
  Install(options);
  Open(40, 25);
  WriteChars("wxyz");
  console::CursorTo(3, 1);
  console::SetForeground(2);
  sim::ClearTextCalls();
  // "ab" goes to cells 2 and 3, then the carriage return puts "c" in cell 0. Drawing only from the
  // final cursor position would miss "ab".
  WriteChars("ab\rc");
  // Cells 0 … 3 changed: "c", the untouched "x" between, "ab"; one call per
  // colour run.
  const auto& calls = sim::TextCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].text, "c");
  EXPECT_EQ(calls[0].x, 0 * kCw + 2);
  EXPECT_EQ(calls[0].fg, console::Palette[2]);
  EXPECT_EQ(calls[1].text, "x");
  EXPECT_EQ(calls[1].x, 1 * kCw + 2);
  EXPECT_EQ(calls[1].fg, console::Palette[15]);
  EXPECT_EQ(calls[2].text, "ab");
  EXPECT_EQ(calls[2].x, 2 * kCw + 2);
  EXPECT_EQ(calls[2].fg, console::Palette[2]);
  EXPECT_EQ(calls[2].y, 0);
  EXPECT_EQ(Trimmed(sim::RowText(0)), "cxab");
}

TEST_F(ScreenTest, AWriteDrawsOnlyItsRunOnItsRow) {
  Open(40, 25);
  console::CursorTo(5, 3);
  sim::ClearTextCalls();
  WriteChars("hi");
  ASSERT_EQ(sim::TextCalls().size(), 1u);
  EXPECT_EQ(sim::TextCalls()[0].text, "hi");
  // Column 5 and row 3 are 1-based, so drawing starts at x = 4 * 13 = 52 and y = 2 * 28 = 56.
  EXPECT_EQ(sim::TextCalls()[0].x, 4 * kCw);
  EXPECT_EQ(sim::TextCalls()[0].y, 2 * kCh);
}

struct CursorCase {
  int column, row, expectColumn, expectRow;
};

class CursorToTest : public ConsoleTest, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(CursorToTest, ClampsToTheScreen) {
  Open(40, 25);
  console::CursorTo(GetParam().column, GetParam().row);
  EXPECT_EQ(CursorColumn(), GetParam().expectColumn);
  EXPECT_EQ(CursorRow(), GetParam().expectRow);
  // Shows that the clamped position is really used. In the last cell the character stays put,
  // because the wrap is deferred and nothing scrolls.
  WriteChars("Q");
  EXPECT_EQ(CellChar(GetParam().expectColumn - 1, GetParam().expectRow - 1), 'Q');
}

// Column 41 is cut to 40: CursorTo() cannot set the pending-wrap position that a full row leaves
// behind.
INSTANTIATE_TEST_SUITE_P(Positions, CursorToTest,
                         ::testing::Values(CursorCase{0, 0, 1, 1}, CursorCase{999, 999, 40, 25},
                                           CursorCase{-5, 3, 1, 3}, CursorCase{7, 2, 7, 2},
                                           CursorCase{41, 26, 40, 25}));

TEST_F(ScreenTest, CursorToDoesNotRedraw) {
  Open(40, 25);
  sim::ClearTextCalls();
  console::CursorTo(3, 3);
  // Gives a repaint that was merely requested the chance to happen, so that it would be noticed.
  console::PumpAllMessages();
  EXPECT_TRUE(sim::TextCalls().empty());
}

TEST_F(ScreenTest, ClearScreenBlanksInCurrentAttributeAndHomesTheCursor) {
  Open(40, 25);
  WriteChars("text\r\nmore");
  console::SetBackground(2);
  console::ClearScreen();
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 40; ++c) {
      ASSERT_EQ(CellChar(c, r), ' ');
      // Background 2 with the default foreground 15.
      ASSERT_EQ(CellAttribute(c, r), 0x2F);
      // ASSERT stops at the first wrong cell instead of reporting up to 1000 of them.
      ASSERT_EQ(sim::CellAt(c, r).bg, console::Palette[2]) << c << "," << r;
    }
  }
}

TEST_F(ScreenTest, ClearLineEndBlanksFromTheCursorAndKeepsIt) {
  Open(40, 25);
  WriteChars("abcdefgh");
  console::CursorTo(4, 1);
  console::SetBackground(6);
  sim::ClearTextCalls();
  console::ClearLineEnd();
  EXPECT_EQ(CursorColumn(), 4);
  EXPECT_EQ(Trimmed(ScreenRow(0)), "abc");
  EXPECT_EQ(CellAttribute(3, 0), 0x6F);
  EXPECT_EQ(CellAttribute(39, 0), 0x6F);
  // The cell left of the cursor keeps its old colours.
  EXPECT_EQ(CellAttribute(2, 0), 0x0F);
  ASSERT_EQ(sim::TextCalls().size(), 1u);
  EXPECT_EQ(sim::TextCalls()[0].x, 3 * kCw);
  // The cursor is on cell 3, and 40 - 3 = 37 blanks reach the right edge.
  EXPECT_EQ(sim::TextCalls()[0].text, std::string(37, ' '));
  EXPECT_EQ(sim::CellAt(39, 0).bg, console::Palette[6]);
}

TEST_F(ScreenTest, ColourNumbersTakeOnlyTheirLowFourBits) {
  Open(40, 25);
  console::SetBackground(17);
  // 17 is 0x11, whose low four bits are 1; the foreground stays 15.
  EXPECT_EQ(console::CurrentAttribute, 0x1F);
  console::SetForeground(18);
  // 18 is 0x12, which leaves 2, and the background set before is kept.
  EXPECT_EQ(console::CurrentAttribute, 0x12);
  WriteChars("c");
  EXPECT_EQ(sim::CellAt(0, 0).bg, console::Palette[1]);
  EXPECT_EQ(sim::CellAt(0, 0).fg, console::Palette[2]);
}

TEST_F(ScreenTest, ColoursAlreadyShownDoNotChange) {
  Open(40, 25);
  WriteChars("a");
  console::SetForeground(4);
  WriteChars("b");
  // The attribute is stored with the cell when it is written, so a later colour change cannot
  // reach it.
  EXPECT_EQ(CellAttribute(0, 0), 0x0F);
  EXPECT_EQ(CellAttribute(1, 0), 0x04);
  EXPECT_EQ(sim::CellAt(0, 0).fg, console::Palette[15]);
  EXPECT_EQ(sim::CellAt(1, 0).fg, console::Palette[4]);
}

TEST_F(ScreenTest, FixedColoursIgnoreColourChanges) {
  UserIni("[VIDEO]\nCORESFIXAS=Sim\nCORFUNDO=1\nCORLETRA=14\n");
  Open(40, 25);
  EXPECT_TRUE(console::ColoursFixed);
  console::SetForeground(2);
  console::SetBackground(3);
  // CORFUNDO is the background and CORLETRA the foreground: 1 and 14 give 0x1E, and the two calls
  // above leave it alone.
  EXPECT_EQ(console::CurrentAttribute, 0x1E);
  WriteChars("fixed");
  EXPECT_EQ(CellAttribute(0, 0), 0x1E);
  EXPECT_EQ(sim::CellAt(0, 0).fg, console::Palette[14]);
  EXPECT_EQ(sim::CellAt(0, 0).bg, console::Palette[1]);
}

TEST_F(ScreenTest, ExposureRepaintsExactlyTheCellsUnderItsRectangle) {
  Open(40, 25);
  console::CursorTo(1, 3);
  WriteChars("0123");
  console::SetForeground(12);
  WriteChars("456789");
  console::CursorTo(1, 4);
  WriteChars("abcdefghij");
  // Lets any outstanding repaint finish, so that the calls recorded below come from the exposure
  // alone.
  console::PumpAllMessages();
  sim::ClearTextCalls();
  // Columns 2 … 5 and rows 2 … 3 (0-based): the rectangle cuts into
  // columns 2 and 5 and rows 2 and 3.
  const platform::Rect exposed{2 * kCw + 3, 2 * kCh + 1, 5 * kCw + 4, 3 * kCh + 5};
  // In pixels the rectangle runs from 29 to 69 across and from 57 to 89 down. Cells that are only
  // partly covered must be drawn whole.
  platform::InvalidateRect(console::ConsoleWindow(), &exposed);
  console::PumpAllMessages();
  const auto& calls = sim::TextCalls();
  // The third row changes colour after "0123" and so needs two calls; the fourth has one colour
  // and needs one.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].text, "23");
  EXPECT_EQ(calls[0].x, 2 * kCw);
  EXPECT_EQ(calls[0].y, 2 * kCh);
  EXPECT_EQ(calls[0].fg, console::Palette[15]);
  EXPECT_EQ(calls[1].text, "45");
  EXPECT_EQ(calls[1].x, 4 * kCw);
  EXPECT_EQ(calls[1].fg, console::Palette[12]);
  EXPECT_EQ(calls[2].text, "cdef");
  EXPECT_EQ(calls[2].x, 2 * kCw);
  EXPECT_EQ(calls[2].y, 3 * kCh);
}

TEST_F(ScreenTest, WriteShowsLongTextAndLetsTypedKeysIn) {
  Open(40, 25);
  // Typed before the write starts; Write() handles messages, so the key is already queued when it
  // returns.
  sim::Type("k");
  console::Write(std::string(300, '#'));
  // 300 characters: 7 full rows and 20 on the eighth.
  EXPECT_EQ(Trimmed(ScreenRow(7)), std::string(20, '#'));
  EXPECT_EQ(CursorRow(), 8);
  EXPECT_EQ(console::KeyCount(), 1u);
  console::WriteLn("x");
  // The x went on the eighth row, after the 20 characters there, and the line end moved down to
  // the ninth.
  EXPECT_EQ(CursorRow(), 9);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ScreenTest, ReadLnEchoesAndHandlesBackspace) {
  Open(40, 25);
  console::Write("? ");
  sim::Script({{10, [] { sim::Type("abc\bd"); }}, {10, [] { sim::Press(platform::VK_RETURN); }}});
  // The backspace removes the c from the result as well as from the screen, and the line end is
  // not returned.
  EXPECT_EQ(console::ReadLn(), "abd");
  EXPECT_EQ(Trimmed(ScreenRow(0)), "? abd");
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ScreenTest, LineInputKeepsCapacityMinusTwoAndTakesSecondBytes) {
  Open(40, 25);
  sim::Script({{10, [] { sim::Type(std::string(10, 'q')); }},
               {10, [] { sim::Press(platform::VK_UP); }},
               {10, [] { sim::Press(platform::VK_RETURN); }}});
  // Of the capacity of 8, two places are kept for the line end, leaving six for text. Surplus
  // characters are dropped, but Enter is still accepted.
  EXPECT_EQ(console::InputLine(8), "qqqqqq\r\n");

  sim::Script(
      {{10, [] { sim::Press(platform::VK_UP); }}, {10, [] { sim::Press(platform::VK_RETURN); }}});
  // Up arrives as 0 and 72. The 0 is dropped, and 72 is the letter H.
  EXPECT_EQ(console::InputLine(128), "H\r\n");
}

TEST_F(ScreenTest, ReadLnCutsLongLinesTo126) {
  Open(40, 25);
  // In pieces the queue can hold.
  std::vector<sim::Step> steps;
  // Four lots of 50 make 200 characters, sent apart because the key queue holds 64 and drops the
  // rest.
  for (int i = 0; i < 4; ++i) steps.push_back({10, [] { sim::Type(std::string(50, 'w')); }});
  steps.push_back({10, [] { sim::Press(platform::VK_RETURN); }});
  sim::Script(steps);
  // The same length as a capacity of 128 less the two places for the line end.
  EXPECT_EQ(console::ReadLn(), std::string(126, 'w'));
}

}  // namespace

namespace {

TEST_F(ScreenTest, A255ColumnScreenWorks) {
  sim::Options options;
  // Room for 255 columns of 8 pixels (2040) and 255 rows of 16 (4080).
  options.screenWidth = 4000;
  options.screenHeight = 8000;
  Install(options);
  UserIni("[VIDEO]\nLARGURALETRA=8\nALTURALETRA=16\n");
  Open(255, 255);
  console::CursorTo(999, 999);
  EXPECT_EQ(CursorColumn(), 255);
  EXPECT_EQ(CursorRow(), 255);
  WriteChars("!");
  EXPECT_EQ(CellChar(254, 254), '!');
  // The column count has to go beyond what fits in a byte.
  EXPECT_EQ(CursorColumn(), 256);  // wrap pending on the last cell
  WriteChars("?");                 // wraps and scrolls
  // The scroll moved the old last row up by one.
  EXPECT_EQ(CellChar(254, 253), '!');
  EXPECT_EQ(CellChar(0, 254), '?');
}

TEST_F(ScreenTest, OversizedScreenIsCutTo255) {
  Open(300, 25);
  console::CursorTo(999, 1);
  // The clamped column shows the width in use.
  EXPECT_EQ(CursorColumn(), 255);
}

}  // namespace
