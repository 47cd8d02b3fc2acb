// Letter-to-phoneme stage: the rule and exception files, the stress finder,
// rule matching with every context symbol, rule application and the
// phoneme list with its pauses and linking.
#include "tts/phonemes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/platform/temp_dir.h"

namespace {

using tts::LineList;

// One rule per letter, lower-case output; a few with contexts.
const char* const kRules =
    "; test rules\n"
    "\n"
    "(CH)=x\n"
    "(C)=k\n"
    "(QU)=k&w\n"
    "(X)=k&s\n"
    "(H)=\n"
    "(R)%=r2\n"
    "(S)%=s2\n"
    "(L)=¨l\n"
    "(Y)=abcdefghijklmnop\n";

// The loaded rules and exceptions outlive a test object, so the fixture releases them in TearDown.
// A test that calls Load again replaces what SetUp loaded. Some tests release twice in a row, so
// ReleaseRules must also accept an already empty table.
class PhonemesTest : public ::testing::Test {
 protected:
  void SetUp() override { Load(kRules, ""); }
  void TearDown() override { tts::ReleaseRules(); }
  // Writes both texts to files and loads them through the real reader. The one-letter rules are
  // appended after the caller's, because an earlier rule for a letter wins: a test's own
  // "(A)=first" must come before "(A)=a".
  void Load(const std::string& rules, const std::string& exceptions) {
    tts::ReleaseRules();
    std::string text = W(rules);
    // C, H, L, Q, X and Y are left out because kRules covers them, and W has no rule at all unless
    // a test adds one. Adding 32 turns an ASCII capital into its small letter, so 'B' gives
    // "(B)=b". R and S are here too, as the fallback when "(R)%" and "(S)%" fail inside a word.
    for (char c : std::string("ABDEFGIJKMNOPRSTUVZ"))
      text += std::string("(") + c + ")=" + char(c + 32) + "\n";
    // A failed ASSERT in a helper leaves the helper alone; the calling test runs on with whatever
    // was loaded.
    ASSERT_TRUE(tts::LoadRules(dir_.Write("t.nrl", text), dir_.Write("t.exc", W(exceptions))));
  }
  // Calls ApplyRules directly, so neither the exception list nor the stress finder takes part, and
  // the caller picks the stressed letter itself.
  static LineList Word(const std::string& word, int stress) {
    LineList lines;
    tts::ApplyRules(W(word), stress, lines);
    return lines;
  }
  platform::testing::TempDir dir_;
};

TEST(FindStressTest, AccentsAndTheStateTable) {
  struct Case {
    const char* word;
    // Counted from 1 in letters, not UTF-8 bytes: W makes each accented letter one character, so
    // the í of "saíram" is 3. A word without a vowel to stress gives 0.
    int position;
  };
  // A written accent decides first, as in "árvores" (1). Otherwise endings such as -a, -as or -am
  // put the stress on the vowel before ("falam" 2), while a final l, r, z, i or u draws it to the
  // last syllable ("papel" 4, "tatu" 4). The u of "guarda" is passed over, so the stress is at 3.
  const Case cases[] = {
      {"casa", 2},
      {"casas", 2},
      {"papel", 4},
      {"falam", 2},
      {"jardim", 5},
      {"rua", 2},
      {"dia", 2},
      {"meu", 2},
      {"boi", 2},
      {"aqui", 4},
      {"pague", 2},
      {"homem", 2},
      {"algum", 4},
      {"café", 4},
      {"CAFÉ", 4},
      {"árvores", 1},
      {"pássaros", 2},
      {"saíram", 3},
      {"amor", 3},
      {"rapaz", 4},
      {"tatu", 4},
      {"guarda", 3},
      {"linguiça", 6},
      {"quando", 3},
      {"PAPEL", 4},
      {"psst", 0},
      {"", 0},
      {"crtz", 0},
      {"y", 0},
      {"ciclo", 2},
      {"film", 2},
      {"fui", 2},
      {"quase", 3},
      // A final falling diphthong keeps the stress on its vowel; an i or u
      // before nh stands alone.
      {"praia", 3},
      {"Atalaia", 5},
      {"meio", 2},
      {"falei", 4},
      {"abalroei", 7},
      {"rainha", 3},
      {"Alagoinha", 6},
      {"moinho", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(tts::FindStress(W(c.word)), c.position) << c.word;
}

// Letter case is treated unevenly: the word is matched as if in capitals, but the rule's text is
// taken as written. Target "B" therefore matches "xb", while target "qu" does not match "QUE".
TEST(RuleMatchesTest, EveryContextSymbol) {
  struct Case {
    const char* left;
    const char* target;
    const char* right;
    const char* word;
    // Position of the target's first letter in the word, counted from 1.
    std::size_t p;
    bool matches;
  };
  // The left context is read backwards from the target. For "C_" on "CAB", "_" takes the A and
  // then C must match. "%#" fails there, because after "#" takes the A a letter still stands
  // before it. At the word start "_" takes nothing, so "%_" still matches "B". On the right, "\\"
  // passes at most one S: "\\%" accepts "BS" but not "BSS".
  const Case cases[] = {
      // target
      {"", "QU", "", "QUE", 1, true},
      {"", "QU", "", "Q", 1, false},
      {"", "qu", "", "QUE", 1, false},
      {"", "B", "", "xb", 2, true},
      // left: vowel, word start, A/O, start or vowel, N R S, letters
      {"#", "B", "", "AB", 2, true},
      {"#", "B", "", "ÉB", 2, true},
      {"#", "B", "", "CB", 2, false},
      {"#", "B", "", "B", 1, false},
      {"%", "B", "", "B", 1, true},
      {"%", "B", "", "AB", 2, false},
      {"]", "B", "", "OB", 2, true},
      {"]", "B", "", "ÔB", 2, true},
      {"]", "B", "", "EB", 2, false},
      {"_", "B", "", "B", 1, true},
      {"_", "B", "", "AB", 2, true},
      {"_", "B", "", "CB", 2, false},
      {"C_", "B", "", "CAB", 3, true},
      {"%_", "B", "", "B", 1, true},
      {"%#", "B", "", "AB", 2, true},
      {"%#", "B", "", "CAB", 3, false},
      {"|", "B", "", "NB", 2, true},
      {"|", "B", "", "SB", 2, true},
      {"|", "B", "", "RB", 2, true},
      {"|", "B", "", "TB", 2, false},
      {"CA", "B", "", "CAB", 3, true},
      {"X", "B", "", "xB", 2, true},
      {"x", "B", "", "XB", 2, false},
      // right: vowel, word end, sonorant, consonant but L R, E I, end or consonant but H,
      // optional S, letters
      {"", "B", "#", "BA", 1, true},
      {"", "B", "#", "BC", 1, false},
      {"", "B", "#", "B", 1, false},
      {"", "B", "%", "B", 1, true},
      {"", "B", "%", "BA", 1, false},
      {"", "B", "&", "BZ", 1, true},
      {"", "B", "&", "BM", 1, true},
      {"", "B", "&", "BS", 1, false},
      {"", "B", "*", "BT", 1, true},
      {"", "B", "*", "BL", 1, false},
      {"", "B", "*", "BR", 1, false},
      {"", "B", "*", "BA", 1, false},
      {"", "B", "*", "B", 1, false},
      {"", "B", "*T", "BT", 1, true},  // "*" does not move on
      {"", "B", "+", "BI", 1, true},
      {"", "B", "+", "BÉ", 1, true},
      {"", "B", "+", "BÊ", 1, false},
      {"", "B", "+", "BA", 1, false},
      {"", "B", "[", "B", 1, true},
      {"", "B", "[", "BT", 1, true},
      {"", "B", "[", "BH", 1, false},
      {"", "B", "[", "BA", 1, false},
      {"", "B", "[T", "BT", 1, true},  // neither does "["
      {"", "B", "\\%", "B", 1, true},
      {"", "B", "\\%", "BS", 1, true},
      {"", "B", "\\%", "BSS", 1, false},
      {"", "B", "\\A", "BA", 1, true},
      {"", "B", "\\A", "BSA", 1, true},
      {"", "B", "A", "BA", 1, true},
      {"", "B", "A", "BE", 1, false},
      {"#", "B", "#", "ABA", 2, true},
      {"#", "B", "#", "ABC", 2, false},
  };
  for (const Case& c : cases) {
    // A fresh rule for each case keeps contexts from leaking into the next one. The output text is
    // left unset, since matching depends on the three parts filled in below.
    tts::PhonemeRule rule;
    rule.left = W(c.left);
    rule.target = W(c.target);
    rule.right = W(c.right);
    EXPECT_EQ(tts::RuleMatches(rule, W(c.word), c.p), c.matches)
        << c.left << "(" << c.target << ")" << c.right << " on " << c.word << " at " << c.p;
  }
}

TEST_F(PhonemesTest, RuleFileLinesAndTheirCuts) {
  // The first rule exceeds each limit: contexts and target are cut to 5 characters and the output
  // to 20, keeping the front part. A missing ")" or "=" still gives a rule with the remaining
  // parts empty, but a line without a target gives none.
  Load(
      "; (C)=comment\n"
      "ABCDEFG(PQRSTUV)WXYZ12=123456789012345678901234|a comment\n"
      "(V\n"
      "(W)X\n"
      "no target here\n"
      "()=empty\n"
      "(Z)=z|(Z)=other\n",
      "");
  const tts::PhonemeRule* p = tts::RuleChain('P');
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->left, "ABCDE");
  EXPECT_EQ(p->target, "PQRST");
  EXPECT_EQ(p->right, "WXYZ1");
  EXPECT_EQ(p->phonemes, "12345678901234567890");
  const tts::PhonemeRule* v = tts::RuleChain('V');
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->target, "V");
  EXPECT_EQ(v->right, "");
  EXPECT_EQ(v->phonemes, "");
  // Load adds no rule for W, so this one can come from nowhere but the "(W)X" line.
  const tts::PhonemeRule* w = tts::RuleChain('W');
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->right, "X");
  EXPECT_EQ(w->phonemes, "");
  const tts::PhonemeRule* z = tts::RuleChain('Z');
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->phonemes, "z");
  // The lines "()=empty" and "no target here" must not end up filed under their own first
  // characters.
  EXPECT_EQ(tts::RuleChain('('), nullptr);
  EXPECT_EQ(tts::RuleChain('n'), nullptr);
  // The identity rules come after the file's own: chains keep file order.
  ASSERT_NE(z->next, nullptr);
  EXPECT_EQ(z->next->phonemes, "z");
  // The chain holds the file's Z rule and the one Load appended, nothing more: the text after "|"
  // on that line made no rule.
  EXPECT_EQ(z->next->next, nullptr);

  // The rule pointers fetched above belong to the table being released and are not used past this
  // point.
  tts::ReleaseRules();
  EXPECT_EQ(tts::RuleChain('P'), nullptr);
  EXPECT_EQ(tts::RuleChain('Z'), nullptr);
}

TEST_F(PhonemesTest, MissingFiles) {
  const std::string rules = dir_.Write("ok.nrl", "(A)=a\n");
  const std::string exceptions = dir_.Write("ok.exc", "A=B\n");
  EXPECT_FALSE(tts::LoadRules(dir_.path() + "/none.nrl", exceptions));
  EXPECT_EQ(tts::ExceptionCount(), 0u);  // the exception file was not read
  EXPECT_FALSE(tts::LoadRules(rules, dir_.path() + "/none.exc"));
  EXPECT_FALSE(tts::LoadRules(dir_.path(), exceptions));  // a folder is no rule file
  EXPECT_FALSE(tts::LoadRules(rules, dir_.path()));
  // A successful load after the failed ones holds exactly its single entry, so the failures left
  // no exceptions behind.
  EXPECT_TRUE(tts::LoadRules(rules, exceptions));
  EXPECT_EQ(tts::ExceptionCount(), 1u);
}

TEST_F(PhonemesTest, ExceptionFileAndTheSuffixRetry) {
  // Six entries come from seven lines: the blank line is dropped, but "SEM SINAL" counts although
  // it has no "=". Small letters are raised on both sides, so "pai" is found as "PAI" and "áuga"
  // comes out as "ÁUGA". The blank before "=" is not trimmed, which is why "FOO" finds nothing.
  Load(kRules,
       "pai=PAY|comment\n"
       "CASA=KAZA\n"
       "\n"
       "BEM=\n"
       "SEM SINAL\n"
       "FOO =BAR\n"
       "ÁGUA=áuga\n");
  EXPECT_EQ(tts::ExceptionCount(), 6u);
  // Exception counts from 1 up to and including ExceptionCount.
  for (std::size_t i = 2; i <= tts::ExceptionCount(); ++i)
    EXPECT_LT(tts::Exception(i - 1).key, tts::Exception(i).key);  // sorted by key

  struct Case {
    const char* word;
    const char* replaced;
  };
  // When the whole word is not listed, a final S, M or SM is set aside and put back after the
  // replacement: "CASASM" finds "CASA" and becomes "KAZASM". "BEM" shows that an empty replacement
  // counts as a match and clears the word.
  const Case cases[] = {
      {"CASA", "KAZA"},
      {"CASAS", "KAZAS"},
      {"CASAM", "KAZAM"},
      {"CASASM", "KAZASM"},
      {"PAI", "PAY"},
      {"PAIS", "PAYS"},
      {"MAS", "MAS"},
      {"S", "S"},
      {"SS", "SS"},
      {"BEM", ""},
      {"BENS", "BENS"},
      {"FOO", "FOO"},
      {"SEM SINAL", "SEM SINAL"},
      {"ÁGUA", "ÁUGA"},
      {"CAS", "CAS"},
  };
  for (const Case& c : cases) {
    std::string word = W(c.word);
    tts::ApplyException(word);
    EXPECT_EQ(word, W(c.replaced)) << c.word;
  }
}

TEST_F(PhonemesTest, ExceptionLinesAndEntriesAreCut) {
  // The first line has 250 + 1 + 10 characters, so a cut at 255 leaves 4 of the B's. In the
  // second, "=" is character 256 and is lost.
  std::string text =
      std::string(250, 'A') + "=" + std::string(10, 'B') + "\n" + std::string(255, 'C') + "=D\n";
  // The two long lines take two places, leaving 14998 of a table of 15000. The numbers start at
  // 100000, so the last one kept is 114997.
  for (int i = 0; i < 15010; ++i) text += "W" + std::to_string(100000 + i) + "=X\n";
  // Too many entries are no error: LoadRules must still return true here.
  Load(kRules, text);
  EXPECT_EQ(tts::ExceptionCount(), tts::kMaxWordExceptions);
  std::string a(250, 'A');
  tts::ApplyException(a);
  EXPECT_EQ(a, std::string(4, 'B'));  // the line's first 255 characters
  std::string c(255, 'C');
  tts::ApplyException(c);
  EXPECT_EQ(c, std::string(255, 'C'));  // its "=" lay beyond them
  std::string first = "W100000", last = "W114997", beyond = "W114998";
  tts::ApplyException(first);
  tts::ApplyException(last);
  tts::ApplyException(beyond);
  EXPECT_EQ(first, "X");
  EXPECT_EQ(last, "X");
  EXPECT_EQ(beyond, "W114998");
}

// The mark goes on the first phoneme produced by a rule that starts at the stressed letter or
// after it. In "QUA" with stress 2 the QU rule starts at 1, so the mark waits for the A; in "HA"
// the H gives nothing and the A takes it. An empty line closes the word, and "Y" shows a long
// phoneme cut to 12 characters including the mark.
TEST_F(PhonemesTest, StressMarkAndPhonemeSeparators) {
  struct Case {
    const char* word;
    // Letter position from 1; 0 or less means no mark.
    int stress;
    LineList lines;
  };
  const Case cases[] = {
      {"CASA", 2, {"k", ">a", "s", "a", ""}},
      {"CASA", 0, {"k", "a", "s", "a", ""}},
      {"CASA", -1, {"k", "a", "s", "a", ""}},
      {"CHA", 1, {">x", "a", ""}},
      {"QUA", 2, {"k", "w", ">a", ""}},  // the rule starts before the stressed letter
      {"XA", 1, {">k", "s", "a", ""}},
      {"HA", 1, {">a", ""}},  // an empty output carries no mark
      {"ÇA", 1, {">a", ""}},  // no rule for Ç: the letter is skipped
      {"AL", 1, {">a", "¨l", ""}},
      {"MAR", 2, {"m", ">a", "r2", ""}},
      {"RAR", 2, {"r", ">a", "r2", ""}},
      {"Y", 1, {">abcdefghijk", ""}},
      {"", 1, {""}},
  };
  for (const Case& c : cases) {
    LineList expected;
    for (const std::string& line : c.lines) expected.push_back(W(line));
    EXPECT_EQ(Word(c.word, c.stress), expected) << c.word << " " << c.stress;
  }
}

TEST_F(PhonemesTest, EarlierRuleOfALetterWins) {
  Load("(A)%=final\n(A)=first\n(A)=second\n", "");
  // The A is not final here, so the "%" rule fails and the next in file order is taken.
  EXPECT_EQ(Word("BAB", 0), (LineList{"b", "first", "b", ""}));
  EXPECT_EQ(Word("BA", 0), (LineList{"b", "final", ""}));
}

TEST_F(PhonemesTest, PhonemeListWithPausesAndLinking) {
  Load(kRules, "BEM=\nCASA=KAZA\n");
  // Each token is a pitch pattern, a bar and the word or punctuation mark; the last one lacks even
  // the bar and is treated like an empty word.
  const LineList tokens = {"555|",     "137|casa", "555|,", "555|mar", "555|azul", "555|mais",
                           "555|alto", "555| ",    "555|.", "555|",    "555|sim",  "555|de",
                           "555|a",    "555|bem",  "555|?", "555"};
  // Each token is echoed behind ";". Words end with an empty line, punctuation gives one pause
  // line without it, and an empty token gives "__" with it. One more "__" closes the whole list.
  // The exception is applied before the rules, so "casa" yields the z of "KAZA".
  const LineList expected = {";555|",     "__", "",                    //
                             ";137|casa", "k",  ">a", "z",  "a",  "",  // the exception
                             ";555|,",    "_,",                        //
                             ";555|mar",  "m",  ">a", "r",  "",        // r2 before a vowel
                             ";555|azul", "a",  "z",  ">u", "¨l", "",  //
                             ";555|mais", "m",  ">a", "i",  "z",  "",  // s2 before a stressed vowel
                             ";555|alto", ">a", "¨l", "t",  "o",  "",  //
                             ";555| ",                                 // a blank: no pause
                             ";555|.",    "_.",                        //
                             ";555|",     "__", "",                    //
                             ";555|sim",  "s",  "i",  "m",  "",        // unstressed words
                             ";555|de",   "d",  "e",  "",              //
                             ";555|a",    "a",  "",                    //
                             ";555|bem",  "",                          // an empty replacement
                             ";555|?",    "_?",                        //
                             ";555",      "__", "",                    // no word at all
                             "__"};
  LineList expectedCp;
  for (const std::string& line : expected) expectedCp.push_back(W(line));
  EXPECT_EQ(tts::WordsToPhonemes(tokens), expectedCp);
}

TEST_F(PhonemesTest, LinkingNeedsAVowelAndNoPause) {
  struct Case {
    LineList tokens;
    const char* kept;  // the last phoneme of the first word
  };
  // The next word's first phoneme decides, not its spelling: "yoga" links because the test rule
  // for Y gives a text starting with "a". Voiced consonants change s2 but leave r2 alone, and a
  // comma between the words blocks both.
  const Case cases[] = {
      {{"555|mar", "555|azul"}, "r"},
      {{"555|mar", "555|,", "555|azul"}, "r2"},
      {{"555|mar", "555|sol"}, "r2"},
      {{"555|mas", "555|ela"}, "z"},
      {{"555|mas", "555|yoga"}, "z"},
      {{"555|mar", "555|uva"}, "r"},
      {{"555|mar", "555|hora"}, "r"},  // h gives nothing: o is the first phoneme
      {{"555|mar"}, "r2"},
      // A final s takes the voice of a voiced consonant, marked or not.
      {{"555|mas", "555|bola"}, "z"},
      {{"555|mas", "555|nada"}, "z"},
      {{"555|mas", "555|lado"}, "z"},  // �l
      {{"555|mas", "555|rua"}, "z"},
      {{"555|mas", "555|sol"}, "s2"},
      {{"555|mas", "555|casa"}, "s2"},
      {{"555|mas", "555|,", "555|bola"}, "s2"},
      {{"555|mar", "555|bola"}, "r2"},
  };
  for (const Case& c : cases) {
    const LineList lines = tts::WordsToPhonemes(c.tokens);
    // ";555|mar", "m", ">a", last, "", ...
    ASSERT_GE(lines.size(), 4u);
    // Both "mar" and "mas" give three phonemes after the echoed token, so index 3 is the final r
    // or s whatever follows.
    EXPECT_EQ(lines[3], c.kept) << c.tokens.back();
  }
}

}  // namespace
