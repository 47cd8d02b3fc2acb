// The display driver on the simulated display.
#include "braille/display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "braille/testing.h"
#include "braille/translate.h"
#include "console/input.h"
#include "console/screen.h"
#include "console/testing.h"
#include "console/window.h"
#include "platform/sim/sim.h"
#include "platform/text.h"

namespace {

// The message number must not be 0, which OpenBrailleDisplay refuses.
constexpr platform::HWND kWindow = 1;
constexpr platform::UINT kMessage = platform::WM_REGISTERED_FIRST;

// Takes cell codes, not plain text: a row with capitals or digits has to go through
// BrailleTranslate first. The unsigned char keeps bytes above 127 from turning negative.
std::vector<std::uint8_t> DotsOf(const std::string& cells) {
  std::vector<std::uint8_t> dots;
  for (unsigned char c : cells) dots.push_back(braille::CellDots(c));
  return dots;
}

// Each test calls Install itself, because the tests differ in whether a display is there and how
// wide it is.
class DisplayTest : public ::testing::Test {
 protected:
  // The simulated platform goes in before the console reset, which also forgets a display opened
  // earlier. A test may call this again to change the display halfway.
  void Install(bool connected, int cells = 40) {
    platform::sim::Options options;
    options.brailleDisplay = connected;
    options.brailleCells = cells;
    options.brailleName = "Focus";
    options.brailleFirmware = "2.1";
    platform::sim::Install(options);
    console::ResetForTests();
  }
  // The driver's state outlives the fixture, so an open display would otherwise carry over into
  // the next test.
  void TearDown() override { braille::ResetForTests(); }

  // Needs at least one write, since back() on an empty list is undefined; tests check the count
  // first where a write could be missing.
  static const std::vector<std::uint8_t>& LastShown() {
    return platform::sim::BrailleWrites().back();
  }
};

// The description is made from the name and the cell count; the firmware version is reported apart
// from it.
TEST_F(DisplayTest, OpenReportsCellsAndDescription) {
  Install(true, 40);
  ASSERT_TRUE(braille::OpenBrailleDisplay(kWindow, kMessage));
  EXPECT_EQ(braille::CellCount(), 40);
  EXPECT_EQ(braille::DisplayDescription(), "Focus 40 Blue");
  EXPECT_EQ(braille::FirmwareVersion(), "2.1");
}

// Opening fails in two separate ways: no display connected, or a connected display with message
// number 0.
TEST_F(DisplayTest, WithoutDisplayOrMessageNothingOpensAndNothingIsWritten) {
  Install(false);
  EXPECT_FALSE(braille::OpenBrailleDisplay(kWindow, kMessage));
  Install(true);
  EXPECT_FALSE(braille::OpenBrailleDisplay(kWindow, 0));
  EXPECT_EQ(braille::CellCount(), 0);
  EXPECT_EQ(braille::DisplayDescription(), "");
  // With no display open this has to be a silent no-op, as the console may write rows at any time.
  braille::ShowBrailleLine("abc");
  EXPECT_TRUE(platform::sim::BrailleWrites().empty());
}

// Seven characters become nine cells: a capital sign before the O and a number sign before 123,
// whose digits use the cells of a, b and c. The other 31 cells must be sent as blanks, or the end
// of a longer row would stay on the display.
TEST_F(DisplayTest, ShortRowIsPaddedWithBlankCells) {
  Install(true, 40);
  ASSERT_TRUE(braille::OpenBrailleDisplay(kWindow, kMessage));
  braille::ShowBrailleLine(W("Olá 123"));
  ASSERT_EQ(platform::sim::BrailleWrites().size(), 1u);
  const auto& shown = LastShown();
  ASSERT_EQ(shown.size(), 40u);
  // { o l á space # a b c: 4-6, 1-3-5, 1-2-3, 1-2-3-5-6, -, 3-4-5-6, 1, 1-2, 1-4
  const std::vector<std::uint8_t> start = {0x28, 0x15, 0x07, 0x37, 0x00, 0x3C, 0x01, 0x03, 0x09};
  // The first byte, 0x28, is 8 + 32, dots 4 and 6.
  EXPECT_EQ(std::vector<std::uint8_t>(shown.begin(), shown.begin() + 9), start);
  for (std::size_t i = 9; i < shown.size(); ++i) EXPECT_EQ(shown[i], 0) << i;
}

// The boundary between padding and cutting. Lower-case letters translate one to one, 26 + 14 = 40
// cells, so the row can serve as its own cell codes.
TEST_F(DisplayTest, RowOfExactlyTheCellCountIsShownWhole) {
  Install(true, 40);
  ASSERT_TRUE(braille::OpenBrailleDisplay(kWindow, kMessage));
  const std::string row = "abcdefghijklmnopqrstuvwxyzabcdefghijklmn";
  ASSERT_EQ(braille::BrailleTranslate(row).size(), 40u);
  braille::ShowBrailleLine(row);
  ASSERT_EQ(platform::sim::BrailleWrites().size(), 1u);
  EXPECT_EQ(LastShown(), DotsOf(row));
}

// The cut is made on the translated cells, not on the text: a row of 40 characters fits by its
// length, yet its capital and number signs push it past 40 cells.
TEST_F(DisplayTest, LongTranslationIsCutAtTheDisplayEnd) {
  Install(true, 40);
  ASSERT_TRUE(braille::OpenBrailleDisplay(kWindow, kMessage));
  // Forty columns of capitalised words: more than forty cells.
  const std::string row = "TEMPO 12:05 JOGADAS 37 FIM DO JOGO AGORA";
  ASSERT_EQ(row.size(), 40u);
  const std::string cells = braille::BrailleTranslate(row);
  ASSERT_GT(cells.size(), 40u);
  braille::ShowBrailleLine(row);
  ASSERT_EQ(platform::sim::BrailleWrites().size(), 1u);
  EXPECT_EQ(LastShown(), DotsOf(cells.substr(0, 40)));
}

// An empty row is still written, as a full width of blanks, which is what clears the display.
TEST_F(DisplayTest, SmallDisplayGetsItsOwnWidth) {
  Install(true, 12);
  ASSERT_TRUE(braille::OpenBrailleDisplay(kWindow, kMessage));
  EXPECT_EQ(braille::DisplayDescription(), "Focus 12 Blue");
  braille::ShowBrailleLine("");
  ASSERT_EQ(platform::sim::BrailleWrites().size(), 1u);
  EXPECT_EQ(LastShown(), std::vector<std::uint8_t>(12, 0));
}

// Opening alone does not configure the keys: the mode stays at -1 until EnableDisplayKeys sets it
// to 2.
TEST_F(DisplayTest, EnablingKeysConfiguresTheDisplay) {
  Install(true, 40);
  ASSERT_TRUE(braille::OpenBrailleDisplay(kWindow, kMessage));
  EXPECT_EQ(platform::sim::BrailleConfigureMode(), -1);
  braille::EnableDisplayKeys();
  EXPECT_EQ(platform::sim::BrailleConfigureMode(), 2);
}

// A row shows the same cells whichever row was drawn before it.
TEST_F(DisplayTest, EachRowIsTranslatedWithAFreshBracketFlag) {
  Install(true, 40);
  ASSERT_TRUE(braille::OpenBrailleDisplay(kWindow, kMessage));
  braille::ShowBrailleLine("5)");
  // A copy, because the next two writes change what LastShown refers to.
  const std::vector<std::uint8_t> alone = LastShown();
  // Left unclosed on purpose: a flag kept between rows would make the next closing bracket an
  // ordinary one.
  braille::ShowBrailleLine("(x");  // an ordinary open bracket
  braille::ShowBrailleLine("5)");
  EXPECT_EQ(LastShown(), alone);
  // 5 with the numeric closing bracket (3-4-5).
  EXPECT_EQ(alone[2], 0x1C);
  // Running text keeps its flag.
  braille::BrailleTranslate("(x");
  EXPECT_EQ(braille::BrailleTranslate("5)"), "#e\\)");
}

// The no-break space (160) shows blank, as a space does.
TEST_F(DisplayTest, NoBreakSpaceIsBlank) {
  Install(true, 40);
  ASSERT_TRUE(braille::OpenBrailleDisplay(kWindow, kMessage));
  // The cast makes one Latin-1 byte; "a b" and 37 spaces make up the same 40 cells.
  braille::ShowBrailleLine(std::string("a") + static_cast<char>(160) + "b");
  EXPECT_EQ(LastShown(), DotsOf(std::string("a b") + std::string(37, ' ')));
  EXPECT_EQ(LastShown()[1], 0);
}

// The console opens the display with its window, keeps what it reported,
// sends the rows it writes and queues the display's keys.
TEST_F(DisplayTest, ConsoleShowsRowsAndQueuesDisplayKeys) {
  // Install comes before the start-up, so that the window finds a display to open.
  Install(true, 40);
  console::ConsoleStartup();
  console::EnsureConsoleWindow();
  ASSERT_TRUE(console::BrailleDisplayOpen);
  EXPECT_TRUE(console::BrailleDisplayKeysActive);
  EXPECT_EQ(console::BrailleDisplayDescription, "Focus 40 Blue");
  EXPECT_EQ(platform::sim::BrailleConfigureMode(), 2);

  // The rest of the screen row is blank, so the expected cells are the translated word padded with
  // zeros.
  console::CursorTo(1, 2);
  console::WriteChars("ABCdef");
  ASSERT_FALSE(platform::sim::BrailleWrites().empty());
  std::vector<std::uint8_t> want = DotsOf(braille::BrailleTranslate("ABCdef"));
  want.resize(40, 0);
  EXPECT_EQ(LastShown(), want);

  // Type 1 reports carry held keys above the low byte, and data 3 ends the chord. Here dots 1 and
  // 2 give 'b'.
  platform::sim::BrailleKey(1, 3 << 8);
  platform::sim::BrailleKey(1, 3);
  platform::sim::BrailleKey(3, 32);
  // The space bit turns dots 1-2 into control b, 2.
  platform::sim::BrailleKey(1, (32768 + 3) << 8);
  platform::sim::BrailleKey(1, 3);
  platform::sim::BrailleKey(1, 3);  // no keys held: nothing
  // Bit 256 wins over the dot held with it and gives code 71.
  platform::sim::BrailleKey(1, (256 + 1) << 8);
  platform::sim::BrailleKey(1, 3);
  // The reports reach the key queue only when the messages are dispatched.
  console::PumpAllMessages();
  std::vector<int> keys;
  while (console::KeyWaiting()) keys.push_back(console::TakeKey());
  // A key without a character is queued as two entries, 0 and its code, so the four keys give six
  // numbers.
  EXPECT_EQ(keys, (std::vector<int>{'b', 0, 80, 2, 0, 71}));
}

// A chord left unfinished by one program run does not leak into the next.
TEST_F(DisplayTest, ResetForgetsTheDisplayAndAnUnfinishedChord) {
  // Had dot 1 survived the reset, adding dot 2 would give 'b'; dot 2 alone gives the comma.
  Install(true, 40);
  ASSERT_TRUE(braille::OpenBrailleDisplay(kWindow, kMessage));
  braille::TranslateDisplayKey(kWindow, 1, 1 << 8);  // dot 1 held
  console::ResetForTests();
  EXPECT_EQ(braille::CellCount(), 0);
  EXPECT_EQ(braille::DisplayDescription(), "");
  braille::TranslateDisplayKey(kWindow, 1, 2 << 8);  // dot 2
  EXPECT_EQ(braille::TranslateDisplayKey(kWindow, 1, 3).character, ',');
}

}  // namespace
