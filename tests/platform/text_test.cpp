/*
 * Checks the conversions between UTF-8 and single Windows-1252 bytes, and the helpers that trim,
 * encode and upper-case text. Each test compares results with literals and shares no state with
 * the others, so their order does not matter. Where both directions exist they are checked against
 * each other, which pins the mapping as reversible for the bytes tested.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace platform {
namespace {

TEST(Text, Cp1252ToUtf8MapsTheWindowsBlock) {
  // From 0x80 to 0x9F the code page departs from Latin-1, as in 0x80 to U+20AC; from 0xA0 up the
  // byte equals the code point, as in 0xE7 to U+00E7.
  struct Case {
    unsigned char byte;
    const char* utf8;
  } cases[] = {{0x80, "\u20AC"}, {0x85, "\u2026"}, {0x8A, "\u0160"}, {0x93, "\u201C"},
               {0x96, "\u2013"}, {0x99, "\u2122"}, {0x9F, "\u0178"}, {0xA0, "\u00A0"},
               {0xE1, "\u00E1"}, {0xE7, "\u00E7"}, {0xFF, "\u00FF"}, {'A', "A"}};
  for (const Case& c : cases) {
    std::string in(1, static_cast<char>(c.byte));
    EXPECT_EQ(Cp1252ToUtf8(in), c.utf8) << "byte " << int(c.byte);
    EXPECT_EQ(Utf8ToCp1252(c.utf8), in) << "byte " << int(c.byte);
  }
}

TEST(Text, EveryByteSurvivesARoundTrip) {
  std::string all;
  // Starts at 1, leaving out NUL, and includes unassigned bytes such as 0x81, which must also come
  // back unchanged.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(Text, CharactersOutsideWindows1252BecomeQuestionMarks) {
  // One question mark stands for a whole character, not for each of its three UTF-8 bytes.
  EXPECT_EQ(Utf8ToCp1252("a\u65E5b"), "a?b");  // CJK
  EXPECT_EQ(Utf8ToCp1252("\U0001F600"), "?");  // outside the BMP
  EXPECT_EQ(Utf8ToCp1252("\u0100"), "?");      // Latin Extended-A not in the code page
  EXPECT_EQ(Utf8ToCp1252("x\xC3"), "x?");      // truncated sequence
  // 0xE1 announces three bytes, but 0x62 cannot continue it, so the "b" is kept as a character of
  // its own.
  EXPECT_EQ(Utf8ToCp1252("\xE1\x62"), "?b");   // a lone lead byte
}

TEST(Text, PortugueseLiteralsBecomeSingleBytes) {
  EXPECT_EQ(W("ação"), "a\xE7\xE3o");
  EXPECT_EQ(W("Programa terminado"), "Programa terminado");
}

TEST(Text, CodePointOfEachHighByte) {
  EXPECT_EQ(Cp1252CodePoint(0x80), U'\u20AC');
  EXPECT_EQ(Cp1252CodePoint(0x9F), U'\u0178');
  EXPECT_EQ(Cp1252CodePoint(0x81), U'\u0081');  // unassigned: its C1 code point
  EXPECT_EQ(Cp1252CodePoint(0xE7), U'\u00E7');
  EXPECT_EQ(Cp1252CodePoint('a'), U'a');
}

TEST(Text, TrimDropsTheGivenBlanksAtBothEnds) {
  EXPECT_EQ(Trim(" \t a b\r\n"), "a b");
  // The second argument replaces the default set: the outermost characters are tabs, so the spaces
  // behind them stay.
  EXPECT_EQ(Trim("\t a \t", " "), "\t a \t");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim(""), "");
}

TEST(Text, AppendUtf8EncodesEveryLengthAndRefusesWhatIsNoCharacter) {
  using namespace std::string_view_literals;
  // The values sit on both sides of each change of length, such as 0x7FF (two bytes) and 0x800
  // (three). A string_view with the sv suffix keeps the NUL case one byte long.
  struct Case {
    char32_t c;
    bool taken;
    std::string_view utf8;
  } cases[] = {{U'\0', true, "\0"sv},
               {U'A', true, "A"},
               {0x7F, true, "\x7F"},
               {0x80, true, "\xC2\x80"},
               {0x7FF, true, "\xDF\xBF"},
               {0x800, true, "\xE0\xA0\x80"},
               {0x20AC, true, "\xE2\x82\xAC"},
               {0xFFFF, true, "\xEF\xBF\xBF"},
               {0x10000, true, "\xF0\x90\x80\x80"},
               {0x10FFFF, true, "\xF4\x8F\xBF\xBF"},
               {0x110000, false, ""},
               {0xD800, false, ""},
               {0xDFFF, false, ""}};
  for (const Case& c : cases) {
    // The leading "x" shows that the function appends, and that a refused value leaves the string
    // untouched.
    std::string out = "x";
    EXPECT_EQ(AppendUtf8(out, c.c), c.taken) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(out, "x" + std::string(c.utf8)) << std::hex << static_cast<unsigned>(c.c);
  }
}

TEST(Text, UpperCaseLatin1RaisesLettersAndAccents) {
  EXPECT_EQ(UpperCaseLatin1("www.A1z"), "WWW.A1Z");
  // The accented letters drop by 0x20, 0xE7 to 0xC7, while 0xC9 is already a capital and stays.
  EXPECT_EQ(UpperCaseLatin1("\xe7\xe3\xc9"), "\xc7\xc3\xc9");
}

}  // namespace
}  // namespace platform
