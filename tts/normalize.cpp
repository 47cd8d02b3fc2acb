#include "tts/normalize.h"

#include <array>
#include <fstream>

#include "platform/files.h"
#include "platform/text.h"
#include "tts/testing.h"

namespace tts {

namespace {

bool InSet(unsigned char c, std::string_view cp1252Members) {
  return cp1252Members.find(static_cast<char>(c)) != std::string_view::npos;
}

const std::string& AccentedLetters() {
  static const std::string letters = W("ÀÁÂÃÇÉÊÌÍÑÓÔÕÙÚÜàáâãçéêìíñóôõùúü");
  return letters;
}

// Number and ordinal words, Windows-1252.
struct NumberWords {
  // Indexed by digit; teens holds 10 to 19 by the last digit. Index 0 of tens, hundreds and the
  // ordinal arrays, and index 1 of tens, are empty because the readers do not use them.
  std::array<std::string, 10> units, teens, tens, hundreds;
  // Ordered from trillions at index 0 down to plain units at index 4, matching the groups in
  // CardinalWords.
  std::array<std::string, 5> scaleSingular, scalePlural;
  std::array<std::string, 10> ordinalUnits, ordinalTens, ordinalHundreds;
  std::string thousandth;
};

const NumberWords& Words() {
  static const NumberWords words = [] {
    NumberWords w;
    const char* units[] = {"zero",  "um",   "dois", "três", "quatro",
                           "cinco", "seis", "sete", "oito", "nove"};
    const char* teens[] = {"dez",    "onze",      "doze",      "treze",   "quatorze",
                           "quinze", "dezesseis", "dezessete", "dezoito", "dezenove"};
    const char* tens[] = {"",          "",         "vinte",   "trinta",  "quarenta",
                          "cinqüenta", "sessenta", "setenta", "oitenta", "noventa"};
    const char* hundreds[] = {
        "",           "cento",      "duzentos",   "trezentos",  "quatrocentos",
        "quinhentos", "seiscentos", "setecentos", "oitocentos", "novecentos"};
    // Each scale word carries its own trailing blank, so CardinalWords can append the next group
    // directly.
    const char* singular[] = {"trilhão ", "bilhão ", "milhão ", "mil ", ""};
    const char* plural[] = {"trilhões ", "bilhões ", "milhões ", "mil ", ""};
    const char* ordUnits[] = {"",       "primeiro", "segundo", "terceiro", "quarto",
                              "quinto", "sexto",    "sétimo",  "oitavo",   "nono"};
    const char* ordTens[] = {
        "",           "décimo",       "vigésimo",   "trigésimo", "quadragésimo", "quinquagésimo",
        "sexagésimo", "septuagésimo", "octagésimo", "nonagésimo"};
    const char* ordHundreds[] = {"",
                                 "centésimo",
                                 "ducentésimo",
                                 "tricentésimo",
                                 "quadrigentésimo",
                                 "quingentésimo",
                                 "seiscentésimo",
                                 "septigentésimo",
                                 "octigentésimo",
                                 "nongentésimo"};
    for (int i = 0; i < 10; ++i) {
      w.units[i] = W(units[i]);
      w.teens[i] = W(teens[i]);
      w.tens[i] = W(tens[i]);
      w.hundreds[i] = W(hundreds[i]);
      w.ordinalUnits[i] = W(ordUnits[i]);
      w.ordinalTens[i] = W(ordTens[i]);
      w.ordinalHundreds[i] = W(ordHundreds[i]);
    }
    for (int i = 0; i < 5; ++i) {
      w.scaleSingular[i] = W(singular[i]);
      w.scalePlural[i] = W(plural[i]);
    }
    w.thousandth = W("milésimo");
    return w;
  }();
  return words;
}

// The names of the codes 32-126, 161-191 and 192-220; empty elsewhere.
const std::array<std::string, 256>& Names() {
  static const std::array<std::string, 256> names = [] {
    std::array<std::string, 256> n;
    const char* ascii[] = {"espaço",
                           "exclamação",
                           "aspas",
                           "sustenido",
                           "cifrão",
                           "porcento",
                           "é comercial",
                           "apóstrofo",
                           "abre parênteses",
                           "fecha parênteses",
                           "asterisco",
                           "mais",
                           "vírgula",
                           "traço",
                           "ponto",
                           "barra",
                           "zéro",
                           "um",
                           "dois",
                           "três",
                           "quatro",
                           "cinco",
                           "seis",
                           "séte",
                           "oito",
                           "nóve",
                           "dois pontos",
                           "ponto e vírgula",
                           "menor que",
                           "igual",
                           "maior que",
                           "interrogação",
                           "arrôba"};  // 32-64
    const char* letters[] = {"a",    "bê", " sê", " dê", "é",      "éfe", "jê",      "agá", "i",
                             "jóta", "cá", "éle", "ême", "êne",    "ó",   "pê",      "quê", "érre",
                             "ésse", "tê", "u",   "vê",  "dábliu", "xis", "ípsilon", "zê"};
    const char* between[] = {"abre colchete", "raiz",       "fecha colchete",
                             "circunflexo",   "sublinhado", "crase"};               // 91-96
    const char* braces[] = {"abre chave", "barra vertical", "fecha chave", "til"};  // 123-126
    const char* latin[] = {"exclamação reversa",
                           "centavos de dólar",
                           "libras",
                           "símbolo de moeda",
                           "iene",
                           "barra interrompida",
                           "parágrafo",
                           "trema",
                           "copyright",
                           "ordinal feminino",
                           "Aspas esquerdas",
                           "negação",
                           "hífen",
                           "Marca registrada",
                           "mácron",
                           "grau",
                           "mais ou menos",
                           "elevado ao quadrado",
                           "elevado ao cubo",
                           "acento agudo",
                           "mi",
                           "pi",
                           "ponto no meio",
                           "cedilha",
                           "expoente um",
                           "ordinal masculino",
                           "aspas direitas",
                           "um quarto",
                           "um meio",
                           "três quartos",
                           "interrogação reversa"};  // 161-191
    const char* capitals[] = {
        "A grave",   "A agudo",    "A circunflexo", "A com til",     "A com trema",   "A bola",
        "A É",       "Cê cedilha", "É grave",       "É agudo",       "É circunflexo", "É com trema",
        "I grave",   "I agudo",    "I circunflexo", "I com trema",   "Dê cortado",    "N com til",
        "Ó grave",   "Ó agudo",    "Ó circunflexo", "Ó com til",     "Ó tremado",     "vezes",
        "Ó cortado", "U grave",    "U agudo",       "U circunflexo", "U com trema"};  // 192-220
    for (int i = 0; i < 33; ++i) n[32 + i] = W(ascii[i]);
    // Capital and small letters share one name.
    for (int i = 0; i < 26; ++i) n['A' + i] = n['a' + i] = W(letters[i]);
    for (int i = 0; i < 6; ++i) n[91 + i] = W(between[i]);
    for (int i = 0; i < 4; ++i) n[123 + i] = W(braces[i]);
    for (int i = 0; i < 31; ++i) n[161 + i] = W(latin[i]);
    for (int i = 0; i < 29; ++i) n[192 + i] = W(capitals[i]);
    return n;
  }();
  return names;
}

struct Abbreviation {
  std::string key;        // upper case
  std::string expansion;  // at most kMaxExpansion characters
};

// Fixed capacity: entries from count onwards may hold text from an earlier load and must not be
// read.
struct AbbreviationTable {
  std::array<Abbreviation, kMaxAbbreviations> entries;
  std::size_t count = 0;
};

AbbreviationTable& Abbreviations() {
  static AbbreviationTable table;
  return table;
}

// The result points into the caller's text and is valid no longer than that text.
std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Reading past the end gives a zero character, so callers can look ahead without checking the
// length.
char At(std::string_view text, std::size_t i) {
  return i < text.size() ? text[i] : '\0';
}
bool DigitAt(std::string_view text, std::size_t i) {
  return i < text.size() && IsDigit(static_cast<unsigned char>(text[i]));
}

// One group of three digits, "000" to "999".
std::string GroupWords(int group) {
  const NumberWords& w = Words();
  if (group == 0) return "";
  if (group == 100) return "cem";
  const int h = group / 100, t = group / 10 % 10, u = group % 10;
  std::string out;
  if (h != 0) {
    out += w.hundreds[h];
    // Returns before the " e " is added, so 300 is "trezentos" with nothing dangling.
    if (group % 100 == 0) return out;
    out += " e ";
  }
  // 10 to 19 are single words, so the units digit is used up here: 15 gives teens[5], "quinze".
  if (t == 1) return out + w.teens[u];
  if (t >= 2) {
    out += w.tens[t];
    if (u == 0) return out;
    out += " e ";
  }
  if (u >= 1) out += w.units[u];
  return out;
}

}  // namespace

bool IsWordLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 128 && InSet(c, AccentedLetters()));
}

// The cedilla and the tilde n count as consonants. Accented vowels are not in the set, so ReadWord
// takes them as vowels.
bool IsSpellConsonant(unsigned char c) {
  static const std::string members = "BCDFGHJKLMNPQRSTVWXYZbcdfghjklmnpqrstvwxyz" + W("ÇÑçñ");
  return c != 0 && InSet(c, members);
}

bool IsPassPunctuation(unsigned char c) {
  return c != 0 && InSet(c, " !(),.:;?");
}

bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

bool LoadAbbreviations(const std::string& fileName) {
  AbbreviationTable& table = Abbreviations();
  table.count = 0;
  if (!platform::FileExists(fileName)) return false;  // a folder would open and read as empty
  std::ifstream in(platform::MapPath(fileName), std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view text = Trim(line);
    if (text.empty() || text.front() == ';') continue;
    if (table.count >= kMaxAbbreviations) continue;
    Abbreviation& entry = table.entries[table.count++];
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
      entry.key.clear();
      entry.expansion = std::string(text.substr(0, kMaxExpansion));
      continue;
    }
    entry.key = platform::UpperCaseLatin1(std::string(Trim(text.substr(0, equals))));
    entry.expansion = std::string(Trim(text.substr(equals + 1)).substr(0, kMaxExpansion));
  }
  return true;
}

std::string FindAbbreviation(std::string_view word) {
  if (word.empty()) return "";
  const std::string key = platform::UpperCaseLatin1(std::string(word));
  const AbbreviationTable& table = Abbreviations();
  for (std::size_t i = 0; i < table.count; ++i)
    if (table.entries[i].key == key) return table.entries[i].expansion;
  return "";
}

std::size_t AbbreviationCount() {
  return Abbreviations().count;
}

std::string CharacterName(unsigned char code) {
  // Small accented letters borrow the name of the capital 32 codes below: 233 reads entry 201, "É
  // agudo". Codes 253 to 255 land on entries without a name and give empty text.
  if (code >= 224) return Names()[code - 32];
  return Names()[code];
}

// Splits the value into five groups of three digits, words each group and joins them, with "e"
// before the last group that has words. For 1234 the groups are 0, 0, 0, 1, 234, and the text is
// "mil e duzentos e trinta e quatro". When the units group is zero the result keeps the trailing
// blank of its scale word, as in "dois mil ".
std::string CardinalWords(std::uint64_t value) {
  const NumberWords& w = Words();
  if (value == 0) return w.units[0];
  value %= kNumberLimit;  // only the last 15 digits have words
  std::array<int, 5> groups{};
  for (int g = 4; g >= 0; --g) {
    groups[g] = static_cast<int>(value % 1000);
    value /= 1000;
  }
  std::array<std::string, 5> texts;
  int last = -1;
  for (int g = 0; g < 5; ++g) {
    texts[g] = GroupWords(groups[g]);
    if (texts[g].empty()) continue;
    // Singular just for a group of exactly 1: "um milhão" but "dois milhões".
    if (g < 4) texts[g] += " " + (groups[g] == 1 ? w.scaleSingular[g] : w.scalePlural[g]);
    last = g;
  }
  std::string out;
  bool earlier = false;
  for (int g = 0; g < 5; ++g) {
    // Without the test for an earlier group, a number such as 5 would begin with "e".
    if (g == last && earlier) out += "e ";
    out += texts[g];
    earlier = earlier || !texts[g].empty();
  }
  // One thousand is "mil", not "um mil". The second test spares "um milhão", which begins with the
  // same letters.
  if (out.rfind("um mil", 0) == 0 && out.rfind("um milh", 0) != 0) out.erase(0, 3);
  return out;
}

// Values from 2000 up are read as cardinals and ignore the gender. Below that, the words are built
// from the units upwards, each put in front of the last: 1234 gives "milésimo ducentésimo
// trigésimo quarto".
std::string OrdinalWords(std::uint64_t value, Gender gender) {
  const NumberWords& w = Words();
  if (value >= 2000) return CardinalWords(value);
  if (value == 0) return w.units[0];
  const int u = static_cast<int>(value % 10), t = static_cast<int>(value / 10 % 10),
            h = static_cast<int>(value / 100 % 10), m = static_cast<int>(value / 1000);
  std::string out;
  auto put = [&](std::string word) {
    // word is a copy, so changing its last letter leaves the shared table alone: "primeiro"
    // becomes "primeira".
    if (gender == Gender::Feminine) word.back() = 'a';
    out = word + " " + out;
  };
  if (u) put(w.ordinalUnits[u]);
  if (t) put(w.ordinalTens[t]);
  if (h) put(w.ordinalHundreds[h]);
  if (m) put(w.thousandth);
  return std::string(Trim(out));
}

// Expects position to be at a digit. Tries a hyphenated run first, then leading zeros, then the
// value with its thousands points, and last an ordinal suffix.
std::string ReadNumber(std::string_view text, std::size_t& position) {
  const NumberWords& w = Words();
  // A run of digits and hyphens with a hyphen in it: character by character.
  std::size_t end = position;
  // "12-3" is read as "um dois traço três". A hyphen at the end of the run counts too, so "5-" is
  // "cinco traço".
  bool hyphen = false;
  while (end < text.size() && (DigitAt(text, end) || text[end] == '-'))
    hyphen |= text[end++] == '-';
  if (hyphen) {
    std::string out;
    for (; position < end; ++position)
      out += text[position] == '-' ? " " + Names()['-'] : " " + w.units[text[position] - '0'];
    return out;
  }

  std::string prefix;
  // Stops before the last digit, which is left for the value: "007" gives "zero zero " and then
  // "sete", and a lone "0" is read once.
  while (At(text, position) == '0' && DigitAt(text, position + 1)) {
    prefix += w.units[0] + " ";
    ++position;
  }

  std::uint64_t value = 0;
  while (position < text.size()) {
    const char c = text[position];
    if (IsDigit(static_cast<unsigned char>(c))) {
      const std::uint64_t next = value * 10 + static_cast<unsigned>(c - '0');
      // The digit that would reach the limit stays unread, and NormalizeText starts another number
      // with it. value is below the limit before the multiplication, so 64 bits cannot overflow.
      if (next >= kNumberLimit) break;
      value = next;
      // A point separates thousands when exactly three digits follow. "1.234" is read as 1234, but
      // in "3.1415" the loop stops at the point and NormalizeText reads it as a decimal.
      ++position;
    } else if (c == '.' && DigitAt(text, position + 1) && DigitAt(text, position + 2) &&
               DigitAt(text, position + 3) && !DigitAt(text, position + 4)) {
      ++position;
    } else {
      break;
    }
  }

  // Ordinal suffixes: º ª, o. a., os. as.
  if (position < text.size() && text[position] != ' ') {
    const std::string_view rest = text.substr(position);
    struct Suffix {
      std::string_view text;
      Gender gender;
      bool plural;
    };
    // Single Windows-1252 bytes. The suffix table holds views of these strings, so they have to
    // outlive it.
    const std::string masculine(1, '\xBA'), feminine(1, '\xAA');
    // The letter forms need their full stop, so "5o." is an ordinal and "5o" is not.
    const Suffix suffixes[] = {
        {masculine, Gender::Masculine, false}, {feminine, Gender::Feminine, false},
        {"o.", Gender::Masculine, false},      {"a.", Gender::Feminine, false},
        {"os.", Gender::Masculine, true},      {"as.", Gender::Feminine, true}};
    for (const Suffix& s : suffixes) {
      if (rest.substr(0, s.text.size()) != s.text) continue;
      position += s.text.size();
      std::string words = OrdinalWords(value, s.gender);
      // From 2000 up OrdinalWords returns a cardinal, which must not get an "s" on its words.
      if (s.plural && value < 2000) {
        // Every word of the ordinal takes the plural: vigésimos primeiros.
        std::string plural;
        std::size_t from = 0;
        // The last word has no blank after it: blank is then set to the size, and from moves
        // beyond it to end the loop.
        while (from <= words.size()) {
          std::size_t blank = words.find(' ', from);
          if (blank == std::string::npos) blank = words.size();
          plural += words.substr(from, blank - from) + "s";
          if (blank < words.size()) plural += ' ';
          from = blank + 1;
        }
        words = plural;
      }
      return words;
    }
  }
  return prefix + CardinalWords(value);
}

// Returns the word as it stands if it has a vowel, and otherwise spells it: "SBT" becomes " ésse
// bê tê". A word without vowels is also kept when a full stop follows and it is a known
// abbreviation, since spelling would spoil it.
std::string ReadWord(std::string_view text, std::size_t& position) {
  const std::size_t start = position;
  bool vowel = false;
  while (position < text.size() && IsWordLetter(static_cast<unsigned char>(text[position]))) {
    vowel |= !IsSpellConsonant(static_cast<unsigned char>(text[position]));
    ++position;
    // A hyphen after a letter belongs to the word, so "guarda-chuva" stays whole. In "F-16" the
    // hyphen is consumed here and NormalizeText does not take it for a minus sign.
    if (At(text, position) == '-') ++position;
  }
  const std::string_view word = text.substr(start, position - start);
  if (vowel || (At(text, position) == '.' && !FindAbbreviation(word).empty()))
    return std::string(word);
  std::string spelled;
  for (char c : word) spelled += " " + CharacterName(static_cast<unsigned char>(c));
  return spelled;
}

std::string NormalizeText(std::string_view input) {
  std::string single;
  // A text of one character is read by its name, so "." alone becomes "ponto" instead of a silent
  // mark. The name then passes through the loop like other text. single is declared outside the
  // block because input goes on pointing into it.
  if (input.size() == 1) {
    single = CharacterName(static_cast<unsigned char>(input[0]));
    input = single;
  }
  const std::string_view text = input;
  const std::size_t n = text.size();
  std::string out;
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A hyphen between blanks is a dash and becomes a comma. This comes before the minus test,
    // though the two cannot both hold, as one needs a blank after the hyphen and the other a
    // digit.
    if (c == '-' && i > 0 && At(text, i - 1) == ' ' && At(text, i + 1) == ' ') {
      out += ',';
      ++i;
    } else if (c == '-' && DigitAt(text, i + 1)) {
      out += "menos ";
      ++i;
    } else if (IsDigit(c)) {
      out += " " + ReadNumber(text, i) + " ";
      // Reads the digits after a decimal mark as a number of their own: "3,14" gives "três vírgula
      // quatorze", and "3,05" keeps its zero as "vírgula zero cinco". The loop also takes further
      // parts, as in "1,2,3".
      while ((At(text, i) == ',' || At(text, i) == '.') && DigitAt(text, i + 1)) {
        out += text[i] == ',' ? W("vírgula ") : std::string("ponto ");
        ++i;
        out += ReadNumber(text, i) + " ";
      }
    } else if (IsWordLetter(c)) {
      const std::size_t start = i;
      std::string reading = ReadWord(text, i);
      std::string expansion;
      // Needs a full stop and a blank after the word. With "DR" in the table, "Dr. Silva" has
      // "Dr." replaced by the expansion; the stop is skipped and the blank goes through on the
      // next turn.
      if (At(text, i) == '.' && At(text, i + 1) == ' ')
        expansion = FindAbbreviation(text.substr(start, i - start));
      if (!expansion.empty()) {
        out += expansion;
        ++i;
      } else {
        out += reading;
      }
    } else {
      // Tested before the single stop, whose rule would read the first two dots aloud as "ponto".
      if (text.substr(i, 3) == "...") {
        out += "... ";
        i += 3;
        continue;
      }
      // A stop with no blank after it is spoken, so "site.com" becomes "site ponto com". One
      // before a blank or at the end of the text passes through as punctuation.
      if (c == '.' && i + 1 < n && text[i + 1] != ' ')
        out += " ponto ";
      else if (IsPassPunctuation(c))
        out += static_cast<char>(c);
      else if (c == '\t' || c == '\n' || c == '\r')
        out += ' ';  // dropped outright they would join the words on either side
      else
        out += " " + CharacterName(c) + " ";
      ++i;
    }
  }
  return out;
}

}  // namespace tts

namespace tts::testing {

void ResetAbbreviations() {
  Abbreviations().count = 0;
}

}  // namespace tts::testing
