// Letter-to-sound rules, exceptions and stress marking.
#include "diphone/rules.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "diphone/datafile.h"

namespace diphone {

namespace {

bool InSet(unsigned char c, std::string_view set) {
  return set.find(char(c)) != set.npos;
}

unsigned char UpperAZ(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? c - 32 : c;
}
unsigned char LowerAZ(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// Replacements of the codes 128..255. "\xE7" (ç) is expanded to "ss".
constexpr std::array<const char*, 128> kAccentTable = {
    "\xE7", "u\"", "e'",  "a^",   "a~", "a`", "a'", "\xE7",  // 128..135
    "e^",   "e\"", "e`",  "i\"",  "i^", "i`", "a~", "a'",    // 136..143
    "e'",   "ae",  "-",   "o^",   "o~", "o`", "u^", "u`",    // 144..151
    "y-",   "o~",  "u\"", "",     "",   "",   "",   "",      // 152..159
    "a'",   "i'",  "o'",  "u'",   "nh", "nh", "",   "\xA7",  // 160..167
    "?",    "",    "",    "\xAA", "",   "!",  "\"", "\"",    // 168..175
    "",     "",    "",    "",     "",   "",   "",   "",      // 176..183
    "",     "",    "",    "\xBA", "",   "",   "",   "?",     // 184..191
    "a`",   "a'",  "a^",  "a~",   "a~", "a",  "ae", "\xE7",  // 192..199
    "e`",   "e'",  "e^",  "e\"",  "i`", "i'", "i^", "i\"",   // 200..207
    "",     "nh",  "o`",  "o'",   "o^", "o~", "o`", "x",     // 208..215
    "0",    "u`",  "u'",  "u^",   "u",  "",   "",   "",      // 216..223
    "a`",   "a'",  "a^",  "a~",   "a~", "a",  "ae", "\xE7",  // 224..231
    "e`",   "e'",  "e^",  "e\"",  "i`", "i'", "i^", "i\"",   // 232..239
    "",     "nh",  "o`",  "o'",   "o^", "o~", "o`", "x",     // 240..247
    "0",    "u`",  "u'",  "u^",   "u",  "",   "",   "",      // 248..255
};

std::array<std::unique_ptr<Rule>, kRuleListCount> g_lists;

struct ExceptionEntry {
  std::string Word;
  std::string Replacement;
};
// Sorted by Word, as the binary search in LookUpException needs.
std::vector<ExceptionEntry> g_exceptions;

// 'A' is 65 and gives 33. Lower-case letters lie above 95 and give −1, so rules are looked up by
// the upper-case form.
int ListIndex(unsigned char c) {
  return (c >= 32 && c <= 95) ? c - 32 : -1;
}

// The lines of a file without their line ends; false if it cannot be read
// (ReadDataFile).
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  std::string all;
  if (!ReadDataFile(path, all)) return false;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == all.npos) end = all.size();
    std::size_t stop = end;
    if (stop > start && all[stop - 1] == '\r') --stop;
    lines.emplace_back(all, start, stop - start);
    start = end + 1;
  }
  return true;
}

// One rule line; false when it holds no usable rule.
bool ParseRule(std::string_view line, Rule& rule) {
  // The form is left(focus)right=output|remark: A(B)C=x|note keeps A, B, C and x. A bar before the
  // equals sign stays, since there it is a context symbol.
  std::size_t open = line.find('(');
  if (open == line.npos) return false;
  std::size_t close = line.find(')', open + 1);
  if (close == line.npos || close == open + 1) return false;
  rule.LeftContext.Assign(line.substr(0, open));
  rule.Focus.Assign(line.substr(open + 1, close - open - 1));
  // Focus[0] picks the list the rule goes into. An empty focus, refused above, would also keep
  // ApplyRules from moving on.
  if (ListIndex(rule.Focus[0]) < 0) return false;
  std::string_view rest = line.substr(close + 1);
  std::size_t eq = rest.find('=');
  rule.RightContext.Assign(rest.substr(0, eq));
  if (eq != rest.npos) {
    std::string_view output = rest.substr(eq + 1);
    rule.Output.Assign(output.substr(0, output.find('|')));
  }
  return true;
}

bool IsStressedVowel(unsigned char c) {
  return InSet(c, "AEIOU");
}

// Context matching. P walks away from the focus; 0 and length+1 are the
// word boundaries.
bool MatchLeft(const WordState& w, std::string_view context, long p) {
  const long n = static_cast<long>(w.length);
  for (std::size_t k = context.size(); k-- > 0;) {
    const unsigned char sym = context[k];
    const bool boundary = p <= 0 || p > n;
    const unsigned char c = w.At(p);
    switch (sym) {
      case '#':
        if (boundary || !(IsVowel(c) || IsMark(c))) return false;
        while (p >= 1 && (IsVowel(w.At(p)) || IsMark(w.At(p)))) --p;
        break;
      case '%':
        if (!boundary) return false;
        break;
      // An a or o, with its accent mark if it has one; the mark follows its vowel, so going left
      // it is met first.
      case ']':
        if (boundary) return false;
        if (IsBackVowel(c)) {
          p -= 1;
        } else if (IsMark(c) && IsBackVowel(w.At(p - 1))) {
          p -= 2;
        } else {
          return false;
        }
        break;
      // A vowel, with or without a mark, or the start of the word.
      case '_':
        if (p == 0) break;
        if (boundary) return false;
        if (IsVowel(c)) {
          p -= 1;
        } else if (IsMark(c) && IsVowel(w.At(p - 1))) {
          p -= 2;
        } else {
          return false;
        }
        break;
      case '|':
        if (boundary || !InSet(c, "nrs")) return false;
        p -= 1;
        break;
      default:
        if (boundary || UpperAZ(c) != sym) return false;
        p -= 1;
        break;
    }
  }
  return true;
}

// The same walk to the right, with some symbols of its own. For the context \% after the last a,
// casas has its s taken and then the boundary tested, while casa is at the boundary at once, so
// one rule serves both.
bool MatchRight(const WordState& w, std::string_view context, long p) {
  const long n = static_cast<long>(w.length);
  for (const unsigned char sym : context) {
    const bool boundary = p <= 0 || p > n;
    const unsigned char c = w.At(p);
    switch (sym) {
      case '#':
        if (boundary || !(IsVowel(c) || IsMark(c))) return false;
        while (p <= n && (IsVowel(w.At(p)) || IsMark(w.At(p)))) ++p;
        break;
      case '%':
        if (!boundary) return false;
        break;
      case '&':
        if (boundary || !InSet(c, "lmnrz")) return false;
        p += 1;
        break;
      // Tests the next letter without taking it: a consonant other than l and r.
      case '*':
        if (boundary || !IsConsonant(c) || InSet(c, "rlRL")) return false;
        break;
      case '+':
        if (boundary || !IsFrontVowel(c)) return false;
        p += IsMark(w.At(p + 1)) ? 2 : 1;
        break;
      // The end of the word, or a consonant other than h, which is not taken either.
      case '[':
        if (p <= n && !(IsConsonant(c) && c != 'h' && c != 'H')) return false;
        break;
      case '\\':
        if (!boundary && c == 's') p += 1;
        break;
      default:
        if (boundary || UpperAZ(c) != sym) return false;
        p += 1;
        break;
    }
  }
  return true;
}

// The text is raised to upper case for the comparison, so a vowel capitalised by MarkStress
// matches just as an unstressed one does.
bool FocusMatches(const WordState& w, const Rule& rule, long p) {
  for (std::size_t i = 0; i < rule.Focus.size(); ++i) {
    const long q = p + static_cast<long>(i);
    if (q > static_cast<long>(w.length)) return false;
    if (UpperAZ(w.At(q)) != static_cast<unsigned char>(rule.Focus[i])) return false;
  }
  return true;
}

}  // namespace

bool IsVowel(unsigned char c) {
  return InSet(c, "AEIOUaeiou") && c != 0;
}
bool IsLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsConsonant(unsigned char c) {
  return IsLetter(c) && !IsVowel(c);
}
bool IsMark(unsigned char c) {
  return c != 0 && InSet(c, "'\"^`~");
}
bool IsWordChar(unsigned char c) {
  return IsLetter(c) || IsMark(c);
}
bool IsPunctuation(unsigned char c) {
  return c != 0 && InSet(c, " !,.:;?");
}
bool IsBackVowel(unsigned char c) {
  return c != 0 && InSet(c, "AOao");
}
bool IsFrontVowel(unsigned char c) {
  return c != 0 && InSet(c, "EIei");
}
bool IsGQ(unsigned char c) {
  return c == 'g' || c == 'q';
}

Rule::~Rule() {
  // The rest of the chain is freed here one rule at a time, not by a
  // recursion as deep as the chain is long.
  std::unique_ptr<Rule> rest = std::move(Next);
  while (rest) rest = std::move(rest->Next);
}

const Rule* RuleList(unsigned char c) {
  const int i = ListIndex(c);
  return i < 0 ? nullptr : g_lists[i].get();
}

void FreeRules() {
  for (auto& head : g_lists) head.reset();
}

bool LoadRuleFile(const std::string& path) {
  // The old rules go first, so after a failed read there are none and ApplyRules uses its fallback
  // for each character.
  FreeRules();
  std::vector<std::string> lines;
  if (!ReadLines(path, lines)) return false;
  Rule* lastRead = nullptr;
  // ApplyRules takes the first rule that fits, so within a group of lines sharing a first focus
  // character the special cases must stand before the general ones.
  for (const std::string& line : lines) {
    if (!line.empty() && line[0] == ';') continue;
    auto rule = std::make_unique<Rule>();
    if (!ParseRule(line, *rule)) continue;
    std::unique_ptr<Rule>& head = g_lists[ListIndex(rule->Focus[0])];
    Rule* added = rule.get();
    if (!head) {
      head = std::move(rule);
    } else {
      // Linked after the rule read just before it, whatever list that is in.
      lastRead->Next = std::move(rule);
    }
    lastRead = added;
  }
  return true;
}

bool LoadExceptionFile(const std::string& path) {
  g_exceptions.clear();
  std::vector<std::string> lines;
  if (!ReadLines(path, lines)) return false;
  for (std::string& line : lines) {
    if (g_exceptions.size() >= kMaxExceptions) break;
    if (line.empty()) continue;
    if (line.size() > kMaxExceptionLine) line.resize(kMaxExceptionLine);
    std::string_view entry(line);
    // The form is word=replacement|remark. Words reach the search in lower case, so an entry with
    // capitals is never found; without an equals sign the replacement is empty.
    entry = entry.substr(0, entry.find('|'));
    const std::size_t eq = entry.find('=');
    ExceptionEntry e;
    e.Word = std::string(entry.substr(0, eq));
    if (eq != entry.npos) e.Replacement = std::string(entry.substr(eq + 1));
    g_exceptions.push_back(std::move(e));
  }
  // Stable, so that of several entries for one word the first in the file wins.
  std::stable_sort(
      g_exceptions.begin(), g_exceptions.end(),
      [](const ExceptionEntry& a, const ExceptionEntry& b) { return a.Word < b.Word; });
  return true;
}

std::size_t ExceptionCount() {
  return g_exceptions.size();
}

std::string NormalizeText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  const std::size_t n = text.size();
  auto at = [&](std::size_t i) -> unsigned char { return i < n ? text[i] : 0; };
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = text[i];
    const unsigned char before = i > 0 ? text[i - 1] : 0;
    const unsigned char after = at(i + 1);
    // Beside a letter W becomes u and Y becomes i: Kiwi gives Kiui. A y alone between spaces or
    // the ends of the text becomes i as well, while a lone w is kept.
    if (c == 'W' || c == 'w' || c == 'Y' || c == 'y') {
      bool change = IsLetter(before) || IsLetter(after);
      if ((c == 'Y' || c == 'y') && (i == 0 || before == ' ') && (i + 1 == n || after == ' ')) {
        change = true;
      }
      if (change) {
        out += (c == 'W' || c == 'w') ? 'u' : 'i';
        continue;
      }
    }
    // d'agua becomes dagua; the apostrophe would otherwise count as an accent mark and keep
    // MarkStress from acting.
    if (c == '\'' && (before == 'd' || before == 'D')) continue;
    if (c < 32) {
      // A zero byte between spaces comes out of NextWord as a word of its own, which IsSpelledWord
      // accepts by its first test.
      out += ' ';
      out += '\0';
      out += ' ';
    } else if (c < 128) {
      out += char(c);
    } else {
      std::string_view r = kAccentTable[c - 128];
      if (r.empty()) {
        out += ' ';
        out += '\0';
        out += ' ';
      } else if (r == "\xE7") {
        out += "ss";
      } else {
        out += r;
      }
    }
  }
  return out;
}

// Letters stand at 1 … length with a zero byte at either end. Text beyond kMaxWordLength is
// dropped; the vowel count and the accent flag are not touched.
void WordState::Assign(std::string_view text) {
  length = std::min(text.size(), kMaxWordLength);
  for (std::size_t i = 0; i < length; ++i) buffer[i + 1] = text[i];
  buffer[0] = 0;
  buffer[length + 1] = 0;
}

// Positions outside the word give 0, which belongs to no letter class, so the matchers and
// MarkStress can look past either end.
unsigned char WordState::At(long q) const {
  return (q >= 1 && q <= static_cast<long>(length)) ? buffer[q] : 0;
}

// pos counts from 1 and is left just after the word. The text ola, mundo gives ola, then the comma
// by itself, then mundo: a word that does not start with a letter is that one character.
bool NextWord(std::string_view text, std::size_t& pos, WordState& word) {
  const std::size_t n = text.size();
  while (pos <= n && text[pos - 1] == ' ') ++pos;
  if (pos > n) return false;
  word.length = 0;
  word.vowelCount = 0;
  word.accentFlag = false;
  const unsigned char first = LowerAZ(text[pos - 1]);
  if (!IsLetter(first)) {
    word.buffer[++word.length] = char(first);
    ++pos;
  } else {
    while (pos <= n && IsWordChar(text[pos - 1])) {
      const unsigned char c = LowerAZ(text[pos - 1]);
      // Moved before the length test, so the tail of an over-long word is passed over and not read
      // as a new word.
      ++pos;
      if (word.length >= kMaxWordLength) continue;  // over-long words are cut
      word.buffer[++word.length] = char(c);
      if (IsVowel(c)) ++word.vowelCount;
      if (IsMark(c) && c != '"') word.accentFlag = true;
    }
  }
  word.buffer[0] = 0;
  word.buffer[word.length + 1] = 0;
  return true;
}

// Tries the word, then the word with its closing s and m letters taken off one by one: casas finds
// an entry for casa and gets its replacement plus s. When nothing fits, stem and suffix together
// are the word as it was.
void LookUpException(WordState& word) {
  std::string stem(word.View());
  std::string suffix;
  while (true) {
    auto it = std::lower_bound(
        g_exceptions.begin(), g_exceptions.end(), stem,
        [](const ExceptionEntry& e, const std::string& key) { return e.Word < key; });
    if (it != g_exceptions.end() && it->Word == stem) {
      stem = it->Replacement;
      break;
    }
    if (stem.empty() || (stem.back() != 's' && stem.back() != 'm')) break;
    suffix.insert(suffix.begin(), stem.back());
    stem.pop_back();
  }
  // Both stay as counted in the written word, so accent marks in the replacement do not stop
  // MarkStress.
  const int vowels = word.vowelCount;
  const bool accent = word.accentFlag;
  word.Assign(stem + suffix);
  word.vowelCount = vowels;
  word.accentFlag = accent;
}

// Raises the stressed vowel to upper case, reading from the last letter leftwards. The closing
// letters pick the state; 6 then marks the current letter and 7 the one to its right. So papel
// becomes papEl, casa cAsa and tupi tupI. A word with a written accent is left alone, and so is
// one with a single vowel unless it ends in l, as sol does.
void MarkStress(WordState& w) {
  const long n = static_cast<long>(w.length);
  if (w.accentFlag || w.vowelCount == 0) return;
  if (w.vowelCount == 1 && w.At(n) != 'l') return;
  int state = 0;
  for (long q = n; q >= 1; --q) {
    const unsigned char c = w.At(q);
    int next = state;
    switch (state) {
      case 0:
        if (InSet(c, "lnrxz")) {
          next = 1;
        } else if (c == 'm') {
          next = 2;
        } else if (InSet(c, "iu")) {
          next = 3;
        } else if (c == 's') {
          next = 4;
        } else if (InSet(c, "aeo")) {
          next = 5;
        } else {
          next = 0;
        }
        break;
      // After a closing l, n, r, x or z the nearest vowel is stressed, whichever it is.
      case 1:
        next = IsVowel(c) ? 6 : 1;
        break;
      case 2:
        if (InSet(c, "iu")) {
          next = 3;
        } else if (InSet(c, "ae")) {
          next = 5;
        } else if (c == 'o') {
          next = 6;
        } else {
          next = 2;
        }
        break;
      case 3:
        if (IsConsonant(c) || (w.At(q - 1) == 'u' && IsGQ(w.At(q - 2)))) {
          next = 7;
        } else {
          next = 6;
        }
        break;
      case 4:
        if (InSet(c, "aeo")) {
          next = 5;
        } else if (InSet(c, "iu")) {
          next = 3;
        } else {
          next = 4;
        }
        break;
      // An a, e or o near the word's end is already behind, and consonants are passed over. The
      // next a, e or o is stressed, but an i or u waits for state 8 to look at its neighbours.
      case 5:
        if (InSet(c, "aeo")) {
          next = 6;
        } else if (InSet(c, "iu")) {
          next = 8;
        } else {
          next = 5;
        }
        break;
      case 8: {
        // The i or u is at q + 1 here, and c2 and c3 follow it. It is marked in vida after a
        // consonant, in quilo after qu, and in ainda because nd follows; in baixo the mark goes to
        // the a.
        const unsigned char c2 = w.At(q + 2), c3 = w.At(q + 3);
        if (IsConsonant(c) || (c == 'u' && IsGQ(w.At(q - 1)))) {
          next = 7;
        } else if (InSet(c2, "lmnrz") && ((c2 == 'n' && c3 == 'h') || (c2 == 'r' && c3 == 'r') ||
                                          (IsConsonant(c3) && c3 != 'h'))) {
          next = 7;
        } else {
          next = 6;
        }
        break;
      }
      default:
        break;
    }
    // The mark is made at position 1 too (words such as dia and ela).
    if (next == 6) {
      w.buffer[q] = char(UpperAZ(w.At(q)));
      return;
    }
    if (next == 7) {
      w.buffer[q + 1] = char(UpperAZ(w.At(q + 1)));
      return;
    }
    state = next;
  }
}

// Words of consonants alone, such as sr, are spelled. A digit is neither consonant nor
// punctuation, so it goes to ApplyRules.
bool IsSpelledWord(const WordState& w) {
  if (w.length >= 1 && w.At(1) == 0) return true;
  for (long q = 1; q <= static_cast<long>(w.length); ++q) {
    if (!IsConsonant(w.At(q)) && !IsPunctuation(w.At(q))) return false;
  }
  return true;
}

void AppendSpelled(const WordState& w, std::string& out) {
  for (long q = 1; q <= static_cast<long>(w.length); ++q) {
    out += "[ /_";
    out += char(w.At(q));
    out += ']';
  }
}

void ApplyRules(const WordState& w, std::string& out) {
  const long n = static_cast<long>(w.length);
  out += '[';
  long p = 1;
  while (p <= n) {
    const unsigned char raw = w.At(p);
    const unsigned char c = UpperAZ(raw);
    // Stands when no rule fits: an unmatched b gives a space, a slash, an underscore and B, and
    // one character is passed.
    std::string segment = " /_";
    segment += char(c);
    long step = 1;
    for (const Rule* rule = RuleList(c); rule; rule = rule->Next.get()) {
      if (FocusMatches(w, *rule, p) && MatchLeft(w, rule->LeftContext.View(), p - 1) &&
          MatchRight(w, rule->RightContext.View(), p + static_cast<long>(rule->Focus.size()))) {
        segment = std::string(rule->Output.View());
        step = static_cast<long>(rule->Focus.size());
        break;
      }
    }
    if (IsStressedVowel(raw)) {
      // The capital set by MarkStress goes over to the first vowel of the output, so sa becomes
      // sA; an output without a vowel stays as it is.
      for (char& s : segment) {
        if (IsVowel(s)) {
          s = char(UpperAZ(s));
          break;
        }
      }
    }
    out += segment;
    p += step;
    if (p <= n) out += '/';
  }
  out += ']';
}

std::string TextToPhonemes(const std::string& text) {
  const std::string normal = NormalizeText(text);
  std::string out;
  std::size_t pos = 1;
  WordState word;
  while (NextWord(normal, pos, word)) {
    // The exception comes first: entries are looked up in lower case, and the stress then falls
    // within the replacement.
    LookUpException(word);
    MarkStress(word);
    if (IsSpelledWord(word)) {
      AppendSpelled(word, out);
    } else {
      ApplyRules(word, out);
    }
  }
  return out;
}

}  // namespace diphone
