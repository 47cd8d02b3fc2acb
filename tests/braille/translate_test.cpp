/*
 * Checks a translator that turns a line of Windows-1252 text into Braille cell codes. A table of
 * lines is run with the translator reset before each case, and both sides are spelled out as
 * readable cells so that a mismatch can be read. Two further tests feed several lines in a row
 * without a reset, because the translator carries an open-bracket flag from one line to the next
 * and the order of calls changes what a closing bracket becomes.
 */
#include "braille/translate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace {

struct Case {
  const char* line;      // UTF-8, made Windows-1252 by W()
  std::string expected;  // cell-code bytes
};

std::string B(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// Bytes 33 to 126 are shown as themselves and the rest as decimal numbers, so {ol followed by 0xE1
// reads "{ o l 225" and a blank cell reads 32.
std::string Spaced(const std::string& cells) {
  std::string out;
  for (unsigned char c : cells) {
    if (!out.empty()) out += ' ';
    out += (c >= 33 && c < 127) ? std::string(1, static_cast<char>(c)) : std::to_string(c);
  }
  return out;
}

class TranslateTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { braille::ResetBrailleTranslation(); }
};

TEST_P(TranslateTest, GivesCells) {
  const Case& c = GetParam();
  EXPECT_EQ(Spaced(braille::BrailleTranslate(W(c.line))), Spaced(c.expected)) << c.line;
}

// The letters a to j double as digits after #, so 2a needs a ~ in between (#b~a) while 2k does not
// (#bk).
INSTANTIATE_TEST_SUITE_P(
    Lines, TranslateTest,
    ::testing::Values(
        Case{"Olá 123", "{ol" + B({0xE1}) + " #abc"}, Case{"BRASIL", "{{brasil"},
        Case{"ABCdef", "{{abc~def"}, Case{"A×B", "{a" + B({0xD7}) + "{b"},
        Case{"ÁGUA É", "{{" + B({0xE1}) + "gua {" + B({0xE9})}, Case{"Ex-aluno", "{ex-aluno"},
        Case{"1º", "#,o"}, Case{"2ª", "#;a"}, Case{"2as.", "#;as"}, Case{"3os. x", "#:os x"},
        Case{"10a.", "#,}a"}, Case{"1.000", "#a.jjj"}, Case{"3.14", "#c.#ad"},
        Case{"25.12.2026", "#be.#ab.bjbf"}, Case{"15.", "#ae."}, Case{"15. A", "#ae. {a"},
        Case{"1,5", "#a,e"}, Case{"2a", "#b~a"}, Case{"2k", "#bk"}, Case{"2A", "#b{a"},
        Case{"R$5", "{r$#e"}, Case{"(12)", B({234}) + "#ab" + B({227})},
        Case{"[7]", B({225}) + "#g" + B({250})}, Case{"(a)", "(.a\\)"}, Case{"(1 a)", "(.#a a\\)"},
        Case{"`3/4", "#:4"}, Case{"`12", "#,;"}, Case{"x`*y", "x" + B({215}) + "y"},
        Case{"`E", B({128}) + "e"}, Case{"``", ""}, Case{"`\"", B({252, 252})},
        Case{"`_", "~" + B({247})}, Case{"`{`}", "~l_,"}, Case{"`a", "`a"}, Case{"a/b", "a\\,b"},
        Case{"50%", "#ej_}"}, Case{"§", "ss"}, Case{"½", "#,b"}, Case{"x²", "x" + B({229}) + "#b"},
        Case{"ß", B({172}) + "b"}, Case{"…", "..."}, Case{"“sim”", "\"sim\""}, Case{"—", "--"},
        Case{"€", B({128}) + "e"}, Case{"#?_", "#?_"}, Case{"", ""}));

// The open-bracket flag is kept from one line to the next.
TEST(TranslateState, OrdinaryBracketKeepsTheNextClosingOrdinary) {
  braille::ResetBrailleTranslation();
  EXPECT_EQ(braille::BrailleTranslate("5)"), "#e" + B({227}));
  EXPECT_EQ(braille::BrailleTranslate("(x"), "(.x");
  // The line before left the flag set, so this bracket comes out as the ordinary one instead of
  // cell 227.
  EXPECT_EQ(braille::BrailleTranslate("5)"), "#e\\)");
  // The ordinary closing bracket cleared it again.
  EXPECT_EQ(braille::BrailleTranslate("5)"), "#e" + B({227}));
}

TEST(TranslateState, NumericBracketClearsTheFlag) {
  braille::ResetBrailleTranslation();
  EXPECT_EQ(braille::BrailleTranslate("(1 a"), "(.#a a");
  EXPECT_EQ(braille::BrailleTranslate("(2)"), B({234}) + "#b" + B({227}));
  EXPECT_EQ(braille::BrailleTranslate("3)"), "#c" + B({227}));
}

}  // namespace
