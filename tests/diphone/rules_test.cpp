// Letter-to-sound rules, exceptions and stress marking.
#include "diphone/rules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/diphone/fixture.h"

namespace diphone_test {
namespace {

using namespace std::string_literals;

using diphone::TextToPhonemes;

// One identity rule per letter (C reads k), with the given rules placed
// first in their letter's block.
std::string RuleText(const std::vector<std::string>& extra) {
  std::map<char, std::vector<std::string>> blocks;
  for (const std::string& rule : extra) {
    // The block is chosen by the first focus character, not the first character of the line:
    // "#(S)#=z" goes to S.
    const char first = rule[rule.find('(') + 1];
    blocks[first].push_back(rule);
  }
  std::string text = "; test rules\n";
  for (char c = 'A'; c <= 'Z'; ++c) {
    // The extra rules come before the identity rule because the first matching rule of a list
    // wins; after it they would not be reached.
    for (const std::string& rule : blocks[c]) text += rule + "\n";
    // Adding 32 turns an ASCII capital into its small letter, so the identity rule of S is
    // "(S)=s".
    text += std::string("(") + c + ")=" + char(c == 'C' ? 'k' : c + 32) + "\n";
  }
  return text;
}

class RulesTest : public DiphoneTest {
 protected:
  // Loads both files directly, without DiphoneStartup. A failed ASSERT here returns from Load but
  // does not end the calling test.
  void Load(const std::vector<std::string>& extra, const std::string& exceptions = "") {
    WriteRules(RuleText(extra));
    WriteExceptions(exceptions);
    ASSERT_TRUE(diphone::LoadRuleFile((difones_ / "regras.rgr").string()));
    ASSERT_TRUE(diphone::LoadExceptionFile((difones_ / "portug.exc").string()));
  }
  void TearDown() override {
    diphone::FreeRules();
    // No file of this name is written, so the load fails; it is made for its side effect of
    // leaving the exception table empty for the next test.
    diphone::LoadExceptionFile((difones_ / "none").string());
    DiphoneTest::TearDown();
  }
};

diphone::WordState Word(const std::string& text) {
  diphone::WordState w;
  // Positions in the text count from 1, and NextWord moves pos past the word it returns.
  std::size_t pos = 1;
  // EXPECT rather than ASSERT, since ASSERT can only be used in a function that returns void.
  EXPECT_TRUE(diphone::NextWord(text, pos, w));
  return w;
}

TEST_F(RulesTest, NormalisationTable) {
  struct Case {
    std::string in, out;
  };
  // A code without a replacement becomes a zero between two spaces, which makes it a word of its
  // own; these expected strings need an explicit length, or they would end at the zero. The
  // apostrophe is dropped after d or D but kept in o'k. A w standing alone stays w, while within a
  // word it turns into u; y turns into i in both places.
  const std::vector<Case> cases = {
      {W("Água"), "a'gua"},
      {W("ação"), "assa~o"},
      {W("Ç"), "ss"},
      {W("pão"), "pa~o"},
      {W("você"), "voce^"},
      {W("à"), "a`"},
      {W("Ñ"), "nh"},
      {W("ü"), "u"},
      {W("ö"), "o`"},
      {W("æ"), "ae"},
      {W("×÷"), "xx"},
      {W("¿¡"), "?i'"},
      {W("«"), "\xAA"},
      {W("»"), "\xBA"},
      {W("°"), std::string(" \0 ", 3)},
      {"a\tb", std::string("a \0 b", 5)},
      {"d'agua D'x o'k", "dagua Dx o'k"},
      {"kiwi Wagner aw", "kiui uagner au"},
      {"w y Y x yz", "w i i x iz"},
      {"ww", "uu"},
  };
  for (const Case& c : cases) EXPECT_EQ(diphone::NormalizeText(c.in), c.out) << c.in;
}

TEST_F(RulesTest, EveryHighCodeHasAReplacementOrASeparatedZero) {
  for (int code = 128; code < 256; ++code) {
    const std::string out = diphone::NormalizeText(std::string(1, char(code)));
    ASSERT_FALSE(out.empty()) << code;
    for (char c : out) EXPECT_NE(static_cast<unsigned char>(c), 231) << code;  // ç is expanded
  }
}

TEST_F(RulesTest, NextWordTakesLettersAndMarksLowerCased) {
  // Starts with blanks and mixes cases, so the first call must skip, lower-case and keep the
  // accent mark inside the word. The vowels a, e, i, o give the count of 4; the mark is not
  // counted. The digit and the comma each come back as a word of one character.
  const std::string text = "  CaFe'zinho 5,x";
  std::size_t pos = 1;
  diphone::WordState w;
  ASSERT_TRUE(diphone::NextWord(text, pos, w));
  EXPECT_EQ(w.View(), "cafe'zinho");
  EXPECT_EQ(w.vowelCount, 4);
  EXPECT_TRUE(w.accentFlag);
  ASSERT_TRUE(diphone::NextWord(text, pos, w));
  EXPECT_EQ(w.View(), "5");
  ASSERT_TRUE(diphone::NextWord(text, pos, w));
  EXPECT_EQ(w.View(), ",");
  ASSERT_TRUE(diphone::NextWord(text, pos, w));
  EXPECT_EQ(w.View(), "x");
  EXPECT_FALSE(diphone::NextWord(text, pos, w));
}

TEST_F(RulesTest, DiaeresisDoesNotSetTheAccentFlag) {
  const diphone::WordState w = Word("agu\"e");
  EXPECT_FALSE(w.accentFlag);
  EXPECT_EQ(w.vowelCount, 3);
}

TEST_F(RulesTest, OverLongWordIsCut) {
  // The 45 letters beyond the 255th are skipped with the word and do not come back as a second
  // one, so the next call gives b.
  const std::string text = std::string(300, 'a') + " b";
  std::size_t pos = 1;
  diphone::WordState w;
  ASSERT_TRUE(diphone::NextWord(text, pos, w));
  EXPECT_EQ(w.length, 255u);
  ASSERT_TRUE(diphone::NextWord(text, pos, w));
  EXPECT_EQ(w.View(), "b");
}

TEST_F(RulesTest, StressMarks) {
  struct Case {
    std::string word, marked;
  };
  // The capital letter is the mark. casa ends in a vowel and takes it on the vowel before the
  // last, papel on its last vowel. Words of one vowel do not all behave alike: sol is marked, mar,
  // pe and bom are not. ca'fe stays as it is because its accent is already written, while the
  // diaeresis of agu"e does not prevent the mark.
  const std::vector<Case> cases = {
      {"casa", "cAsa"},
      {"papel", "papEl"},
      {"jardim", "jardIm"},
      {"rainha", "raInha"},
      {"feira", "fEira"},
      {"sol", "sOl"},
      {"mar", "mar"},
      {"pe", "pe"},
      {"mr", "mr"},
      {"frio", "frIo"},
      {"casas", "cAsas"},
      {"homem", "hOmem"},
      {"bom", "bom"},
      {"tatu", "tatU"},
      {"uruguai", "uruguaI"},
      {"falam", "fAlam"},
      {"carro", "cArro"},
      {"saia", "sAia"},
      {"ca'fe", "ca'fe"},
      {"agu\"e", "agU\"e"},
      // The mark due at position 1 is made.
      {"dia", "dIa"},
      {"ela", "Ela"},
      {"ai", "Ai"},
  };
  for (const Case& c : cases) {
    diphone::WordState w = Word(c.word);
    // Changes the word in place: the letter is capitalised where it stands and the length stays
    // the same.
    diphone::MarkStress(w);
    EXPECT_EQ(w.View(), c.marked) << c.word;
  }
}

TEST_F(RulesTest, EmptyAndBlankTextsGiveNothing) {
  Load({});
  EXPECT_EQ(TextToPhonemes(""), "");
  EXPECT_EQ(TextToPhonemes("    "), "");
}

TEST_F(RulesTest, WordsBecomeGroupsWithoutSeparators) {
  Load({"#(S)#=z"});
  // The S rule needs a vowel on both sides, so the s of casa becomes z, while the s that starts
  // sol below falls through to the identity rule.
  EXPECT_EQ(TextToPhonemes("casa"), "[k/A/z/a]");
  EXPECT_EQ(TextToPhonemes("Casa  sol"), "[k/A/z/a][s/O/l]");
  EXPECT_EQ(TextToPhonemes("papel jardim rainha feira"),
            "[p/a/p/E/l][j/a/r/d/I/m][r/a/I/n/h/a][f/E/i/r/a]");
}

TEST_F(RulesTest, ExplicitAccentLeavesTheWordUnmarked) {
  Load({});
  // The accent mark has no rule of its own and comes out as the default segment " /_'", placed
  // where the mark stood in the normalised text. No vowel is capitalised, unlike in agu"e below.
  EXPECT_EQ(TextToPhonemes("ca'fe"), "[k/a/ /_'/f/e]");
  EXPECT_EQ(TextToPhonemes(W("café")), "[k/a/f/e/ /_']");
  EXPECT_EQ(TextToPhonemes("agu\"e"), "[a/g/U/ /_\"/e]");
}

TEST_F(RulesTest, ConsonantOnlyWordsAreSpelled) {
  Load({});
  // Without a vowel there is nothing to pronounce as a word, so each character gets its own group.
  EXPECT_EQ(TextToPhonemes("mr"), "[ /_m][ /_r]");
  EXPECT_EQ(TextToPhonemes("w"), "[ /_w]");
  // kiwi is normalised to kiui first, which gives it three vowels and a stress on the middle one.
  EXPECT_EQ(TextToPhonemes("kiwi"), "[k/i/U/i]");
  // The s suffix keeps the zero byte inside the expected text; a plain literal would be compared
  // only up to it.
  EXPECT_EQ(TextToPhonemes("a\tb"), "[a][ /_\0][ /_b]"s);
}

TEST_F(RulesTest, LetterWithoutMatchingRuleGivesDefaultSegment) {
  WriteRules("(A)=a\n(S)%=s\n");
  WriteExceptions("");
  ASSERT_TRUE(diphone::LoadRuleFile((difones_ / "regras.rgr").string()));
  ASSERT_TRUE(diphone::LoadExceptionFile((difones_ / "portug.exc").string()));
  // S is not at the end of the word, so its only rule fails, and L has no rule; both give a
  // default segment with the capital letter. The a matches and takes the stress.
  EXPECT_EQ(TextToPhonemes("sal"), "[ /_S/A/ /_L]");
  EXPECT_EQ(TextToPhonemes("5"), "[ /_5]");
}

TEST_F(RulesTest, ExceptionsWithSuffixRetry) {
  // The text after | is not part of the replacement, and a line without = has an empty one.
  Load({}, "casa=kAza\nfala=fAla|verb\nnada\n");
  EXPECT_EQ(TextToPhonemes("casa"), "[k/A/z/a]");
  // casas is not in the table; the look-up is tried again without the final s, finds casa and puts
  // the s back after its replacement. An m is handled the same way below, and falams needs both
  // steps.
  EXPECT_EQ(TextToPhonemes("casas"), "[k/A/z/a/s]");
  EXPECT_EQ(TextToPhonemes("falam"), "[f/A/l/a/m]");
  EXPECT_EQ(TextToPhonemes("falams"), "[f/A/l/a/m/s]");
  EXPECT_EQ(TextToPhonemes("casass"), "[k/A/z/a/s/s]");
  // An empty replacement removes the word.
  EXPECT_EQ(TextToPhonemes("nada sol"), "[s/O/l]");
  // Without its s this word is ma, which is no exception either, so the rules get the whole word.
  EXPECT_EQ(TextToPhonemes("mas"), "[m/a/s]");
}

TEST_F(RulesTest, ExceptionTableIsSortedAndTheFirstDuplicateWins) {
  Load({}, "zeta=zz\nbeta=bbbb\n\nbeta=xxxx\nalfa=a\n");
  // Both beta lines count and the blank line does not.
  EXPECT_EQ(diphone::ExceptionCount(), 4u);
  // The replacement has no vowel, so it is spelled like any consonant-only word; four b show that
  // the first beta line was used.
  EXPECT_EQ(TextToPhonemes("beta"), "[ /_b][ /_b][ /_b][ /_b]");
  EXPECT_EQ(TextToPhonemes("alfa zeta"), "[a][ /_z][ /_z]");
}

TEST_F(RulesTest, ExceptionFileLimits) {
  std::string text;
  // Ten lines more than the table takes; the surplus is dropped and the load still succeeds.
  for (int i = 0; i < 15010; ++i) text += "w" + std::to_string(100000 + i) + "=x\n";
  Load({}, text);
  EXPECT_EQ(diphone::ExceptionCount(), 15000u);
  // An over-long line is cut to 252 characters.
  Load({}, std::string(260, 'a') + "\n" + std::string(252, 'b') + "=c\n");
  // The cut line has no = left or right of the cut, so it is a word of 252 characters with an
  // empty replacement, and the look-up leaves a word of length 0.
  diphone::WordState w = Word(std::string(252, 'a'));
  diphone::LookUpException(w);
  EXPECT_EQ(w.length, 0u);
}

TEST_F(RulesTest, StressTransferToTheFirstVowelOfTheOutput) {
  Load({"(A)=ya", "(E)=h"});
  // The stress sits on the first a of casa, but the output for it starts with y, so the capital
  // goes to the a of ya.
  EXPECT_EQ(TextToPhonemes("casa"), "[k/yA/s/ya]");
  // The stressed e gives h, which has no vowel to carry the capital; the stress is lost and does
  // not move on to the last a.
  EXPECT_EQ(TextToPhonemes("pedra"), "[p/h/d/r/ya]");
}

TEST_F(RulesTest, ContextSymbols) {
  struct Case {
    std::string rule, word, out;
  };
  const std::vector<Case> cases = {
      {"#(S)#=z", "asa", "[a/z/a]"},
      {"#(S)#=z", "sapo", "[s/a/p/o]"},
      {"#(S)#=z", "a'sa", "[a/ /_'/z/a]"},
      {"#(S)#=z", "aas", "[a/a/s]"},
      {"#(S)T=z", "aast", "[a/a/z/t]"},
      {"%(S)=z", "sos", "[z/o/s]"},
      {"(S)%=z", "sos", "[s/o/z]"},
      {"](S)=z", "asa", "[a/z/a]"},
      {"](S)=z", "esa", "[e/s/a]"},
      {"](S)=z", "a~sa", "[a/ /_~/z/a]"},
      {"](S)=z", "e~sa", "[e/ /_~/s/a]"},
      {"](S)=z", "sa", "[s/a]"},
      {"_(S)=z", "sa", "[z/a]"},
      {"_(S)=z", "asa", "[a/z/a]"},
      {"_(S)=z", "e'sa", "[e/ /_'/z/a]"},
      {"_(S)=z", "psa", "[p/s/a]"},
      {"|(S)=z", "nsa", "[n/z/a]"},
      {"|(S)=z", "ssa", "[s/z/a]"},
      {"|(S)=z", "tsa", "[t/s/a]"},
      {"(S)&=z", "slo", "[z/l/o]"},
      {"(S)&=z", "sto", "[s/t/o]"},
      {"(S)&=z", "as", "[a/s]"},
      {"(S)*=z", "sto", "[z/t/o]"},
      {"(S)*T=z", "sto", "[z/t/o]"},
      {"(S)*=z", "sro", "[s/r/o]"},
      {"(S)*=z", "slo", "[s/l/o]"},
      {"(S)*=z", "sa", "[s/a]"},
      {"(S)*=z", "as", "[a/s]"},
      {"(S)+=z", "se", "[z/e]"},
      {"(S)+=z", "sa", "[s/a]"},
      {"(S)+T=z", "se'ta", "[z/e/ /_'/t/a]"},
      {"(S)+T=z", "seta", "[z/e/t/a]"},
      {"(S)[=z", "as", "[a/z]"},
      {"(S)[=z", "ast", "[a/z/t]"},
      {"(S)[=z", "ash", "[a/s/h]"},
      {"(S)[=z", "asa", "[a/s/a]"},
      {"(S)\\T=z", "sst", "[z/z/t]"},
      {"(S)\\T=z", "sat", "[s/a/t]"},
      {"T(S)=z", "tsa", "[t/z/a]"},
      {"T(S)=z", "sa", "[s/a]"},
      {"(SS)=s", "assa", "[a/s/a]"},
      {"(SS)=s", "as", "[a/s]"},
      {"(A~)O=a~w", "pa~o", "[p/a~w/o]"},
  };
  for (const Case& c : cases) {
    // Replaces the rules of the case before, so one rule is tried at a time.
    Load({c.rule});
    std::string out;
    // MarkStress is left out here, so the expected outputs hold no capitals.
    diphone::WordState w = Word(c.word);
    diphone::ApplyRules(w, out);
    EXPECT_EQ(out, c.out) << c.rule << " on " << c.word;
  }
}

TEST_F(RulesTest, RuleLineFieldsAndComments) {
  // Contexts and focus keep 5 characters and the output keeps 11, so the sixteen output characters
  // end at A.
  WriteRules(
      "; comment (A)=x\n"
      "LLLLLLL(ABCDEFG)RRRRRRR=0123456789ABCDEF|note\n"
      "(B)=b|c\r\n"
      "no focus here\n"
      "()=x\n"
      "(a)=lower\n"
      "(C)\n");
  ASSERT_TRUE(diphone::LoadRuleFile((difones_ / "regras.rgr").string()));
  const diphone::Rule* a = diphone::RuleList('A');
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->LeftContext.View(), "LLLLL");
  EXPECT_EQ(a->Focus.View(), "ABCDE");
  EXPECT_EQ(a->RightContext.View(), "RRRRR");
  EXPECT_EQ(a->Output.View(), "0123456789A");
  // Nothing follows the first rule, so neither the (A)=x in the comment line nor the lower-case
  // (a) was filed under A.
  EXPECT_EQ(a->Next, nullptr);
  const diphone::Rule* b = diphone::RuleList('B');
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Output.View(), "b");
  const diphone::Rule* c = diphone::RuleList('C');
  ASSERT_NE(c, nullptr);
  // A rule without = is still loaded, with an empty output.
  EXPECT_EQ(c->Output.View(), "");
  EXPECT_EQ(b->Next, nullptr);
  // Codes that are not capital letters have no list, and asking for them gives null.
  EXPECT_EQ(diphone::RuleList('~'), nullptr);
  EXPECT_EQ(diphone::RuleList(200), nullptr);
}

TEST_F(RulesTest, RuleAfterItsBlockIsStrandedInAnotherList) {
  WriteRules("(A)%=a1\n(B)=b\n(A)=a2\n");
  WriteExceptions("");
  ASSERT_TRUE(diphone::LoadRuleFile((difones_ / "regras.rgr").string()));
  ASSERT_TRUE(diphone::LoadExceptionFile((difones_ / "portug.exc").string()));
  const diphone::Rule* a = diphone::RuleList('A');
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Next, nullptr);
  const diphone::Rule* b = diphone::RuleList('B');
  ASSERT_NE(b, nullptr);
  // New rules are linked behind the last one loaded. The third line starts no new list because A
  // already has one, so a2 ends up behind the B rule.
  ASSERT_NE(b->Next, nullptr);
  EXPECT_EQ(b->Next->Output.View(), "a2");
  // The late rule never matches: a at the start falls to the default.
  EXPECT_EQ(TextToPhonemes("aba"), "[ /_A/b/a1]");
}

TEST_F(RulesTest, AnyTextGivesWellFormedGroups) {
  // The outputs with a slash and blanks, and the exception with an empty replacement, make
  // separators and vanishing words turn up among the random texts.
  Load({"#(S)#=z", "(A~O)=a~w /", "%(E)=e ", "(QU)+=k"}, "casa=kAza\nz=\n");
  // A fixed seed gives the same texts on every run, so a failing round can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 40, ' ');
    for (char& c : text) c = static_cast<char>(random() % 256);
    const std::string out = TextToPhonemes(text);
    // Groups follow each other: [ ... ] with no bracket inside but the
    // spelled character of "[ /_c]".
    std::size_t i = 0;
    while (i < out.size()) {
      ASSERT_EQ(out[i], '[') << round;
      // Must come before the search for the closing bracket: in "[ /_]]" the spelled character is
      // itself a bracket, and the search would stop one character early.
      if (out.compare(i, 4, "[ /_") == 0 && i + 5 < out.size() && out[i + 5] == ']') {
        i += 6;
        continue;
      }
      const std::size_t end = out.find(']', i);
      ASSERT_NE(end, std::string::npos) << round;
      i = end + 1;
    }
  }
}

TEST_F(RulesTest, MissingFilesAreReported) {
  EXPECT_FALSE(diphone::LoadRuleFile((difones_ / "absent.rgr").string()));
  EXPECT_FALSE(diphone::LoadExceptionFile((difones_ / "absent.exc").string()));
  EXPECT_EQ(diphone::ExceptionCount(), 0u);
}

TEST_F(RulesTest, ReloadingReplacesTheRules) {
  WriteRules("(A)=x\n");
  ASSERT_TRUE(diphone::LoadRuleFile((difones_ / "regras.rgr").string()));
  WriteRules("(B)=y\n");
  ASSERT_TRUE(diphone::LoadRuleFile((difones_ / "regras.rgr").string()));
  // The A list is gone, not merely hidden behind the new one: a load starts from an empty set of
  // rules.
  EXPECT_EQ(diphone::RuleList('A'), nullptr);
  ASSERT_NE(diphone::RuleList('B'), nullptr);
  diphone::FreeRules();
  EXPECT_EQ(diphone::RuleList('B'), nullptr);
}

TEST_F(RulesTest, AMillionRulesAreFreedWithoutRecursion) {
  // Left for the end of the program, as the loaded rules are.
  std::string text;
  // All the rules share one letter, so they form a single list of a million links; freeing it by
  // recursion would need one stack frame per rule.
  for (int i = 0; i < 1000000; ++i) text += "(A)=a\n";
  WriteRules(text);
  // The block runs in a child process. std::exit destroys the static objects there with the rules
  // still loaded, and a stack overflow would end the child by a signal instead of code 0. Code 3
  // tells a failed load apart.
  EXPECT_EXIT(
      {
        if (!diphone::LoadRuleFile((difones_ / "regras.rgr").string())) std::exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // And freed at once.
  ASSERT_TRUE(diphone::LoadRuleFile((difones_ / "regras.rgr").string()));
  diphone::FreeRules();
  EXPECT_EQ(diphone::RuleList('A'), nullptr);
}

}  // namespace
}  // namespace diphone_test
