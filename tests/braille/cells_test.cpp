// The dots of every cell-code byte, against the published cell table.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "braille/display.h"

namespace {

// Dot n becomes bit n - 1, so "146" gives 1 + 8 + 32 = 41. Digits may come in any order, and an
// empty string gives 0, a blank cell.
int Dots(const std::string& numbers) {
  int bits = 0;
  for (char d : numbers) bits |= 1 << (d - '1');
  return bits;
}

// Builds the expected dots per byte from the table and the letters, then compares CellDots with
// them for the whole byte range, so a byte listed nowhere is tested too: it must be blank.
TEST(CellTable, EveryByteHasItsDots) {
  // dots -> bytes, as the table lists them; letters have their Braille cells.
  const std::vector<std::pair<std::string, std::vector<int>>> table = {
      {"1", {'1', 170, 185}},
      {"2", {','}},
      {"3", {'\'', '.', 149, 205}},
      {"4", {'^', 128}},
      {"5", {'~'}},
      {"6", {'\\', '`', 253}},
      {"12", {'2', 178}},
      {"14", {'3', 179}},
      {"15", {'5'}},
      {"16", {131, 194, 197, 226, 229}},
      {"23", {';'}},
      {"24", {'9'}},
      {"25", {':', 195}},
      {"26", {'?', 191}},
      {"34", {204, 236, 237}},
      {"35", {'*', 180}},
      {"36", {'-'}},
      {"45", {172}},
      {"46", {15, '{'}},
      {"56", {'$'}},
      {"124", {'6'}},
      {"125", {'8'}},
      {"126", {'(', 136, 202, 234}},
      {"135", {'>', 186}},
      {"145", {'4'}},
      {"146", {'%', 141, 206, 238}},
      {"156", {'@', 151, 219, 251}},
      {"235", {'!', '+', 161}},
      {"236", {'"', 145, 146, 171, 187, 215}},
      {"245", {'0'}},
      {"246", {'<', 148, 212, 213, 245, 246}},
      {"256", {'/', 247, 255}},
      {"345", {')', 132, 196, 198, 227, 228, 230}},
      {"346", {162, 210, 242, 243}},
      {"356", {'}', 176}},
      {"456", {'_', '|', 166}},
      {"1245", {'7'}},
      {"1246", {133, 192, 203, 224, 235}},
      {"1256", {129, 220, 252}},
      {"1456", {147, 211, 244}},
      {"2346", {138, 200, 232}},
      {"2356", {'='}},
      {"3456", {'#'}},
      {"12346", {'&', 135, 199, 231}},
      {"12356", {'[', 193, 225}},  // the no-break space (160) is blank
      {"12456", {139, 207, 209, 239, 241}},
      {"23456", {']', 163, 217, 218, 249, 250}},
      {"123456", {127, 130, 201, 233}},
  };
  // In alphabetical order, since the index is the offset from 'a'.
  const char* letters[26] = {"1",   "12",   "14",  "145",  "15",   "124",  "1245",  "125",   "24",
                             "245", "13",   "123", "134",  "1345", "135",  "1234",  "12345", "1235",
                             "234", "2345", "136", "1236", "2456", "1346", "13456", "1356"};
  std::map<int, int> expected;
  for (const auto& [dots, bytes] : table)
    for (int b : bytes) {
      // A byte has one cell, so listing it twice in the table is a mistake in the test data and
      // stops the test.
      ASSERT_EQ(expected.count(b), 0u) << b;
      expected[b] = Dots(dots);
    }
  // Both cases share a cell.
  for (int i = 0; i < 26; ++i) expected['A' + i] = expected['a' + i] = Dots(letters[i]);
  // An int counter, because an 8-bit one would wrap from 255 to 0 and never end the loop.
  for (int b = 0; b < 256; ++b) {
    const int want = expected.count(b) ? expected[b] : 0;  // no cell: blank
    EXPECT_EQ(braille::CellDots(static_cast<std::uint8_t>(b)), want) << "byte " << b;
  }
}

}  // namespace
