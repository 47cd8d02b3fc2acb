// Display key reports to console keys, and BrlAPI key codes to reports.
#include <brlapi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "braille/display.h"
#include "platform/brlapi/brlapi.h"

namespace {

// One call's worth of input to TranslateDisplayKey. Type 1 builds and ends chords, type 3 carries
// line keys.
struct Report {
  int type;
  long data;
};
// A key has either a character or a code, with the other 0; both 0 means that no key results.
struct KeyCase {
  const char* name;
  std::vector<Report> reports;  // all but the last give no key
  int character, code;
};

class DisplayKeyTest : public ::testing::TestWithParam<KeyCase> {};

// Feeds the reports in order and checks the answer to each, so a chord that gives its key too
// early fails as well as one that gives the wrong key.
TEST_P(DisplayKeyTest, LastReportGivesTheKey) {
  const KeyCase& c = GetParam();
  // A chord end first, so that no earlier chord is pending.
  braille::TranslateDisplayKey(1, 1, 3);
  for (std::size_t i = 0; i < c.reports.size(); ++i) {
    const braille::DisplayKey key =
        braille::TranslateDisplayKey(1, c.reports[i].type, c.reports[i].data);
    // Reports before the last may only add to the chord.
    if (i + 1 < c.reports.size()) {
      EXPECT_EQ(key.character, 0) << c.name << " report " << i;
      EXPECT_EQ(key.code, 0) << c.name << " report " << i;
    } else {
      EXPECT_EQ(key.character, c.character) << c.name;
      EXPECT_EQ(key.code, c.code) << c.name;
    }
  }
}

// Moves the key bits above the low byte, as held-key reports have them: K(3) is 768. The low byte
// stays 0, so such a report is never mistaken for the chord end, 3.
constexpr long K(long bits) {
  return bits << 8;
}

// Held keys add up over reports, so K(1) then K(2) equals K(3). Alone, 64 is backspace and 128
// enter, but together they are escape. Bit 64 with a dot gives nothing, while 128 is ignored
// beside space and a dot. Space with dots gives the control character, 2 for dots 1-2. Types other
// than 1 and 3 give '?'.
INSTANTIATE_TEST_SUITE_P(
    Reports, DisplayKeyTest,
    ::testing::Values(
        KeyCase{"line up 16", {{3, 16}}, 0, 72}, KeyCase{"line up 64", {{3, 64}}, 0, 72},
        KeyCase{"line down 32", {{3, 32}}, 0, 80}, KeyCase{"line down 128", {{3, 128}}, 0, 80},
        KeyCase{"type 3 other", {{3, 1}}, 0, 0}, KeyCase{"up 261", {{1, 261}}, 0, 72},
        KeyCase{"up 6405", {{1, 6405}}, 0, 72}, KeyCase{"down 2309", {{1, 2309}}, 0, 80},
        KeyCase{"down 4357", {{1, 4357}}, 0, 80}, KeyCase{"empty chord", {{1, 3}}, 0, 0},
        KeyCase{"dots 1-2", {{1, K(3)}, {1, 3}}, 'b', 0},
        KeyCase{"dots 1 then 2", {{1, K(1)}, {1, K(2)}, {1, 3}}, 'b', 0},
        KeyCase{"space with dots 1-2", {{1, K(32768 + 3)}, {1, 3}}, 2, 0},
        KeyCase{"space then dot 1", {{1, K(32768)}, {1, K(1)}, {1, 3}}, 1, 0},
        KeyCase{"space alone", {{1, K(32768)}, {1, 3}}, ' ', 0},
        KeyCase{"backspace", {{1, K(64)}, {1, 3}}, 8, 0},
        KeyCase{"enter", {{1, K(128)}, {1, 3}}, 13, 0},
        KeyCase{"escape", {{1, K(64)}, {1, K(128)}, {1, 3}}, 27, 0},
        KeyCase{"home with dots", {{1, K(256 + 3)}, {1, 3}}, 0, 71},
        KeyCase{"end", {{1, K(512)}, {1, 3}}, 0, 79}, KeyCase{"dot 3", {{1, K(4)}, {1, 3}}, '.', 0},
        KeyCase{"dots 1-5-6", {{1, K(49)}, {1, 3}}, '@', 0},
        KeyCase{"dots 1-2-3-5", {{1, K(23)}, {1, 3}}, 'r', 0},
        KeyCase{"dots 3-4-6", {{1, K(44)}, {1, 3}}, 0xF3, 0},
        KeyCase{"dots 1-2-3-4-5-6", {{1, K(63)}, {1, 3}}, 0xE9, 0},
        KeyCase{"dot 7 with dots", {{1, K(64 + 1)}, {1, 3}}, 0, 0},
        KeyCase{"space, dot 8 and dot 1", {{1, K(32768 + 128 + 1)}, {1, 3}}, 1, 0},
        KeyCase{"type 2", {{2, 5}}, '?', 0}, KeyCase{"type 0", {{0, 0}}, '?', 0}));

// A chord end must clear the held keys: the second end finds none and gives no key, instead of
// repeating 'b'.
TEST(DisplayKeys, ChordEndsWithItsKey) {
  braille::TranslateDisplayKey(1, 1, 3);
  braille::TranslateDisplayKey(1, 1, K(3));
  EXPECT_EQ(braille::TranslateDisplayKey(1, 1, 3).character, 'b');
  const braille::DisplayKey again = braille::TranslateDisplayKey(1, 1, 3);
  EXPECT_EQ(again.character, 0);
  EXPECT_EQ(again.code, 0);
  // Line keys in the middle of a chord leave it alone.
  braille::TranslateDisplayKey(1, 1, K(1));
  // The line key answers at once, and dot 1 is still held for the chord end after it, which gives
  // 'a'.
  EXPECT_EQ(braille::TranslateDisplayKey(1, 3, 32).code, 80);
  EXPECT_EQ(braille::TranslateDisplayKey(1, 1, 3).character, 'a');
}

// From BrlAPI key codes through the library's reports to console keys.
struct CodeCase {
  // Here code is the BrlAPI key going in, and code_ the console code expected out.
  const char* name;
  brlapi_keyCode_t code;
  int character, code_;
};

// Joins two steps that must agree: KeyReportsFor makes the reports and TranslateDisplayKey reads
// them.
class BrlapiKeyTest : public ::testing::TestWithParam<CodeCase> {};

// Plays the text table that KeyReportsFor asks for a character's dots, as bits with dot 1 lowest.
// It knows three characters; -1 means that the character has no cell.
int TextTableDots(std::uint32_t c) {
  switch (c) {
    case 'b':
      return 3;
    case 'a':
      return 1;
    case 0xE9:
      return 63;
    default:
      return -1;
  }
}

TEST_P(BrlapiKeyTest, BecomesTheConsoleKey) {
  const CodeCase& c = GetParam();
  // Ends any chord left over from an earlier test, as the held keys are kept between calls.
  braille::TranslateDisplayKey(1, 1, 3);
  braille::DisplayKey key;
  const auto reports = platform::brlapi::KeyReportsFor(c.code, TextTableDots);
  // Only the last report's answer is kept. With no reports the key stays as constructed, with both
  // parts 0.
  for (const auto& r : reports) key = braille::TranslateDisplayKey(1, r.type, r.data);
  EXPECT_EQ(key.character, c.character) << c.name;
  EXPECT_EQ(key.code, c.code_) << c.name;
  // A code without a console key must give no reports at all; reports that merely come to nothing
  // could still disturb a chord in progress.
  if (c.character == 0 && c.code_ == 0) {
    EXPECT_TRUE(reports.empty()) << c.name;
  }
}

// BrlAPI tells commands from keysyms by the type bits, so the same low bits mean different keys
// under Cmd and Sym.
constexpr brlapi_keyCode_t Cmd(brlapi_keyCode_t c) {
  return BRLAPI_KEY_TYPE_CMD | c;
}
constexpr brlapi_keyCode_t Sym(brlapi_keyCode_t c) {
  return BRLAPI_KEY_TYPE_SYM | c;
}
// Unicode characters are keysyms with a further marker, and the character itself sits in the low
// bits.
constexpr brlapi_keyCode_t Uni(brlapi_keyCode_t c) {
  return Sym(BRLAPI_KEY_SYM_UNICODE | c);
}

// PASSDOTS commands carry dots directly, and characters go through the table: 'b' has dots 3 and
// returns as 'b', while 'q' has none and gives no key. Two characters get by without the table,
// which answers -1 for both: the space, and the Braille pattern 0x2817, whose low byte 0x17 is 1 +
// 2 + 4 + 16, dots 1-2-3-5, so 'r'. The control flag on 'b' gives 2, just as space held with dots
// 1-2 does.
INSTANTIATE_TEST_SUITE_P(
    Codes, BrlapiKeyTest,
    ::testing::Values(CodeCase{"LNUP", Cmd(BRLAPI_KEY_CMD_LNUP), 0, 72},
                      CodeCase{"LNDN", Cmd(BRLAPI_KEY_CMD_LNDN), 0, 80},
                      CodeCase{"WINDN", Cmd(BRLAPI_KEY_CMD_WINDN), 0, 80},
                      CodeCase{"TOP", Cmd(BRLAPI_KEY_CMD_TOP), 0, 71},
                      CodeCase{"HOME", Cmd(BRLAPI_KEY_CMD_HOME), 0, 71},
                      CodeCase{"BOT", Cmd(BRLAPI_KEY_CMD_BOT), 0, 79},
                      CodeCase{"dots 1-2", Cmd(BRLAPI_KEY_CMD_PASSDOTS | 3), 'b', 0},
                      CodeCase{"space with dots 1-2",
                               Cmd(BRLAPI_KEY_CMD_PASSDOTS | BRLAPI_DOTC | 3), 2, 0},
                      CodeCase{"space alone", Cmd(BRLAPI_KEY_CMD_PASSDOTS | BRLAPI_DOTC), ' ', 0},
                      CodeCase{"dot 7", Cmd(BRLAPI_KEY_CMD_PASSDOTS | BRLAPI_DOT7), 8, 0},
                      CodeCase{"dot 8", Cmd(BRLAPI_KEY_CMD_PASSDOTS | BRLAPI_DOT8), 13, 0},
                      CodeCase{"no dots", Cmd(BRLAPI_KEY_CMD_PASSDOTS), 0, 0},
                      CodeCase{"routing key", Cmd(BRLAPI_KEY_CMD_ROUTE | 5), 0, 0},
                      CodeCase{"table character b", Uni('b'), 'b', 0},
                      CodeCase{"Latin-1 keysym", Sym(0xE9), 0xE9, 0},
                      CodeCase{"control b", Uni('b') | BRLAPI_KEY_FLG_CONTROL, 2, 0},
                      CodeCase{"Braille pattern 1-2-3-5", Uni(0x2817), 'r', 0},
                      CodeCase{"space character", Uni(' '), ' ', 0},
                      CodeCase{"character without cell", Uni('q'), 0, 0},
                      CodeCase{"backspace", Sym(BRLAPI_KEY_SYM_BACKSPACE), 8, 0},
                      CodeCase{"return", Sym(BRLAPI_KEY_SYM_LINEFEED), 13, 0},
                      CodeCase{"escape", Sym(BRLAPI_KEY_SYM_ESCAPE), 27, 0},
                      CodeCase{"up", Sym(BRLAPI_KEY_SYM_UP), 0, 72},
                      CodeCase{"end", Sym(BRLAPI_KEY_SYM_END), 0, 79}));

}  // namespace
