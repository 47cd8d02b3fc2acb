// The display driver on the simulated display.
#include "braille/display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "braille/translate.h"
#include "console/input.h"
#include "console/screen.h"
#include "console/testing.h"
#include "console/window.h"
#include "platform/sim/sim.h"
#include "platform/text.h"

namespace {

std::vector<std::uint8_t> DotsOf(const std::string& cells) {
  std::vector<std::uint8_t> dots;
  for (unsigned char c : cells) dots.push_back(braille::CellDots(c));
  return dots;
}

class DisplayTest : public ::testing::Test {
 protected:
  void Install(bool connected, int cells = 40) {
    platform::sim::Options options;
    options.brailleDisplay = connected;
    options.brailleCells = cells;
    options.brailleName = "Focus";
    options.brailleFirmware = "2.1";
    platform::sim::Install(options);
    braille::ResetBrailleDisplay();
    braille::ResetBrailleTranslation();
    console::BrailleDisplayOpen = false;
    console::BrailleDisplayKeysActive = true;
    console::BrailleDisplayDescription.clear();
    console::ResetForTests();
    console::ConsoleStartup();
  }
  void TearDown() override { braille::ResetBrailleDisplay(); }
};

TEST_F(DisplayTest, OpensAndTellsTheConsole) {
  Install(true, 40);
  ASSERT_TRUE(braille::OpenBrailleDisplay());
  EXPECT_EQ(braille::CellCount(), 40);
  EXPECT_EQ(braille::DisplayDescription(), "Focus 40 Blue");
  EXPECT_EQ(braille::FirmwareVersion(), "2.1");
  EXPECT_TRUE(console::BrailleDisplayOpen);
  EXPECT_FALSE(console::BrailleDisplayKeysActive);
  EXPECT_EQ(console::BrailleDisplayDescription, "Focus 40 Blue");
}

TEST_F(DisplayTest, WithoutDisplayNothingOpensAndNothingIsWritten) {
  Install(false);
  EXPECT_FALSE(braille::OpenBrailleDisplay());
  EXPECT_FALSE(console::BrailleDisplayOpen);
  EXPECT_EQ(braille::DisplayDescription(), "");
  braille::ShowBrailleLine("abc");
  EXPECT_TRUE(platform::sim::BrailleWrites().empty());
}

TEST_F(DisplayTest, ShortRowIsPaddedWithBlankCells) {
  Install(true, 40);
  ASSERT_TRUE(braille::OpenBrailleDisplay());
  braille::ShowBrailleLine(W("Olá 123"));
  ASSERT_EQ(platform::sim::BrailleWrites().size(), 1u);
  const auto& shown = platform::sim::BrailleWrites()[0];
  ASSERT_EQ(shown.size(), 40u);
  // { o l á space # a b c: 4-6, 1-3-5, 1-2-3, 1-2-3-5-6, -, 3-4-5-6, 1, 1-2, 1-4
  const std::vector<std::uint8_t> start = {0x28, 0x15, 0x07, 0x37, 0x00, 0x3C, 0x01, 0x03, 0x09};
  EXPECT_EQ(std::vector<std::uint8_t>(shown.begin(), shown.begin() + 9), start);
  for (std::size_t i = 9; i < shown.size(); ++i) EXPECT_EQ(shown[i], 0) << i;
}

TEST_F(DisplayTest, RowOfExactlyTheCellCountIsShownWhole) {
  Install(true, 40);
  ASSERT_TRUE(braille::OpenBrailleDisplay());
  const std::string row = "abcdefghijklmnopqrstuvwxyzabcdefghijklmn";
  ASSERT_EQ(braille::BrailleTranslate(row).size(), 40u);
  braille::ShowBrailleLine(row);
  ASSERT_EQ(platform::sim::BrailleWrites().size(), 1u);
  EXPECT_EQ(platform::sim::BrailleWrites()[0], DotsOf(row));
}

TEST_F(DisplayTest, LongTranslationIsCutAtTheDisplayEnd) {
  Install(true, 40);
  ASSERT_TRUE(braille::OpenBrailleDisplay());
  // Forty columns of capitalised words: more than forty cells.
  const std::string row = "TEMPO 12:05 JOGADAS 37 FIM DO JOGO AGORA";
  ASSERT_EQ(row.size(), 40u);
  const std::string cells = braille::BrailleTranslate(row);
  braille::ResetBrailleTranslation();
  ASSERT_GT(cells.size(), 40u);
  braille::ShowBrailleLine(row);
  ASSERT_EQ(platform::sim::BrailleWrites().size(), 1u);
  EXPECT_EQ(platform::sim::BrailleWrites()[0], DotsOf(cells.substr(0, 40)));
}

TEST_F(DisplayTest, SmallDisplayGetsItsOwnWidth) {
  Install(true, 12);
  ASSERT_TRUE(braille::OpenBrailleDisplay());
  EXPECT_EQ(braille::DisplayDescription(), "Focus 12 Blue");
  braille::ShowBrailleLine("");
  ASSERT_EQ(platform::sim::BrailleWrites().size(), 1u);
  EXPECT_EQ(platform::sim::BrailleWrites()[0], std::vector<std::uint8_t>(12, 0));
}

TEST_F(DisplayTest, EnablingKeysConfiguresAndInstallsTheTranslation) {
  Install(true, 40);
  ASSERT_TRUE(braille::OpenBrailleDisplay());
  EXPECT_EQ(platform::sim::BrailleConfigureMode(), -1);
  braille::EnableDisplayKeys(true);
  EXPECT_EQ(platform::sim::BrailleConfigureMode(), 2);
  EXPECT_TRUE(braille::DisplayKeysInstalled());
  braille::EnableDisplayKeys(false);
  EXPECT_FALSE(braille::DisplayKeysInstalled());
}

// The console opens the display with its window, sends the rows it writes
// and queues the display's keys.
TEST_F(DisplayTest, ConsoleShowsRowsAndQueuesDisplayKeys) {
  Install(true, 40);
  console::EnsureConsoleWindow();
  ASSERT_TRUE(console::BrailleDisplayOpen);
  EXPECT_TRUE(console::BrailleDisplayKeysActive);
  EXPECT_EQ(platform::sim::BrailleConfigureMode(), 2);

  console::CursorTo(1, 2);
  console::WriteChars("ABCdef");
  ASSERT_FALSE(platform::sim::BrailleWrites().empty());
  std::vector<std::uint8_t> want = DotsOf(braille::BrailleTranslate("ABCdef"));
  want.resize(40, 0);
  EXPECT_EQ(platform::sim::BrailleWrites().back(), want);

  platform::sim::BrailleKey(1, 3 << 8);
  platform::sim::BrailleKey(1, 3);
  platform::sim::BrailleKey(3, 32);
  platform::sim::BrailleKey(1, (32768 + 3) << 8);
  platform::sim::BrailleKey(1, 3);
  platform::sim::BrailleKey(1, 3);  // no keys held: nothing
  platform::sim::BrailleKey(1, (256 + 1) << 8);
  platform::sim::BrailleKey(1, 3);
  console::PumpAllMessages();
  std::vector<int> keys;
  while (console::KeyWaiting()) keys.push_back(console::TakeKey());
  EXPECT_EQ(keys, (std::vector<int>{'b', 0, 80, 2, 0, 71}));
}

}  // namespace
