// Reading conventions of desktop text: each form as a Brazilian reads it,
// and text without them unchanged.
#include "tts/reading.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "tts/normalize.h"

namespace {

// Runs of blanks become one; no blanks at the ends.
std::string Squeeze(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  if (!out.empty() && out.front() == ' ') out.erase(0, 1);
  return out;
}

std::string Read(const char* utf8) {
  return platform::Cp1252ToUtf8(Squeeze(tts::ReadingConventions(W(utf8))));
}

struct Case {
  const char* text;
  const char* read;
};

TEST(ReadingConventionsTest, EachForm) {
  const Case cases[] = {
      // Dates.
      {"18/12/2026", "dezoito de dezembro de dois mil e vinte e seis"},
      {"em 1/3/99.", "em primeiro de março de noventa e nove."},
      {"32/12/2026", "32/12/2026"},  // no such day
      // Times.
      {"10h30", "dez e trinta"},
      {"às 10h", "às dez horas"},
      {"1h", "uma hora"},
      {"22h30min", "vinte e duas horas e trinta minutos"},
      {"15:30", "quinze e trinta"},
      {"15:00", "quinze horas"},
      {"21:01", "vinte e uma e um"},
      {"25:30", "25:30"},
      // Money.
      {"R$ 10,50", "dez reais e cinqüenta centavos"},
      {"R$1,00", "um real"},
      {"R$ 0,01", "um centavo"},
      {"R$ 1.234,56", "mil e duzentos e trinta e quatro reais e cinqüenta e seis centavos"},
      {"R$ 2 milhões", "dois milhões de reais"},
      {"R$ 5 mil", "cinco mil reais"},
      {"R$ 1.000.000", "um milhão de reais"},
      {"US$ 3", "três dólares"},
      // Percent: the number stays for the normalization.
      {"50%", "50 por cento"},
      {"10,5 %", "10,5 por cento"},
      // Telephone numbers and CEP in their groups.
      {"(11) 98765-4321", "onze, nove oito sete meia cinco, quatro três dois um"},
      {"3456-7890", "três quatro cinco meia, sete oito nove zero"},
      {"CEP 01310-100", "CEP zero um três um zero, um zero zero"},
      {"2020-2021", "2020-2021"},  // years
      // Letters and digits.
      {"abc123", "a bê sê 123"},
      {"mp3", "ême pê 3"},
      {"Windows10", "Windows 10"},
      // Capitals that are no word are spelled; those that are stay.
      {"o INSS e a OAB", "o i êne ésse ésse e a ó a bê"},
      {"a ONU e a FIFA", "a ONU e a FIFA"},
      {"IBGE", "i bê jê é"},
      {"o CEP", "o CEP"},
      {"a COVID e o MEC", "a COVID e o MEC"},
      // Roman numerals after a name or "século".
      {"século XXI", "século vinte e um"},
      {"Dom Pedro II", "Dom Pedro segundo"},
      {"Luís XIV", "Luís quatorze"},
      {"capítulo IV", "capítulo quatro"},
      {"Rua D", "Rua D"},
      {"um CD", "um CD"},
      // Web addresses; quotation marks go.
      {"https://www.site.com", "https dois pontos barra barra www.site.com"},
      {"pergunta: \"Você vem?\"", "pergunta: Você vem?"},
      {"“sim”", "sim"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.text), c.read) << c.text;
  // Kept for a caller that names them.
  EXPECT_EQ(tts::ReadingConventions(W("“sim” \"não\""), true), W("“sim” \"não\""));
}

// The normalization's own cases and plain text pass through unchanged, so
// the rule TTS says them as before.
TEST(ReadingConventionsTest, TextWithoutTheFormsIsUnchanged) {
  const char* const texts[] = {
      "1000",
      "1001",
      "1 000 000",
      "007",
      "0",
      "1º",
      "2ª",
      "3os.",
      "2000º",
      "1.234",
      "1.2345",
      "12345678901234567",
      "guarda-chuva",
      "CD-R",
      "Dr. Silva",
      "Dr.",
      "12-05-2001",
      "3,14",
      "-5",
      "casa#rio",
      "site.com",
      "a - b",
      "...",
      "CPF",
      "Bom dia, tudo bem?",
      "O jovem viu os grandes olhos do menino.",
      "E agora, José?",
      "A casa é bonita.",
      "TUDO EM CAPITAIS, SIM OU NÃO?",
      "fulano@gmail.com",
  };
  for (const char* t : texts) EXPECT_EQ(tts::ReadingConventions(W(t)), W(t)) << t;
  const std::string del(1, '\x7F');
  EXPECT_EQ(tts::ReadingConventions(del), del);
}

// What the pass gives, the normalization then reads without digits or
// symbols left.
TEST(ReadingConventionsTest, TheNormalizationReadsTheResult) {
  const std::string text = tts::NormalizeText(
      tts::ReadingConventions(W("Pague R$ 10,50 até 18/12/2026 às 15:30, 50% à vista.")));
  EXPECT_EQ(platform::Cp1252ToUtf8(Squeeze(text)),
            "Pague dez reais e cinqüenta centavos até dezoito de dezembro de dois mil e vinte e "
            "seis às quinze e trinta, cinqüenta por cento à vista.");
}

}  // namespace
