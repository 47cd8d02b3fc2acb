// Prosody: the .pro and .dfn files, token tagging and the MBROLA lines.
#include "tts/prosody.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/text.h"
#include "tests/speech/fixture.h"

namespace tts_test {
namespace {

using tts::LineList;

// A small prosody file; [PROSÓDIA] first to show the sections may stand in
// any order.
const char* const kProsody = R"([PROSÓDIA]
; comment
HERTZ=200
TABHERTZ= 0, 80 ,90,100,110,120,130,140,150,160
||?? = 119
|.-| = 731
--|FN| = 137
FN|XX| = ?55
[DURAÇÃO]
a = 100
e=90
k = 70
* comment
_, = 150
__ = 300
[CHAVES]
o = fn
de = FN
  Às = fnx
)";

// The prosody tables, the diphone list and the current phoneme are state of the tts code that
// outlives a test, so the fixture resets them on both sides of it. The helpers write small files
// below root_ and load them, and each test then reads the tables directly or runs TagTokens or
// PhonemesToMbrola on them.
class ProsodyTest : public speech_test::SpeechTest {
 protected:
  void SetUp() override {
    // The base fixture goes up first and comes down last, so the reset runs while its surroundings
    // exist.
    SpeechTest::SetUp();
    tts::testing::ResetProsody();
  }
  void TearDown() override {
    tts::testing::ResetProsody();
    SpeechTest::TearDown();
  }
  // The text passes through W before its bytes are written, the same conversion the expected
  // strings get, so accented names and messages compare byte for byte. Using a name again replaces
  // the earlier file.
  std::string Write(const std::string& name, const std::string& utf8) {
    const std::string path = (root_ / name).string();
    speech_test::WriteBytes(path, ToBytes(W(utf8)));
    return path;
  }
  static speech_test::Bytes ToBytes(const std::string& s) { return {s.begin(), s.end()}; }
  // ASSERT_TRUE returns only from this helper. After a failed load the calling test goes on, with
  // whatever the tables then hold.
  void LoadDefault() { ASSERT_TRUE(tts::LoadProsody(Write("p.pro", kProsody))); }
  // The same durations without TABHERTZ: no pitch targets.
  void LoadPlain() {
    ASSERT_TRUE(tts::LoadProsody(
        Write("plain.pro",
              "[DURAÇÃO]\na = 100\ne=90\nk = 70\n_, = 150\n__ = 300\n[CHAVES]\n[PROSÓDIA]\n")));
  }
  // Loading replaces the previous list instead of adding to it. The loop over filler cases depends
  // on this: its second case must not see a-y from the first.
  void Diphones(const std::string& text) { ASSERT_TRUE(tts::LoadDiphones(Write("d.dfn", text))); }
};

TEST_F(ProsodyTest, LoadsTheThreeSectionsInAnyOrder) {
  LoadDefault();
  EXPECT_TRUE(platform::sim::MessageBoxes().empty());
  // Five entries are left because lines starting with ; or * are skipped. They keep the order of
  // the file, so index 3 is the pause named "_,".
  ASSERT_EQ(tts::DurationTable.count, 5u);
  EXPECT_EQ(tts::DurationTable.items[1].phoneme, "e");
  EXPECT_EQ(tts::DurationTable.items[1].duration, 90);
  EXPECT_EQ(tts::DurationTable.items[3].phoneme, "_,");
  // Keys upper-cased, classes cut to two characters, sorted by byte value.
  ASSERT_EQ(tts::KeyTable.count, 3u);
  EXPECT_EQ(tts::KeyTable.items[0].word, "DE");
  EXPECT_EQ(tts::KeyTable.items[1].word, "O");
  // The accented letter has a byte value above all ASCII letters, so this key sorts last. Its
  // class fnx is cut to FN.
  EXPECT_EQ(tts::KeyTable.items[2].word, W("ÀS"));
  EXPECT_EQ(tts::KeyTable.items[2].klass, "FN");
  EXPECT_EQ(tts::BasePitch, 200);
  // The index is the pattern digit itself: digit 1 picks the second number of TABHERTZ, 80, and
  // digit 9 the last, 160.
  EXPECT_EQ(tts::PitchPercent[1], 80);
  EXPECT_EQ(tts::PitchPercent[9], 160);
  ASSERT_EQ(tts::PatternTable.count, 4u);
  // The bars split an entry into previous, own and next class, and an empty part sets no
  // condition. Entries stay in file order, which matters because the first match is used.
  const tts::TProsodia& q = tts::PatternTable.items[0];
  EXPECT_EQ(q.previous, "");
  EXPECT_EQ(q.own, "");
  EXPECT_EQ(q.next, "??");
  EXPECT_EQ(q.pattern, "119");
  const tts::TProsodia& word = tts::PatternTable.items[3];
  EXPECT_EQ(word.previous, "FN");
  EXPECT_EQ(word.own, "XX");
  EXPECT_EQ(word.next, "");
  EXPECT_EQ(word.pattern, "?55");
}

TEST_F(ProsodyTest, LoadFailuresShowTheirMessage) {
  struct Case {
    const char* text;  // nullptr: no file
    const char* message;
  };
  // The first two cases fail on opening, the next three each leave out one section, and the last
  // three have a line without an equals sign, which the message quotes.
  const Case cases[] = {
      {nullptr, "Configuração da prosódia não foi achada"},
      {"", "Configuração da prosódia não foi achada"},  // a folder of that name
      {"[CHAVES]\n[PROSÓDIA]\n", "Duração dos difones errada ou ausente"},
      {"[DURAÇÃO]\na=1\n[PROSÓDIA]\n", "Prosódia: palavras chaves ausentes"},
      {"[DURAÇÃO]\n[CHAVES]\n", "Prosódia: especificações ausentes"},
      {"[DURAÇÃO]\na 100\n[CHAVES]\n[PROSÓDIA]\n",
       "Configuração da prosódia: fonema errado: a 100"},
      {"[DURAÇÃO]\n[CHAVES]\nde FN\n[PROSÓDIA]\n", "Configuração da prosódia: chave errada: de FN"},
      {"[DURAÇÃO]\n[CHAVES]\n[PROSÓDIA]\nXX|FN 555\n",
       "Configuração da prosódia: chave errada: XX|FN 555"},
  };
  for (const Case& c : cases) {
    // Installing the simulation again for each case starts the list of message boxes afresh.
    // Without it the count of one would hold only for the first case.
    platform::sim::Install({}, driveC_.string());
    std::string path = (root_ / "none.pro").string();
    if (c.text && *c.text) path = Write("bad.pro", c.text);
    if (c.text && !*c.text) path = root_.string();
    EXPECT_FALSE(tts::LoadProsody(path)) << c.message;
    ASSERT_EQ(platform::sim::MessageBoxes().size(), 1u) << c.message;
    EXPECT_EQ(platform::sim::MessageBoxes()[0], W(c.message));
  }
}

TEST_F(ProsodyTest, ABadDurationIsShownAndCountsAsAHundred) {
  // A value that is not a number is reported, yet the load succeeds and the entry stays. A line
  // with no equals sign, by contrast, makes the whole load fail.
  EXPECT_TRUE(tts::LoadProsody(Write("p.pro", "[DURAÇÃO]\na = x\n[CHAVES]\n[PROSÓDIA]\n")));
  ASSERT_EQ(platform::sim::MessageBoxes().size(), 1u);
  EXPECT_EQ(platform::sim::MessageBoxes()[0], W("Configuração da prosódia: fonema errado: a = x"));
  ASSERT_EQ(tts::DurationTable.count, 1u);
  EXPECT_EQ(tts::DurationTable.items[0].duration, 100);
}

TEST_F(ProsodyTest, ReloadRestoresTheDefaults) {
  LoadDefault();
  // The second file sets neither HERTZ nor TABHERTZ, so values left over from the first would show
  // here: 200 instead of 230, and 120 instead of 0 for digit 5.
  ASSERT_TRUE(tts::LoadProsody(Write("q.pro", "[DURAÇÃO]\n[CHAVES]\n[PROSÓDIA]\n")));
  EXPECT_EQ(tts::BasePitch, 230);
  EXPECT_EQ(tts::PitchPercent[5], 0);
  EXPECT_EQ(tts::KeyTable.count, 0u);
}

TEST_F(ProsodyTest, DiphoneListParsing) {
  // The two names may be parted by a hyphen, a space, tabs or a repeated hyphen, and are stored
  // with one hyphen. Leading blanks and text after the second name are dropped.
  Diphones("; header\n! note\n*x\n\n  a-b\nR2 _\nee\t\t oo\n@-s2 comment\nlh--a\n");
  // The order ignores case: by plain byte value R2-_ would stand before a-b. Lookup ignores case
  // too, so the list has to be sorted this way for both to agree.
  EXPECT_EQ(tts::DiphoneList, (std::vector<std::string>{"@-s2", "a-b", "ee-oo", "lh-a", "R2-_"}));
  EXPECT_TRUE(tts::HasDiphone("r2-_"));
  EXPECT_TRUE(tts::HasDiphone("A-B"));
  EXPECT_FALSE(tts::HasDiphone("b-a"));
  EXPECT_FALSE(tts::LoadDiphones((root_ / "none.dfn").string()));
  EXPECT_FALSE(tts::LoadDiphones(root_.string()));
  tts::ReleaseDiphones();
  EXPECT_FALSE(tts::HasDiphone("a-b"));
}

TEST_F(ProsodyTest, TagTokensGivesClassesBoundariesAndPatterns) {
  LoadDefault();
  // Tokens: -- | o(FN) casa(XX) ,, | ...(.-) | bem(XX) ?? | --
  const LineList lines = tts::TagTokens(W("o casa, ... bem ?"));
  // The word o is FN after a boundary, so it takes 137. The word casa follows an FN, and the ? in
  // ?55 becomes the 7 that ends 137, giving 755. The dots take 731, bem takes 119 because a
  // question mark follows, and tokens without a matching entry get 555.
  EXPECT_EQ(lines, (LineList{"555|", "137|o", "755|casa", "555|,", "731|.", "555|", "119|bem",
                             "555|?", "555|"}));
}

TEST_F(ProsodyTest, QuestionMarkTakesThePreviousTokensLastDigit) {
  ASSERT_TRUE(tts::LoadProsody(
      Write("p.pro", "[DURAÇÃO]\n[CHAVES]\nde=FN\n[PROSÓDIA]\n|--| = 137\n|FN| = ?55\n")));
  // The boundary takes 137, "de" ?55 after it gives 755, "rua" has no
  // entry: 555.
  EXPECT_EQ(tts::TagTokens("de rua"), (LineList{"137|", "755|de", "555|rua"}));
  // The first token's "?" reads 5.
  ASSERT_TRUE(tts::LoadProsody(Write("q.pro", "[DURAÇÃO]\n[CHAVES]\n[PROSÓDIA]\n|--| = ?21\n")));
  EXPECT_EQ(tts::TagTokens("rua")[0], "521|");
}

TEST_F(ProsodyTest, AnEntryWithNoClassesMatchesEveryToken) {
  // The second entry is the more specific one and would fit the word after a boundary, but the
  // first entry that matches wins, so 137 is not reached.
  ASSERT_TRUE(
      tts::LoadProsody(Write("p.pro", "[DURAÇÃO]\n[CHAVES]\n[PROSÓDIA]\n|| = 246\n--|| = 137\n")));
  for (const std::string& line : tts::TagTokens("bom dia. sim"))
    EXPECT_EQ(line.substr(0, 4), "246|");
}

// One stressed word: ;pattern|word, phonemes, the closing empty line.
LineList Word(const std::string& pattern, const std::string& word,
              const std::vector<std::string>& phonemes) {
  LineList list{";" + pattern + "|" + word};
  list.insert(list.end(), phonemes.begin(), phonemes.end());
  list.push_back("");
  return list;
}

TEST_F(ProsodyTest, DurationsAndPitchTargets) {
  LoadDefault();
  // Each step of the word is listed here, so no filler line disturbs the expected output.
  Diphones("_-_\n_-k\nk-a\na-k\nk-_\na-_\n_-a\n");
  // casa: first phoneme takes digit 1, the stressed one digit 2 at 80 %,
  // the last one digit 3; k 70, a 100 ms.
  const LineList out = tts::PhonemesToMbrola(Word("139", "kaka", {"k", ">a", "k", "a"}), 1.0, 1.0);
  // 80 % of 200 Hz, 100 % of it, 160 %.
  EXPECT_EQ(out, (LineList{";kaka", "k 70 50 160", "a 145 80 200", "k 101", "a 145 50 320", ""}));
}

TEST_F(ProsodyTest, DurationCases) {
  LoadPlain();
  Diphones("");
  struct Case {
    LineList in;
    double durationFactor;
    std::string expected;  // the line for the last phoneme, before its empty line
  };
  // A number after the name replaces the table value, and a name missing from the table counts as
  // 100. Marks are stripped before the lookup: a stressed e is 90 × 1.45 = 130.5, cut to 130. The
  // duration factor comes on top, as in 145 × 0.6 = 87.
  const Case cases[] = {
      {{"_"}, 1.0, "_ 100"},
      {{"_ 250"}, 1.0, "_ 250"},
      {{"_,"}, 1.0, "_ 150"},
      {{"__"}, 2.0, "_ 600"},
      {{"_;"}, 1.0, "_ 100"},  // no table entry
      {{">a"}, 1.0, "a 145"},
      {{"\xA8"
        "a"},
       1.0,
       "a 100"},
      {{">\xA8"
        "e"},
       1.0,
       "e 130"},
      {{"zz"}, 1.0, "zz 100"},
      {{"A"}, 1.0, "A 100"},  // names are matched with their case
      {{">a"}, 0.6, "a 87"},
  };
  for (const Case& c : cases) {
    LineList out = tts::PhonemesToMbrola(c.in, 1.0, c.durationFactor);
    // No diphones are listed: a filler comes first.
    ASSERT_EQ(out.size(), 2u) << c.in[0];
    EXPECT_EQ(out[1], c.expected) << c.in[0];
  }
}

TEST_F(ProsodyTest, StressRunsToTheNextMarkOrWordEnd) {
  LoadPlain();
  Diphones("_-_\n_-a\na-a\na-_\n");
  // The mark and the letter are separate literals because a hex escape takes in all hex digits
  // that follow, and a is one. Here the mark ends the stretch that > began: the second and third
  // phonemes are lengthened, the fourth is back at 100.
  const LineList in{"a",
                    ">a",
                    "a",
                    "\xA8"
                    "a",
                    "",
                    "a"};
  const LineList out = tts::PhonemesToMbrola(in, 1.0, 1.0);
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0].substr(0, 5), "a 100");
  EXPECT_EQ(out[1].substr(0, 5), "a 145");
  EXPECT_EQ(out[2].substr(0, 5), "a 145");
  EXPECT_EQ(out[3].substr(0, 5), "a 100");
  EXPECT_EQ(out[5].substr(0, 5), "a 100");
}

TEST_F(ProsodyTest, LongWordsAreShortenedBeforeTheirStress) {
  LoadDefault();
  Diphones("_-a\na-a\na-_\n");
  struct Case {
    std::string word;
    int before;  // a (100 ms) before the stress
  };
  // The steps lie between 8 and 9 letters and between 12 and 13. At 17 letters the factor is still
  // 80 percent, so it does not fall further with length.
  const Case cases[] = {{"abcdefgh", 100},
                        {"abcdefghi", 90},
                        {"abcdefghijkl", 90},
                        {"abcdefghijklm", 80},
                        {"abcdefghijklmnopq", 80}};
  for (const Case& c : cases) {
    const LineList out =
        tts::PhonemesToMbrola(Word("555", c.word, {"a", "a", ">a", "a"}), 1.0, 1.0);
    ASSERT_EQ(out.size(), 6u);
    // The first phoneme also carries a pitch target, so the line is cut at the space after the
    // duration. The search starts at 2 to pass the space after the name.
    EXPECT_EQ(out[1].substr(0, out[1].find(' ', 2)), "a " + std::to_string(c.before)) << c.word;
    EXPECT_EQ(out[2].substr(0, out[2].find(' ', 2)), "a " + std::to_string(c.before)) << c.word;
    EXPECT_EQ(out[3].substr(0, 6), "a 145 ") << c.word;
    EXPECT_EQ(out[4].substr(0, 6), "a 145 ") << c.word;  // after the stress: not shortened
  }
}

TEST_F(ProsodyTest, WithoutTabhertzThereAreNoPitchTargets) {
  ASSERT_TRUE(tts::LoadProsody(Write("p.pro", "[DURAÇÃO]\n[CHAVES]\n[PROSÓDIA]\nHERTZ=120\n")));
  Diphones("_-k\nk-a\na-_\n");
  // HERTZ, the high digits and the pitch factor have no effect while the percentages are zero. The
  // k has no duration entry and gets 100.
  EXPECT_EQ(tts::PhonemesToMbrola(Word("999", "ka", {"k", ">a"}), 1.5, 1.0),
            (LineList{";ka", "k 100", "a 145", ""}));
}

TEST_F(ProsodyTest, PitchFactorScalesTheTargets) {
  LoadDefault();
  Diphones("_-a\n");
  // 120 % of 200 Hz = 240; × 1.5 = 360.
  EXPECT_EQ(tts::PhonemesToMbrola(Word("555", "a", {"a"}), 1.5, 1.0),
            (LineList{";a", "a 100 50 360", ""}));
}

// The lowest tones (TOM -11 and below make the factor 0 or less) keep a
// pitch a voice can give.
TEST_F(ProsodyTest, TargetsNeverFallBelowFiftyHertz) {
  LoadDefault();
  Diphones("_-a\n");
  struct Case {
    double factor;
    const char* line;
  };
  for (const Case& c : {Case{0.0, "a 100 50 50"}, Case{-1.0, "a 100 50 50"},
                        Case{1.0 / 11, "a 100 50 50"}, Case{0.25, "a 100 50 60"}}) {
    EXPECT_EQ(tts::PhonemesToMbrola(Word("555", "a", {"a"}), c.factor, 1.0),
              (LineList{";a", c.line, ""}))
        << c.factor;
  }
}

// Absurd numbers in a prosody file are held to a minute and 2000 Hz instead
// of overflowing.
TEST_F(ProsodyTest, AbsurdDurationsAndPitchesAreHeld) {
  ASSERT_TRUE(
      tts::LoadProsody(Write("p.pro",
                             "[DURAÇÃO]\na=99999999\n[CHAVES]\n[PROSÓDIA]\nHERTZ=2000000000\n"
                             "TABHERTZ=99,99,99,99,99,99,99,99,99,99\n")));
  Diphones("_-a\n");
  // The limits apply to the results: 99999999 × 1.45 is held to 60000 ms, and 99 percent of
  // 2000000000 Hz to 2000. The stressed position, 80, wins over that of a first or last phoneme.
  EXPECT_EQ(tts::PhonemesToMbrola(Word("555", "a", {">a"}), 1.0, 1.0),
            (LineList{";a", "a 60000 80 2000", ""}));
  // This input has no word line, but all ten percentages are 99, so the target is the same
  // whichever digit applies. The filler in front has no target.
  EXPECT_EQ(tts::PhonemesToMbrola(LineList{"_ 99999999"}, 1.0, 1.0),
            (LineList{"_ 50", "_ 60000 50 2000"}));
}

TEST_F(ProsodyTest, FillersForMissingDiphones) {
  LoadPlain();
  struct Case {
    std::string diphones;
    LineList in;
    LineList out;
  };
  const Case cases[] = {
      // a-b missing, a-y listed: y between a and b.
      {"_-a\na-y\n", {"a", "b", ""}, {"a 100", "y 50", "b 100", ""}},
      // Nothing to bridge with: a short pause.
      {"_-a\n", {"a", "b", ""}, {"a 100", "_ 50", "b 100", ""}},
      // After r2 the pause wins when r2-_ is listed, even with r2-y.
      {"_-r2\nr2-_\nr2-y\n", {"r2", "b", ""}, {"r2 100", "_ 50", "b 100", ""}},
      // A z before a consonant it cannot join is carried over on a very short y.
      {"_-z\nz-y\n", {"z", "m", ""}, {"z 100", "y 5", "m 100", ""}},
      // Lookups ignore case.
      {"_-A\nA-B\n", {"a", "b", ""}, {"a 100", "b 100", ""}},
      // A semivowel that cannot follow becomes its full vowel when that can.
      {"_-a\na-u\n", {"a", "w", ""}, {"a 100", "u 100", ""}},
      {"_-a\na-i\n", {"a", "y", ""}, {"a 100", "i 100", ""}},
      {"_-a\na-y\n", {"a", "w", ""}, {"a 100", "y 50", "w 100", ""}},  // no a-u either
  };
  for (const Case& c : cases) {
    Diphones(c.diphones);
    EXPECT_EQ(tts::PhonemesToMbrola(c.in, 1.0, 1.0), c.out) << c.diphones;
  }
}

TEST_F(ProsodyTest, DeclinationLowersTargetsWithTheTimeSinceTheSentenceBegan) {
  // 10 % a second: a word 1 s into the sentence is 10 % lower; a sentence
  // boundary starts again; 40 s in, the fall stops at 30 %.
  ASSERT_TRUE(tts::LoadProsody(Write("d.pro", R"([DURAÇÃO]
a = 500
_. = 1000
[CHAVES]
[PROSÓDIA]
HERTZ=200
TABHERTZ=0,0,0,0,0,100,0,0,0,0
Declinação=10
)")));
  Diphones("_-a\na-a\na-_\n");
  EXPECT_EQ(tts::Declination, 10);
  const LineList in = {";555|a", "a", "",      ";555|b", "a", "a",      "",  ";555|.",
                       "_.",     "",  ";555|", "",       "",  ";555|c", "a", ""};
  const LineList expected = {";a",
                             "a 500 50 200",
                             "",
                             ";b",
                             "a 500 50 190",
                             "a 500",
                             "",
                             ";.",
                             "_ 1000 50 170",
                             "",
                             ";",
                             "",
                             "",
                             ";c",
                             "a 500 50 200",
                             ""};
  EXPECT_EQ(tts::PhonemesToMbrola(in, 1.0, 1.0), expected);
  LineList longer;
  for (int k = 0; k < 80; ++k) longer.insert(longer.end(), {";555|a", "a", ""});
  EXPECT_EQ(tts::PhonemesToMbrola(longer, 1.0, 1.0)[79 * 3 + 1], "a 500 50 140");
  // Without the line there is no fall; a bad value shows the message and is 0.
  ASSERT_TRUE(tts::LoadProsody(Write("e.pro", "[DURAÇÃO]\n[CHAVES]\n[PROSÓDIA]\nDECLINAÇÃO=x\n")));
  EXPECT_EQ(tts::Declination, 0);
  ASSERT_EQ(platform::sim::MessageBoxes().size(), 1u);
}

TEST_F(ProsodyTest, TheCurrentPhonemeCarriesOverToTheNextWalk) {
  LoadPlain();
  Diphones("_-_\n_-k\nk-a\na-_\n");
  // There is no closing empty line, so the walk ends with "a" still current. The second walk ends
  // with one, which clears it.
  tts::PhonemesToMbrola({"k", "a"}, 1.0, 1.0);
  EXPECT_EQ(tts::CurrentPhoneme(), "a");
  // The new walk starts from "_", but its first line still sees "a" as the
  // current phoneme: _-a is missing, so a filler stands before the comment.
  EXPECT_EQ(tts::PhonemesToMbrola({";555|", "__", ""}, 1.0, 1.0),
            (LineList{"_ 50", ";", "_ 300", ""}));
  EXPECT_EQ(tts::CurrentPhoneme(), "");
}

TEST_F(ProsodyTest, AMarkAloneBecomesAnEmptyLine) {
  LoadPlain();
  Diphones("_-a\n");
  // The lone mark gives up its own line but still switches stress on, so the next phoneme is
  // lengthened to 145.
  EXPECT_EQ(tts::PhonemesToMbrola({">", "a"}, 1.0, 1.0), (LineList{"", "a 145"}));
}

}  // namespace
}  // namespace tts_test
