#include "tts/phonemes.h"

#include <algorithm>
#include <array>
#include <climits>
#include <fstream>

#include "platform/files.h"
#include "platform/text.h"
#include "tts/normalize.h"
#include "tts/testing.h"

namespace tts {

namespace {

// Each head owns its chain through the next pointers; the tail is a plain pointer to the last
// rule, so appending keeps file order without a walk. A head and its tail are both null or both
// set.
struct RuleIndex {
  std::array<std::unique_ptr<PhonemeRule>, 256> heads;
  std::array<PhonemeRule*, 256> tails{};
};

RuleIndex& Index() {
  static RuleIndex index;
  return index;
}

struct WordExceptionTable {
  std::vector<WordException> entries;  // at most kMaxWordExceptions
};

WordExceptionTable& Exceptions() {
  static WordExceptionTable table;
  return table;
}

bool InSet(unsigned char c, std::string_view cp1252Members) {
  return c != 0 && cp1252Members.find(static_cast<char>(c)) != std::string_view::npos;
}

const std::string& ContextVowels() {
  static const std::string s = W("AEIOUaeiouÀÁÂÃÉÊÌÍÓÔÕÙÚÜàáâãéêìíóôõùúü");
  return s;
}
const std::string& ContextConsonants() {
  static const std::string s = "BCDFGHJKLMNPQRSTVWXYZbcdfghjklmnpqrstvwxyz" + W("ÇÑçñ");
  return s;
}
const std::string& AOVowels() {
  static const std::string s = W("AOaoÁÂÓÔáâóô");
  return s;
}
const std::string& EIVowels() {
  static const std::string s = W("EIeiÉÍéí");
  return s;
}
const std::string& TonicVowels() {
  static const std::string s = W("aeiouwyü");
  return s;
}
const std::string& AccentVowels() {
  static const std::string s = W("àáâãéêíóôõú");
  return s;
}

// One character as platform::UpperCaseLatin1 upper-cases it.
unsigned char Upper(unsigned char c) {
  return (c >= 'a' && c <= 'z') || c >= 224 ? static_cast<unsigned char>(c - 32) : c;
}

unsigned char Lower(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 192 && c <= 222 && c != 215)) return c + 32;
  return c;
}

// The line of a rule file up to the end of the line, without CR.
bool ReadLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// The text of line from `from` up to `delimiter` (or the end); from moves
// past the delimiter, or to npos when there is none.
std::string Part(const std::string& line, std::size_t& from, char delimiter) {
  // After a missing delimiter the later parts all come back empty. A line without "(" thus becomes
  // left context with an empty target, and the loader drops it.
  if (from == std::string::npos || from > line.size()) {
    from = std::string::npos;
    return "";
  }
  const std::size_t at = line.find(delimiter, from);
  std::string part = line.substr(from, at == std::string::npos ? std::string::npos : at - from);
  from = at == std::string::npos ? std::string::npos : at + 1;
  return part;
}

bool LoadRuleFile(const std::string& fileName) {
  if (!platform::FileExists(fileName)) return false;  // a folder would open and read as empty
  std::ifstream in(platform::MapPath(fileName), std::ios::binary);
  if (!in) return false;
  // Rules are appended to those already loaded; ReleaseRules is what empties the chains.
  RuleIndex& index = Index();
  std::string line;
  while (ReadLine(in, line)) {
    if (line.empty() || line[0] == ';') continue;
    auto rule = std::make_unique<PhonemeRule>();
    std::size_t from = 0;
    // "A(B)C=d&e|x" gives left "A", target "B", right "C" and phonemes "d&e". Each part is
    // shortened after the split, so an overlong one does not shift those behind it.
    rule->left = Part(line, from, '(').substr(0, kRulePartLength);
    rule->target = Part(line, from, ')').substr(0, kRulePartLength);
    rule->right = Part(line, from, '=').substr(0, kRulePartLength);
    rule->phonemes = Part(line, from, '|').substr(0, kRulePhonemesLength);
    // An empty target has no letter to be filed under, and ApplyRules, which advances by the
    // target's length, would never get past it.
    if (rule->target.empty()) continue;
    const unsigned char first = static_cast<unsigned char>(rule->target[0]);
    if (first < 32) continue;
    PhonemeRule* raw = rule.get();
    if (index.tails[first])
      index.tails[first]->next = std::move(rule);
    else
      index.heads[first] = std::move(rule);
    index.tails[first] = raw;
  }
  return true;
}

bool LoadExceptionFile(const std::string& fileName) {
  if (!platform::FileExists(fileName)) return false;  // a folder would open and read as empty
  std::ifstream in(platform::MapPath(fileName), std::ios::binary);
  if (!in) return false;
  std::vector<WordException>& entries = Exceptions().entries;
  std::string line;
  while (entries.size() < kMaxWordExceptions && ReadLine(in, line)) {
    line = platform::UpperCaseLatin1(line.substr(0, kExceptionLineLength));
    if (line.empty()) continue;
    WordException entry;
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) {
      // A line without "=" keeps an empty key: no word is ever empty here.
      entry.key = line.substr(0, equals);
      const std::size_t bar = line.find('|', equals + 1);
      entry.replacement =
          line.substr(equals + 1, bar == std::string::npos ? std::string::npos : bar - equals - 1);
    }
    entries.push_back(std::move(entry));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const WordException& a, const WordException& b) { return a.key < b.key; });
  return true;
}

// w[q] for 1 <= q <= n, else 0.
unsigned char LetterAt(std::string_view w, long q) {
  return q >= 1 && q <= static_cast<long>(w.size()) ? static_cast<unsigned char>(w[q - 1]) : 0;
}

// Reads the pattern from its last symbol while cursor moves towards the word start. For a target
// at 2 the cursor begins at 1, so "%A" compares the first letter with A, moves to 0 and then
// accepts "%".
bool LeftMatches(const std::string& pattern, std::string_view w, long cursor) {
  for (auto it = pattern.rbegin(); it != pattern.rend(); ++it) {
    const char sym = *it;
    const bool before = cursor <= 0;
    const unsigned char c = LetterAt(w, cursor);
    switch (sym) {
      case '#':
        if (before || !InSet(c, ContextVowels())) return false;
        --cursor;
        break;
      case '%':
        if (!before) return false;
        break;
      case ']':
        if (before || !InSet(c, AOVowels())) return false;
        --cursor;
        break;
      case '_':
        if (before) break;
        if (!InSet(c, ContextVowels())) return false;
        --cursor;
        break;
      case '|':
        if (before || !InSet(c, "NRSnrs")) return false;
        --cursor;
        break;
      default:
        // The word's letter is folded but the rule's symbol is not, so a context letter written in
        // lower case never matches.
        if (before || Upper(c) != static_cast<unsigned char>(sym)) return false;
        --cursor;
    }
  }
  return true;
}

bool RightMatches(const std::string& pattern, std::string_view w, long cursor) {
  const long n = static_cast<long>(w.size());
  for (const char sym : pattern) {
    const bool past = cursor > n;
    const unsigned char c = LetterAt(w, cursor);
    switch (sym) {
      case '#':
        if (past || !InSet(c, ContextVowels())) return false;
        ++cursor;
        break;
      case '%':
        if (!past) return false;
        break;
      case '&':
        if (past || !InSet(c, "LMNRZlmnrz")) return false;
        ++cursor;
        break;
      // The cursor stays put, so the next symbol tests this same letter. The word end fails here
      // but satisfies "[".
      case '*':
        if (past || !InSet(c, ContextConsonants()) || InSet(c, "LRlr")) return false;
        break;
      case '+':
        if (past || !InSet(c, EIVowels())) return false;
        ++cursor;
        break;
      case '[':
        if (!past && (!InSet(c, ContextConsonants()) || InSet(c, "Hh"))) return false;
        break;
      // An optional S that cannot fail: "\%" matches at the word end and before a single final S.
      case '\\':
        if (!past && InSet(c, "Ss")) ++cursor;
        break;
      default:
        if (past || Upper(c) != static_cast<unsigned char>(sym)) return false;
        ++cursor;
    }
  }
  return true;
}

std::string PauseLine(char mark) {
  switch (mark) {
    case ',':
    case ':':
    case ';':
    case '.':
    case '(':
    case ')':
    case '!':
    case '?':
      return std::string("_") + mark;
    default:
      return "";
  }
}

std::string_view PhonemeName(std::string_view line) {
  if (!line.empty() && line[0] == '>') line.remove_prefix(1);
  if (!line.empty() && line[0] == '\xA8') line.remove_prefix(1);
  return line;
}

bool StartsWithVowelPhoneme(std::string_view line) {
  if (!line.empty() && (line[0] == '>' || line[0] == '\xA8')) line.remove_prefix(1);
  return !line.empty() && InSet(static_cast<unsigned char>(line[0]), "aeiouwy");
}

// A word-final s takes the voice of the consonant that starts the next word.
bool IsVoicedConsonant(std::string_view line) {
  static constexpr std::string_view kVoiced[] = {"b", "d",  "g", "v",  "z", "j", "m",
                                                 "n", "nh", "l", "lh", "r", "rr"};
  const std::string_view name = PhonemeName(line);
  return std::find(std::begin(kVoiced), std::end(kVoiced), name) != std::end(kVoiced);
}

}  // namespace

// A failed rule file leaves the exceptions empty; a failed exception file leaves the new rules
// loaded.
bool LoadRules(const std::string& ruleFile, const std::string& exceptionFile) {
  Exceptions().entries.clear();
  if (!LoadRuleFile(ruleFile)) return false;
  return LoadExceptionFile(exceptionFile);
}

void ReleaseRules() {
  RuleIndex& index = Index();
  for (std::size_t c = 0; c < index.heads.size(); ++c) {
    // Free the chain link by link, not by recursion.
    std::unique_ptr<PhonemeRule> rule = std::move(index.heads[c]);
    while (rule) rule = std::move(rule->next);
    // The next load would otherwise append through a pointer to a freed rule.
    index.tails[c] = nullptr;
  }
}

const PhonemeRule* RuleChain(unsigned char c) {
  return c < 32 ? nullptr : Index().heads[c].get();
}

std::size_t ExceptionCount() {
  return Exceptions().entries.size();
}

const WordException& Exception(std::size_t i) {
  return Exceptions().entries.at(i - 1);
}

int FindStress(std::string_view word) {
  std::string w(word);
  for (char& c : w) c = static_cast<char>(Lower(static_cast<unsigned char>(c)));
  const int n = static_cast<int>(w.size());
  bool tonic = false;
  for (int i = n; i >= 1; --i) {
    const unsigned char c = static_cast<unsigned char>(w[i - 1]);
    if (InSet(c, AccentVowels())) return i;
    tonic |= InSet(c, TonicVowels());
  }
  if (!tonic) return 0;

  auto is = [](unsigned char c, std::string_view set) { return InSet(c, set); };
  int result = 0, state = 0;
  for (int i = n; i >= 1; --i) {
    const unsigned char c = static_cast<unsigned char>(w[i - 1]);
    bool stop = false;
    switch (state) {
      case 0:
        if (is(c, "aeo"))
          result = i, state = 1;
        else if (c == 'u')
          result = i, state = 10;
        else if (c == 'i')
          result = i, state = 20;
        else if (c == 's')
          state = 0;
        else if (c == 'm')
          state = 40;
        else
          state = 30;
        break;
      case 1:
        if (c == 'u')
          state = 4;
        else if (c == 'i' && i >= 2 && is(static_cast<unsigned char>(w[i - 2]), "aeo"))
          result = i - 1, stop = true;  // a falling diphthong before the end: praia, meio
        else if (InSet(c, TonicVowels()))
          result = i, stop = true;
        else
          state = 2;
        break;
      case 2:
        if (is(c, "aeo"))
          result = i, stop = true;
        else if (is(c, "iu") && w.compare(i, 2, "nh") == 0)
          result = i, stop = true;  // i or u before nh stands alone: rainha, moinho
        else if (is(c, "iu"))
          result = i, state = 3;
        break;
      case 3:
        if (is(c, "aeo"))
          result = i, stop = true;
        else if (c == 'u')
          state = 5;
        else
          stop = true;
        break;
      case 4:
        if (is(c, "gq"))
          result = i + 2, state = 2;
        else
          result = i + 1, stop = true;
        break;
      case 5:
      case 21:
        if (is(c, "gq"))
          result = i + 2;
        else
          result = i + 1;
        stop = true;
        break;
      case 10:
        if (is(c, "aeio")) result = i;
        stop = true;
        break;
      case 20:
        if (is(c, "aeo"))
          result = i, stop = true;  // the diphthong that ends the word: boi, falei
        else if (c == 'u')
          state = 21;
        else
          stop = true;
        break;
      case 30:
        if (InSet(c, TonicVowels())) result = i, stop = true;
        break;
      case 40:
        if (is(c, "iou"))
          result = i, stop = true;
        else if (is(c, "ae"))
          result = i, state = 1;
        else
          state = 0;
        break;
    }
    if (stop) break;
  }
  return result;
}

// With an entry "CASA=KAZA", "CASAS" is not found, S is set aside and the result is "KAZAS". The
// word must be upper case like the keys.
void ApplyException(std::string& word) {
  const std::vector<WordException>& entries = Exceptions().entries;
  std::string suffix;
  std::string w = word;
  while (true) {
    auto it = std::lower_bound(
        entries.begin(), entries.end(), w,
        [](const WordException& e, const std::string& key) { return e.key < key; });
    if (it != entries.end() && it->key == w) {
      word = it->replacement + suffix;
      return;
    }
    if (w.empty() || (w.back() != 'S' && w.back() != 'M')) break;
    suffix.insert(suffix.begin(), w.back());
    w.pop_back();
    // Looking up an empty word would hit entries stored without a key.
    if (w.empty()) break;
  }
  word = w + suffix;
}

bool IsUnstressedWord(std::string_view word) {
  if (word.size() < 3) return true;
  static const std::string words[] = {"POR", "DAS", "DOS", "COM", W("NÃO"), "SIM"};
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

bool RuleMatches(const PhonemeRule& rule, std::string_view word, std::size_t p) {
  for (std::size_t k = 0; k < rule.target.size(); ++k) {
    const unsigned char c = LetterAt(word, static_cast<long>(p + k));
    if (c == 0 || Upper(c) != static_cast<unsigned char>(rule.target[k])) return false;
  }
  return LeftMatches(rule.left, word, static_cast<long>(p) - 1) &&
         RightMatches(rule.right, word, static_cast<long>(p + rule.target.size()));
}

void ApplyRules(std::string_view word, int stress, LineList& lines) {
  const std::size_t n = word.size();
  std::size_t p = 1;
  std::string pending;
  // LONG_MAX means that no mark is due, either because the word has no stress or because the mark
  // has been written.
  long stressLeft = stress >= 1 ? stress : LONG_MAX;
  while (p <= n) {
    const PhonemeRule* rule = RuleChain(static_cast<unsigned char>(word[p - 1]));
    while (rule && !RuleMatches(*rule, word, p)) rule = rule->next.get();
    if (!rule) {
      ++p;
      continue;
    }
    const std::string_view out = std::string_view(rule->phonemes).substr(0, kRulePhonemesUsed);
    for (const char c : out) {
      // The mark precedes the first output of the first rule that starts at or after the stressed
      // letter. A rule without phonemes leaves it to a later one.
      if (static_cast<long>(p) >= stressLeft) {
        pending += '>';
        stressLeft = LONG_MAX;
      }
      if (c == '&') {
        lines.push_back(pending);
        pending.clear();
      } else {
        pending += c;
      }
    }
    // Letters with an empty output are silent and add no line, since an empty line would end the
    // word.
    if (!out.empty()) {
      lines.push_back(pending);
      pending.clear();
    }
    p += rule->target.size();
  }
  lines.push_back(pending);
}

LineList WordsToPhonemes(const LineList& tokenLines) {
  LineList lines;
  for (const std::string& token : tokenLines) {
    lines.push_back(";" + token);
    std::string w = platform::UpperCaseLatin1(token.size() > 4 ? token.substr(4) : "");
    if (w.empty()) {
      lines.push_back("__");
      lines.push_back("");
    } else if (IsPassPunctuation(w[0])) {
      const std::string pause = PauseLine(w[0]);
      if (!pause.empty()) lines.push_back(pause);
    } else {
      ApplyException(w);
      const int stress = IsUnstressedWord(w) ? 0 : FindStress(w);
      ApplyRules(w, stress, lines);
    }
  }
  lines.push_back("__");

  for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
    if (lines[i].empty() || lines[i][0] != ';') continue;
    std::string& last = lines[i - 2];
    if (StartsWithVowelPhoneme(lines[i + 1])) {
      if (last == "r2")
        last = "r";
      else if (last == "s2")
        last = "z";
    } else if (last == "s2" && IsVoicedConsonant(lines[i + 1])) {
      last = "z";
    }
  }
  return lines;
}

}  // namespace tts

namespace tts::testing {

void ResetRules() {
  ReleaseRules();
  Exceptions().entries.clear();
}

}  // namespace tts::testing
