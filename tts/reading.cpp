/*
 * Rewrites written forms such as dates, times, prices, phone numbers, Roman numerals and acronyms
 * as the Portuguese words a reader would say. ReadingConventions walks the text once and, where a
 * word begins, offers the place to the readers in a fixed order; the first that answers supplies
 * the words. A reader moves its place only when it answers, so a refusal costs nothing. What none
 * of them takes is copied, apart from percent signs after a digit, the "://" mark and, unless they
 * are kept, quotes. Nothing is remembered between calls.
 */
#include "tts/reading.h"

#include <array>
#include <cstdint>
#include <optional>

#include "platform/text.h"
#include "tts/normalize.h"

namespace tts {

namespace {

bool IsAlnum(unsigned char c) {
  return IsWordLetter(c) || IsDigit(c);
}
bool IsAsciiUpper(unsigned char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsAsciiLetter(unsigned char c) {
  return IsAsciiUpper(c) || (c >= 'a' && c <= 'z');
}
// Lower case over Windows-1252 letters: A-Z and the capitals 192-222.
char Lower(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  const bool upper = IsAsciiUpper(u) || (u >= 0xC0 && u <= 0xDE && u != 0xD7);
  return upper ? static_cast<char>(u + 32) : c;
}

// The text at `at` as an unsigned number of `count` digits.
std::uint64_t Value(std::string_view text, std::size_t at, std::size_t count) {
  // Checks neither digits nor length: callers measure with DigitRun first. The longest run passed
  // in is the 12 digits of ReadMoney, well inside 64 bits.
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < count; ++k) v = v * 10 + static_cast<unsigned>(text[at + k] - '0');
  return v;
}
std::size_t DigitRun(std::string_view text, std::size_t at) {
  std::size_t n = 0;
  while (at + n < text.size() && IsDigit(static_cast<unsigned char>(text[at + n]))) ++n;
  return n;
}
// A place past the end answers false, so the readers can look ahead without length checks.
// DigitRun gives 0 there and EndsThere true.
bool CharAt(std::string_view text, std::size_t at, char c) {
  return at < text.size() && text[at] == c;
}
// True when nothing of a word or number goes on at `at`.
bool EndsThere(std::string_view text, std::size_t at) {
  return at >= text.size() || !IsAlnum(static_cast<unsigned char>(text[at]));
}

// Cardinal words without the trailing blank of the scale words.
std::string Words(std::uint64_t v) {
  std::string w = CardinalWords(v);
  while (!w.empty() && w.back() == ' ') w.pop_back();
  return w;
}
// The feminine of a cardinal below 1000 that ends in one or two: uma, duas.
std::string FeminineWords(std::uint64_t v) {
  // Cuts the two letters of "um" or the four of "dois" and puts the feminine in their place: 21,
  // "vinte e um", becomes "vinte e uma". 11 and 12 are left out because they do not end in those
  // words.
  std::string w = Words(v);
  const std::uint64_t last = v % 100;
  if (last % 10 == 1 && last != 11) return w.substr(0, w.size() - 2) + "uma";
  if (last % 10 == 2 && last != 12) return w.substr(0, w.size() - 4) + "duas";
  return w;
}

const std::array<const char*, 12> kMonths = {"janeiro",  "fevereiro", "março",    "abril",
                                             "maio",     "junho",     "julho",    "agosto",
                                             "setembro", "outubro",   "novembro", "dezembro"};

// 18/12/2026, 1/2/26.
std::optional<std::string> ReadDate(std::string_view text, std::size_t& at) {
  const std::size_t d = DigitRun(text, at);
  if (d < 1 || d > 2 || !CharAt(text, at + d, '/')) return std::nullopt;
  const std::size_t m = DigitRun(text, at + d + 1);
  if (m < 1 || m > 2 || !CharAt(text, at + d + 1 + m, '/')) return std::nullopt;
  const std::size_t yAt = at + d + 1 + m + 1;
  const std::size_t y = DigitRun(text, yAt);
  // A further slash, letter or digit means some other kind of number, so 1/2/26/3 is not read in
  // part.
  if ((y != 2 && y != 4) || !EndsThere(text, yAt + y) || CharAt(text, yAt + y, '/'))
    return std::nullopt;
  const std::uint64_t day = Value(text, at, d), month = Value(text, at + d + 1, m);
  if (day < 1 || day > 31 || month < 1 || month > 12) return std::nullopt;
  at = yAt + y;
  // The first of a month is said as an ordinal and a two-digit year as it stands: 1/2/26 is
  // "primeiro de fevereiro de vinte e seis". month is 1 to 12 here, which keeps the index inside
  // kMonths.
  return (day == 1 ? std::string("primeiro") : Words(day)) + " de " + W(kMonths[month - 1]) +
         " de " + Words(Value(text, yAt, y));
}

// 10h, 10h30, 10h30min, 15:30.
std::optional<std::string> ReadTime(std::string_view text, std::size_t& at) {
  const std::size_t h = DigitRun(text, at);
  if (h < 1 || h > 2) return std::nullopt;
  const std::uint64_t hour = Value(text, at, h);
  if (hour > 23) return std::nullopt;
  std::size_t p = at + h;
  std::optional<std::uint64_t> minutes;
  bool named = false;  // 10h30min: hours and minutes said
  if (CharAt(text, p, 'h')) {
    ++p;
    // With any other count p stays before the digits and the EndsThere test below refuses the
    // form: 10h3 and 10h300 are no times.
    if (DigitRun(text, p) == 2) {
      minutes = Value(text, p, 2);
      p += 2;
      if (text.substr(p, 3) == "min") p += 3, named = true;
    }
  } else if (CharAt(text, p, ':') && DigitRun(text, p + 1) == 2 && !CharAt(text, p + 3, ':')) {
    // The condition has ruled out a second colon, so 15:30:20 is not read in part.
    minutes = Value(text, p + 1, 2);
    p += 3;
  } else {
    return std::nullopt;
  }
  if (!EndsThere(text, p) || (minutes && *minutes > 59)) return std::nullopt;
  at = p;
  // Hours are feminine, so 2h is "duas horas"; 0 and 1 take the singular.
  const std::string hours = FeminineWords(hour) + (hour < 2 ? " hora" : " horas");
  // Zero minutes are not said: 10h00 is just "dez horas".
  if (!minutes || *minutes == 0) return hours;
  // 10h30min is "dez horas e trinta minutos", while 10h30 and 10:30 are "dez e trinta".
  if (named) return hours + " e " + Words(*minutes) + (*minutes == 1 ? " minuto" : " minutos");
  return FeminineWords(hour) + " e " + Words(*minutes);
}

struct Currency {
  const char* symbol;
  const char* one;
  const char* many;
};
// Byte 0x80 is the euro sign in Windows-1252.
const std::array<Currency, 3> kCurrencies = {
    {{"R$", "real", "reais"}, {"US$", "dólar", "dólares"}, {"\x80", "euro", "euros"}}};
const std::array<const char*, 7> kScales = {"mil",     "milhão",  "milhões", "bilhão",
                                            "bilhões", "trilhão", "trilhões"};

// R$ 10,50, R$ 1.234, US$ 5, R$ 2 milhões.
std::optional<std::string> ReadMoney(std::string_view text, std::size_t& at) {
  for (const Currency& c : kCurrencies) {
    const std::string symbol = c.symbol;
    if (text.substr(at, symbol.size()) != symbol) continue;
    if (at > 0 && IsAlnum(static_cast<unsigned char>(text[at - 1]))) return std::nullopt;
    std::size_t p = at + symbol.size();
    while (CharAt(text, p, ' ')) ++p;
    std::size_t n = DigitRun(text, p);
    if (n == 0 || n > 12) return std::nullopt;
    std::uint64_t whole = Value(text, p, n);
    p += n;
    // Adds groups of three after a dot, only if the first group had at most three digits. In
    // 1.234.567 whole goes from 1 to 1234 to 1234567, and p moves four characters each time. The
    // bound on whole keeps the result below 13 digits.
    while (n <= 3 && CharAt(text, p, '.') && DigitRun(text, p + 1) == 3 && whole < 1000000000ull)
      whole = whole * 1000 + Value(text, p + 1, 3), p += 4;
    std::uint64_t cents = 0;
    if (CharAt(text, p, ',') && DigitRun(text, p + 1) == 2) cents = Value(text, p + 1, 2), p += 3;
    if (!EndsThere(text, p)) return std::nullopt;
    // A scale word after the number: R$ 2 milhões is dois milhões de reais.
    std::size_t q = p;
    while (CharAt(text, q, ' ')) ++q;
    for (const char* scale : kScales) {
      const std::string s = W(scale);
      // The scale word has to match to its end, so "mil" does not take the start of "milhões". At
      // least one blank must stand before it, and an amount with cents is not joined to it.
      if (cents == 0 && q > p && text.substr(q, s.size()) == s && EndsThere(text, q + s.size())) {
        at = q + s.size();
        // The currency is plural even after one: R$ 1 milhão is "um milhão de reais". Only "mil"
        // goes without "de".
        return Words(whole) + " " + s + (s == "mil" ? " " : " de ") + W(c.many);
      }
    }
    at = p;
    std::string out;
    // R$ 0,50 leaves the reais out, while R$ 0 keeps them. Full millions need "de": R$ 2.000.000
    // is "dois milhões de reais", but R$ 1.234 gets a plain blank.
    if (whole > 0 || cents == 0) {
      out = Words(whole) + (whole % 1000000 == 0 && whole > 0 ? " de " : " ") +
            W(whole == 1 ? c.one : c.many);
    }
    if (cents > 0) {
      out += std::string(out.empty() ? "" : " e ") + Words(cents) +
             (cents == 1 ? " centavo" : " centavos");
    }
    return out;
  }
  return std::nullopt;
}

std::string Digit(char d, bool phone) {
  if (phone && d == '6') return "meia";
  return Words(static_cast<std::uint64_t>(d - '0'));
}
// Digits one by one: "nove oito sete".
std::string DigitByDigit(std::string_view digits, bool phone) {
  std::string out;
  for (char d : digits) out += (out.empty() ? "" : " ") + Digit(d, phone);
  return out;
}

// (11) 98765-4321, 3456-7890: the area code as a number, the rest in its
// groups digit by digit (six as "meia"); a CEP 01310-100 in its two groups.
std::optional<std::string> ReadPhone(std::string_view text, std::size_t& at) {
  std::size_t p = at;
  std::string area;
  // An area code counts only as two digits in parentheses. p then moves on to the number itself.
  if (CharAt(text, p, '(') && DigitRun(text, p + 1) == 2 && CharAt(text, p + 3, ')')) {
    area = Words(Value(text, p + 1, 2)) + ", ";
    p += 4;
    while (CharAt(text, p, ' ')) ++p;
  }
  const std::size_t a = DigitRun(text, p);
  if ((a != 4 && a != 5) || !CharAt(text, p + a, '-')) return std::nullopt;
  const std::size_t b = DigitRun(text, p + a + 1);
  const std::size_t end = p + a + 1 + b;
  // A hyphen after the second group means a longer code, which is refused whole.
  if (!EndsThere(text, end) || CharAt(text, end, '-')) return std::nullopt;
  // Five and three digits without an area code are a CEP, whose six stays "seis". Any other form
  // needs four digits in the second group.
  const bool cep = area.empty() && a == 5 && b == 3;
  if (b != 4 && !cep) return std::nullopt;
  // 2020-2021 is a span of years.
  auto year = [&](std::size_t from) {
    return text.substr(from, 2) == "19" || text.substr(from, 2) == "20";
  };
  // The second group starts at p + 5, after four digits and the hyphen. Behind an area code the
  // same digits are still read as a phone number.
  if (area.empty() && a == 4 && year(p) && year(p + 5)) return std::nullopt;
  at = end;
  // 3456-7890 becomes "três quatro cinco meia, sete oito nove zero", with a comma between the
  // groups.
  return area + DigitByDigit(text.substr(p, a), !cep) + ", " +
         DigitByDigit(text.substr(p + a + 1, b), !cep);
}

// Each letter by its name.
std::string Spelled(std::string_view letters) {
  std::string out;
  for (char c : letters) {
    std::string name = CharacterName(static_cast<unsigned char>(c));
    // A leading blank is taken off so that the separator added below is not doubled.
    if (!name.empty() && name[0] == ' ') name.erase(0, 1);
    out += (out.empty() ? "" : " ") + name;
  }
  return out;
}

// abc123, mp3: a few letters or capitals spelled, then the number; a longer
// word is only set apart from its number (Windows10).
std::optional<std::string> ReadLettersAndDigits(std::string_view text, std::size_t& at) {
  std::size_t n = 0;
  while (at + n < text.size() && IsAsciiLetter(static_cast<unsigned char>(text[at + n]))) ++n;
  if (n == 0) return std::nullopt;
  const std::size_t d = DigitRun(text, at + n);
  // Letters and digits have to make up the whole word: a7b is refused.
  if (d == 0 || !EndsThere(text, at + n + d)) return std::nullopt;
  const std::string_view letters = text.substr(at, n);
  bool capitals = true;
  for (char c : letters) capitals &= IsAsciiUpper(static_cast<unsigned char>(c));
  // The digits left behind follow a letter, so they do not start a word in ReadingConventions and
  // no reader sees them; they are copied as digits.
  at += n;  // the digits are read by the normalization
  // The m and p of mp3 are spelled, and so are capitals of any number before digits. Windows10
  // becomes "Windows 10".
  if (n <= 3 || capitals) return Spelled(letters) + " ";
  return std::string(letters) + " ";
}

// Whether a lower-case word can be said as Portuguese syllables: onsets of
// one consonant, ch lh nh qu gu or a stop or f/v before l or r; codas of
// l r s z m n x.
bool Pronounceable(const std::string& w) {
  // Goes syllable by syllable and refuses at the first letter that does not fit. "oab" fails
  // because b is no coda, "inss" because no syllable begins with ss; "sus" passes. The word has to
  // be in small letters already, since capitals would all count as consonants.
  auto vowel = [](char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; };
  std::size_t i = 0;
  const std::size_t n = w.size();
  while (i < n) {
    // Onset.
    if (!vowel(w[i])) {
      if (i + 1 < n && !vowel(w[i + 1])) {
        const std::string pair = w.substr(i, 2);
        const bool cluster = (std::string("pbtdcgfv").find(w[i]) != std::string::npos &&
                              (w[i + 1] == 'l' || w[i + 1] == 'r')) ||
                             pair == "ch" || pair == "lh" || pair == "nh" || pair == "qu" ||
                             pair == "gu";
        if (!cluster) return false;
        i += 2;
      } else {
        ++i;
      }
    }
    // Nucleus.
    if (i >= n || !vowel(w[i])) return false;
    while (i < n && vowel(w[i])) ++i;
    // Coda: a consonant before another consonant or the end.
    if (i < n && (i + 1 >= n || !vowel(w[i + 1]))) {
      if (std::string("lrszmnx").find(w[i]) == std::string::npos) return false;
      ++i;
      // A final s may follow a coda n or r: in "trens" the n closes the syllable and the s is
      // taken along with it.
      if (i + 1 == n && w[i] == 's' && (w[i - 1] == 'n' || w[i - 1] == 'r')) ++i;
    }
  }
  return true;
}

// Capitals read as words although they are no Portuguese syllables.
bool ReadAsWord(std::string_view word) {
  // CEP, for example, ends in a p that Pronounceable refuses, so without this list it would be
  // spelled. The comparison is exact, in capitals.
  for (const char* w : {"CEP", "USP", "PUC", "OK", "PIX", "COVID", "SESC", "SENAC", "UNESP", "MEC",
                        "INEP", "AIDS", "VIP", "LED", "NET", "FIAT"})
    if (word == w) return true;
  return false;
}

// INSS, OAB, IBGE: 2 to 5 capitals with a vowel that are no word.
std::optional<std::string> ReadAcronym(std::string_view text, std::size_t& at) {
  std::size_t n = 0;
  while (at + n < text.size() && IsAsciiUpper(static_cast<unsigned char>(text[at + n]))) ++n;
  // Six or more capitals, or capitals with a hyphen after them, are left as they are.
  if (n < 2 || n > 5 || !EndsThere(text, at + n) || CharAt(text, at + n, '-')) return std::nullopt;
  const std::string_view word = text.substr(at, n);
  std::string lower;
  bool vowel = false;
  for (char c : word) {
    lower += Lower(c);
    vowel |= std::string("aeiou").find(lower.back()) != std::string::npos;
  }
  // A word without one of the five vowels, such as CPF, is refused here and copied unchanged.
  if (!vowel || ReadAsWord(word) || Pronounceable(lower)) return std::nullopt;
  at += n;
  return Spelled(word);
}

int RomanDigit(char c) {
  // 0 marks a character that is no numeral and so ends the run in ReadRoman. Small letters give 0
  // too.
  switch (c) {
    case 'I':
      return 1;
    case 'V':
      return 5;
    case 'X':
      return 10;
    case 'L':
      return 50;
    case 'C':
      return 100;
    case 'D':
      return 500;
    case 'M':
      return 1000;
    default:
      return 0;
  }
}
std::string Roman(int v) {
  // Takes the largest value that still fits, again and again: 14 gives X, then IV. This works only
  // while the values fall from entry to entry, with the subtractive pairs in their places.
  static const std::array<std::pair<int, const char*>, 13> parts = {{{1000, "M"},
                                                                     {900, "CM"},
                                                                     {500, "D"},
                                                                     {400, "CD"},
                                                                     {100, "C"},
                                                                     {90, "XC"},
                                                                     {50, "L"},
                                                                     {40, "XL"},
                                                                     {10, "X"},
                                                                     {9, "IX"},
                                                                     {5, "V"},
                                                                     {4, "IV"},
                                                                     {1, "I"}}};
  std::string out;
  for (const auto& [value, text] : parts)
    while (v >= value) out += text, v -= value;
  return out;
}

// The word before `at`, across blanks.
std::string_view WordBefore(std::string_view text, std::size_t at) {
  // The result is empty at the start of the text and when something other than a letter stands
  // before the blanks, such as a comma. It is a view into text, not a copy.
  std::size_t end = at;
  while (end > 0 && text[end - 1] == ' ') --end;
  std::size_t start = end;
  while (start > 0 && IsWordLetter(static_cast<unsigned char>(text[start - 1]))) --start;
  return text.substr(start, end - start);
}

// século XXI, capítulo IV: the cardinal; Pedro II, Luís XIV: the ordinal up
// to ten, the cardinal after it.
std::optional<std::string> ReadRoman(std::string_view text, std::size_t& at) {
  std::size_t n = 0;
  int value = 0;
  while (at + n < text.size() && RomanDigit(text[at + n]) > 0) ++n;
  if (n == 0 || !EndsThere(text, at + n)) return std::nullopt;
  for (std::size_t k = 0; k < n; ++k) {
    const int v = RomanDigit(text[at + k]);
    // A numeral before a larger one counts as negative: XIV is 10 - 1 + 5 = 14.
    value += k + 1 < n && v < RomanDigit(text[at + k + 1]) ? -v : v;
  }
  // Writing the value back rejects forms that merely add up: IIII gives 4, which is written IV,
  // and IC gives 99, which is XCIX.
  if (value < 1 || value > 3999 || Roman(value) != text.substr(at, n)) return std::nullopt;
  const std::string_view before = WordBefore(text, at);
  if (before.empty()) return std::nullopt;
  std::string lower;
  for (char c : before) lower += Lower(c);
  // After these words even a single letter is a number, so the V of "capítulo V" is 5. They are
  // compared in small letters and may be written either way.
  for (const char* w :
       {"século", "séculos", "capítulo", "volume", "tomo", "parte", "ato", "livro"}) {
    if (lower == W(w)) {
      at += n;
      return Words(static_cast<std::uint64_t>(value));
    }
  }
  // A name: a capital and at least two small letters; a single letter only
  // as I (Pedro I), since Rua D and vitamina C are no numbers.
  if ((n == 1 && text[at] != 'I') || before.size() < 3 ||
      !IsAsciiUpper(static_cast<unsigned char>(before[0])) ||
      IsAsciiUpper(static_cast<unsigned char>(before[1])))
    return std::nullopt;
  // Reached only after a name such as Pedro; PEDRO II, all in capitals, was refused because of its
  // second letter.
  at += n;
  return value <= 10 ? OrdinalWords(static_cast<std::uint64_t>(value), Gender::Masculine)
                     : Words(static_cast<std::uint64_t>(value));
}

bool IsQuote(unsigned char c) {
  // The straight quote and, in Windows-1252, the curly double quotes and the angle quotes.
  return c == '"' || c == 0x93 || c == 0x94 || c == 0xAB || c == 0xBB;
}

}  // namespace

std::string ReadingConventions(std::string_view text, bool keepQuotes) {
  using Reader = std::optional<std::string> (*)(std::string_view, std::size_t&);
  // Forms that start a word, tried in this order.
  static const std::array<Reader, 7> readers = {
      ReadPhone, ReadDate, ReadTime, ReadMoney, ReadRoman, ReadLettersAndDigits, ReadAcronym};
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Keeps a reader from starting inside a word or number: 123/4/2026 is refused at its first
    // digit, and without this test 23/4/2026 would be read out of it.
    const bool wordStart = i == 0 || !IsAlnum(static_cast<unsigned char>(text[i - 1]));
    bool read = false;
    if (wordStart) {
      // The order matters: the XIV of Luís XIV has to meet ReadRoman before ReadAcronym, which
      // would spell it.
      for (Reader reader : readers) {
        std::size_t at = i;
        if (std::optional<std::string> words = reader(text, at)) {
          out += *words;
          // A reader that answers has moved at least one character on, so the loop cannot stand
          // still.
          i = at;
          read = true;
          break;
        }
      }
    }
    if (read) continue;
    // Looks at the text written so far and allows one blank in between, so both 10% and 10 %
    // qualify. Where no digit comes before it, the sign is copied.
    if (c == '%' && !out.empty() &&
        IsDigit(static_cast<unsigned char>(out.back() == ' ' && out.size() > 1 ? out[out.size() - 2]
                                                                               : out.back()))) {
      out += " por cento";
    } else if (text.substr(i, 3) == "://") {
      out += W(" dois pontos barra barra ");
      // All three characters are used up here, so the single step at the end of the loop is
      // skipped.
      i += 3;
      continue;
    } else if (IsQuote(c) && !keepQuotes) {
      // A blank and not nothing, so that words on the two sides of a quote stay apart.
      out += ' ';
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}

}  // namespace tts
