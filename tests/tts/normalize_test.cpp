// Text normalization: number and ordinal words, character names,
// abbreviations, spelling and the whole walk over a text.
#include "tts/normalize.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "tests/platform/temp_dir.h"

namespace {

using tts::CardinalWords;
using tts::CharacterName;
using tts::Gender;
using tts::NormalizeText;
using tts::OrdinalWords;

// Runs of blanks become one; no blanks at the ends.
std::string Squeeze(const std::string& text) {
  // A blank is dropped at the start or after another blank, so at most one can be left at the end
  // and a single pop_back is enough: "  a  b " becomes "a b". Tabs and line ends are kept and
  // would show up as a difference.
  std::string out;
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

struct TextCase {
  const char* text;
  const char* normalized;  // blanks squeezed
};

// Both texts are written in UTF-8 and go through W first, because the normalizer works on one byte
// per character. The comparison ignores extra blanks; tests about the blanks themselves compare
// directly.
void ExpectNormalized(std::initializer_list<TextCase> cases) {
  for (const TextCase& c : cases)
    EXPECT_EQ(Squeeze(NormalizeText(W(c.text))), W(c.normalized)) << c.text;
}

class NormalizeTest : public ::testing::Test {
 protected:
  // The abbreviation table belongs to the tts code, not to the fixture. Loading an empty file
  // keeps the entries of one test out of the next.
  void SetUp() override { LoadAbbreviationText(""); }
  void LoadAbbreviationText(const std::string& utf8) {
    // A failed load is fatal just inside this function, but when it happens in SetUp the test body
    // is not run.
    ASSERT_TRUE(tts::LoadAbbreviations(dir_.Write("test.abr", W(utf8))));
  }
  platform::testing::TempDir dir_;
};

TEST(CardinalWordsTest, GroupsScalesAndTheJoiningE) {
  struct Case {
    // 64 bits are needed: the largest case, 999999999999999, is far beyond 32 bits.
    std::uint64_t value;
    const char* words;
  };
  // The number is read in groups of three digits, and "e" joins the last group that is not zero.
  // In 1234567 it stands before 567 but not before 234, and in 2500000 it stands before the
  // thousands. When the groups after a scale word are zero, its blank stays at the end, as in "mil
  // ". A leading 1 is left out before "mil", yet 1001000 does say "um mil".
  const Case cases[] = {
      {0, "zero"},
      {7, "sete"},
      {15, "quinze"},
      {21, "vinte e um"},
      {50, "cinqüenta"},
      {100, "cem"},
      {101, "cento e um"},
      {110, "cento e dez"},
      {999, "novecentos e noventa e nove"},
      {1000, "mil "},
      {1001, "mil e um"},
      {1100, "mil e cem"},
      {1120, "mil e cento e vinte"},
      {1200, "mil e duzentos"},
      {1250, "mil e duzentos e cinqüenta"},
      {2000, "dois mil "},
      {300000, "trezentos mil "},
      {1000000, "um milhão "},
      {1000001, "um milhão e um"},
      {1001000, "um milhão e um mil "},
      {2500000, "dois milhões e quinhentos mil "},
      {1234567, "um milhão duzentos e trinta e quatro mil e quinhentos e sessenta e sete"},
      {1000000000, "um bilhão "},
      {1000000000000, "um trilhão "},
      {2000000000001, "dois trilhões e um"},
      {999999999999999,
       "novecentos e noventa e nove trilhões novecentos e noventa e nove bilhões novecentos e "
       "noventa e nove milhões novecentos e noventa e nove mil e novecentos e noventa e nove"},
  };
  for (const Case& c : cases) EXPECT_EQ(CardinalWords(c.value), W(c.words)) << c.value;
}

TEST(OrdinalWordsTest, DigitsFromTheRightWithGender) {
  struct Case {
    std::uint64_t value;
    Gender gender;
    const char* words;
  };
  // Up to 1999 each digit that is not zero gives its own ordinal, with the ending of the gender:
  // 302 is three hundreds and two units, and the empty tens are passed over. From 2000 on the
  // cardinal words are used and the gender has no effect. Zero is "zero" for the same reason: no
  // digit gives a word.
  const Case cases[] = {
      {0, Gender::Feminine, "zero"},
      {1, Gender::Masculine, "primeiro"},
      {2, Gender::Feminine, "segunda"},
      {10, Gender::Feminine, "décima"},
      {21, Gender::Masculine, "vigésimo primeiro"},
      {100, Gender::Masculine, "centésimo"},
      {302, Gender::Feminine, "tricentésima segunda"},
      {1000, Gender::Masculine, "milésimo"},
      {1001, Gender::Masculine, "milésimo primeiro"},
      {1999, Gender::Feminine, "milésima nongentésima nonagésima nona"},
      {2000, Gender::Feminine, "dois mil "},
      {2001, Gender::Masculine, "dois mil e um"},
  };
  for (const Case& c : cases) EXPECT_EQ(OrdinalWords(c.value, c.gender), W(c.words)) << c.value;
}

TEST(CharacterNameTest, TheThreeRangesAndTheLowerCaseAccents) {
  struct Case {
    int code;
    const char* name;
  };
  // The cases sit on both sides of the range limits: 31 and 32, 126 and 127, 160 and 161, 223 and
  // 224, 252 and 253. Codes outside the ranges give an empty name. Small accented letters share
  // the names of the capitals 32 below them, as 224 does with 192. Some names begin with a blank,
  // which is part of the result.
  const Case cases[] = {
      {0, ""},
      {31, ""},
      {32, "espaço"},
      {38, "é comercial"},
      {48, "zéro"},
      {55, "séte"},
      {57, "nóve"},
      {64, "arrôba"},
      {65, "a"},
      {67, " sê"},
      {99, " sê"},
      {100, " dê"},
      {90, "zê"},
      {92, "raiz"},
      {126, "til"},
      {127, ""},
      {128, ""},
      {160, ""},
      {161, "exclamação reversa"},
      {170, "ordinal feminino"},
      {191, "interrogação reversa"},
      {192, "A grave"},
      {198, "A É"},
      {215, "vezes"},
      {220, "U com trema"},
      {221, ""},
      {223, ""},
      {224, "A grave"},
      {225, "A agudo"},
      {231, "Cê cedilha"},
      {247, "vezes"},
      {252, "U com trema"},
      {253, ""},
      {255, ""},
  };
  // The codes are kept as int and narrowed here, so those above 127 arrive as 128 to 255 and not
  // as negative numbers.
  for (const Case& c : cases)
    EXPECT_EQ(CharacterName(static_cast<unsigned char>(c.code)), W(c.name)) << c.code;
}

TEST_F(NormalizeTest, NumbersInText) {
  // A leading zero makes the digits be read one by one, as in 007. A point followed by exactly
  // three digits groups thousands, so 1.234 is one number, while 1.2345 and 1.23 are split at
  // "ponto". Numbers joined by hyphens are also read digit by digit. A run is cut after 15 digits:
  // the 17 digits of the long case become 123456789012345 and then 67.
  ExpectNormalized({
      {"1000", "mil"},
      {"1001", "mil e um"},
      {"100", "cem"},
      {"1000000", "um milhão"},
      {"007", "zero zero sete"},
      {"00", "zero zero"},
      {"10", "dez"},
      {"1.234", "mil e duzentos e trinta e quatro"},
      {"1.234.567", "um milhão duzentos e trinta e quatro mil e quinhentos e sessenta e sete"},
      {"1.2345", "um ponto dois mil e trezentos e quarenta e cinco"},
      {"1.23", "um ponto vinte e três"},
      {"3,14", "três vírgula quatorze"},
      {"1.234,5", "mil e duzentos e trinta e quatro vírgula cinco"},
      {"-5", "menos cinco"},
      {"-2,5", "menos dois vírgula cinco"},
      {"12-05-2001", "um dois traço zero cinco traço dois zero zero um"},
      {"9-", "nove traço"},
      {"12345678901234567",
       "cento e vinte e três trilhões quatrocentos e cinqüenta e seis bilhões setecentos e "
       "oitenta e nove milhões doze mil e trezentos e quarenta e cinco sessenta e sete"},
      {"999999999999999",
       "novecentos e noventa e nove trilhões novecentos e noventa e nove bilhões novecentos e "
       "noventa e nove milhões novecentos e noventa e nove mil e novecentos e noventa e nove"},
      {"50%", "cinqüenta porcento"},
      {"casa 2", "casa dois"},
      {"casa2mar", "casa dois mar"},
  });
}

TEST_F(NormalizeTest, OrdinalSuffixes) {
  // The suffix must touch the digits. Written with letters it needs its full stop, which is used
  // up: "3o. lugar" leaves no stop behind. A plural puts an s on every word, so 21os. changes
  // both. A leading zero does not cause digit-by-digit reading here: 01º is simply the first.
  ExpectNormalized({
      {"1º", "primeiro"},
      {"2ª", "segunda"},
      {"3o. lugar", "terceiro lugar"},
      {"4a. vez", "quarta vez"},
      {"3os.", "terceiros"},
      {"5as. colocadas", "quintas colocadas"},
      {"21os.", "vigésimos primeiros"},
      {"2000º", "dois mil"},
      {"01º", "primeiro"},
      {"3 o.", "três o."},  // a blank after the digits: no suffix
  });
}

TEST_F(NormalizeTest, WordsSymbolsAndPunctuation) {
  // A word without vowels is spelled, and a hyphen inside it is then named, while "guarda-chuva"
  // keeps its own. A hyphen between blanks turns into a comma, that is a pause, but with a blank
  // on one side it is named. A full stop between letters is named too, whereas one that ends a
  // sentence stays for the later stages. A character without a name disappears.
  ExpectNormalized({
      {"guarda-chuva", "guarda-chuva"},
      {"CD-R", "sê dê traço érre"},
      {"CPF", "sê pê éfe"},
      {"Ação Já", "Ação Já"},
      {"site.com", "site ponto com"},
      {"casa#rio", "casa sustenido rio"},
      {"sol - mar", "sol , mar"},
      {"sol -mar", "sol traço mar"},
      {"Ele disse...", "Ele disse..."},
      {"Oi! Tudo bem? Sim: (tudo); certo.", "Oi! Tudo bem? Sim: (tudo); certo."},
      {"bom\tdia\r\nagora", "bom dia agora"},  // line breaks part words
      {"R$ 5", "érre cifrão cinco"},
      {"mão\x7f", "mão"},
  });
}

TEST_F(NormalizeTest, SpelledWordsKeepTheirBlanks) {
  // Compared without Squeeze. The name " sê" brings one blank of its own, and a second one stands
  // before the spelled word.
  EXPECT_EQ(NormalizeText("CPF"), W("  sê pê éfe"));
  EXPECT_EQ(NormalizeText("CD-R"), W("  sê  dê traço érre"));
  // "mil " carries the blank of its scale word and gets one more on either side.
  EXPECT_EQ(NormalizeText("1000"), " mil  ");
}

TEST_F(NormalizeTest, OneCharacterTextsAreTheirNames) {
  // A lone character takes another path than a sentence: "?" is named instead of kept, and "0"
  // gives "zéro" where a number gives "zero". These are compared exactly, because squeezing would
  // empty the name's leading blank and hide such differences.
  const TextCase cases[] = {
      {"a", "a"},          {"5", "cinco"}, {"0", "zéro"},   {"?", "interrogação"},
      {".", "ponto"},      {"-", "traço"}, {"C", " sê"},    {"á", "A agudo"},
      {"ç", "Cê cedilha"}, {"\x7f", ""},   {" ", "espaço"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(NormalizeText(W(c.text)), W(c.normalized)) << c.text;
}

TEST_F(NormalizeTest, AbbreviationsBeforeAFullStop) {
  // Blanks around key and value and empty lines are accepted. An entry applies when a full stop
  // and then a blank follow, and the stop goes away with it. Case does not matter. "dra." has no
  // entry and keeps its stop.
  LoadAbbreviationText("; test\n\n  Dr = doutor  \nSr=senhor\nkm = quilômetros\n");
  ExpectNormalized({
      {"Dr. Silva", "doutor Silva"},
      {"DR. Silva", "doutor Silva"},
      {"o sr. e a dra. Souza", "o senhor e a dra. Souza"},
      {"Dr.", "Dr."},  // the end of the text is no abbreviation mark
      {"Dr.Silva", "Dr ponto Silva"},
      {"Dr Silva", "dê érre Silva"},  // no full stop: a vowel-less word is spelled
      {"5 km. depois", "cinco quilômetros depois"},
      {"5 km", "cinco cá ême"},
  });
}

TEST_F(NormalizeTest, AbbreviationFile) {
  LoadAbbreviationText(
      "; comment\n"
      "Sr = senhor\n"
      "SR = sênior\n"  // the first entry of a key wins
      "sem sinal de igual\n"
      "  Av =   avenida  \r\n");
  // The four are both spellings of Sr, the line without "=" and Av. A repeated key is stored and
  // counted although the search stops at the first.
  EXPECT_EQ(tts::AbbreviationCount(), 4u);
  EXPECT_EQ(tts::FindAbbreviation("sr"), "senhor");
  EXPECT_EQ(tts::FindAbbreviation("Sr"), "senhor");
  EXPECT_EQ(tts::FindAbbreviation("AV"), "avenida");
  // A line without "=" is stored with an empty value, so the search answers the same as for a key
  // that is not there.
  EXPECT_EQ(tts::FindAbbreviation("sem sinal de igual"), "");
  EXPECT_EQ(tts::FindAbbreviation(""), "");
  EXPECT_EQ(tts::FindAbbreviation("Dr"), "");

  EXPECT_FALSE(tts::LoadAbbreviations(dir_.path()));  // a folder
  EXPECT_FALSE(tts::LoadAbbreviations(dir_.path() + "/missing.abr"));
  // A failed load leaves the table empty instead of keeping the entries of the last good one.
  EXPECT_EQ(tts::AbbreviationCount(), 0u);
  EXPECT_EQ(tts::FindAbbreviation("sr"), "");
}

TEST_F(NormalizeTest, EntriesBeyondTheTableAreNotStored) {
  std::string text;
  // Five entries more than fit. The load still succeeds, as LoadAbbreviationText asserts, and what
  // comes after the limit is dropped.
  for (int i = 1; i <= 2005; ++i)
    text += "k" + std::to_string(i) + " = v" + std::to_string(i) + "\n";
  LoadAbbreviationText(text);
  EXPECT_EQ(tts::AbbreviationCount(), tts::kMaxAbbreviations);
  // The keys were written with a small k, so this also looks them up without regard to case.
  EXPECT_EQ(tts::FindAbbreviation("K2000"), "v2000");
  EXPECT_EQ(tts::FindAbbreviation("K2001"), "");
}

TEST_F(NormalizeTest, ReadersMoveThePosition) {
  // The position counts from 0 and is both input and output: it ends on the first character not
  // read. In "n 42a" it goes from 2 to 4, the place of the "a".
  std::size_t at = 2;
  EXPECT_EQ(tts::ReadNumber("n 42a", at), "quarenta e dois");
  EXPECT_EQ(at, 4u);
  at = 0;
  EXPECT_EQ(tts::ReadNumber("0", at), "zero");
  EXPECT_EQ(at, 1u);
  at = 0;
  // The hyphen belongs to the word and the "!" does not, so reading stops after nine characters.
  EXPECT_EQ(tts::ReadWord("bem-vindo!", at), "bem-vindo");
  EXPECT_EQ(at, 9u);
}

}  // namespace
