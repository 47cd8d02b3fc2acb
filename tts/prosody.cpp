/*
 * Gives speech its melody and timing in two passes around the phoneme stage. TagTokens cuts
 * normalized text into classed tokens and puts a three-character intonation pattern before each;
 * PhonemesToMbrola later reads those patterns back from the phoneme list and writes durations,
 * pitch targets and fillers. LoadProsody fills the tables both passes read and LoadDiphones the
 * sorted list that HasDiphone searches, so both loads come first. Tables, settings, diphones and
 * currentPhoneme are plain module state without a lock, so a load must not overlap a walk.
 */
#include "tts/prosody.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "diphone/datafile.h"
#include "platform/misc.h"
#include "platform/text.h"
#include "tts/normalize.h"

namespace tts {

Table<DurationEntry, 100> DurationTable;
Table<TChave, 1000> KeyTable;
Table<TProsodia, 300> PatternTable;
int BasePitch = 230;
std::array<int, 10> PitchPercent{};
int Declination = 0;
std::vector<std::string> DiphoneList;

namespace {

constexpr int kDefaultPitch = 230;
constexpr int kDefaultDuration = 100;
// Both factors are percents of a phoneme's duration: 100 ms becomes 145 ms under stress.
constexpr int kStressedFactor = 145;
constexpr int kPlainFactor = 100;
constexpr char kStressMark = '>';
constexpr char kJoinMark = '\xA8';  // ¨
constexpr std::size_t kMaxPhonemeName = 255;
constexpr int kMostDeclination = 30;  // percent: a long sentence levels off
// A voiced z before a consonant it has no diphone into is carried over on a
// y that short: the z stays voiced all through and no vowel is heard.
constexpr int kVoicedBridge = 5;

// Cleared by an empty line and by a line that holds only marks, which switches off the diphone
// check for that line.
std::string currentPhoneme;  // carried over from one walk to the next

// Lines of a data file without their line ends; false when it cannot be
// read whole (missing, not a regular file, too large).
bool ReadLines(const std::string& fileName, std::vector<std::string>& lines) {
  std::string bytes;
  if (!diphone::ReadDataFile(fileName, bytes)) return false;
  lines.clear();
  std::size_t start = 0;
  // A last line without a line end is kept, and a line end at the very end of the file adds no
  // empty line.
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::size_t cut = end;
    if (cut > start && bytes[cut - 1] == '\r') --cut;
    lines.push_back(bytes.substr(start, cut - start));
    start = end + 1;
  }
  return true;
}

// Cuts everything up to code 32 at both ends. Without the unsigned casts, accented letters would
// be negative where char is signed and would be cut too.
std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Upper case of Windows-1252 letters.
char UpperChar(char ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
  // Small letters sit 32 above their capitals; 0xF7 is the division sign and has no capital.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char>(c - 32);
  if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<char>(c - 16);  // š œ ž
  if (c == 0xFF) return '\x9F';                                               // ÿ
  return ch;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperChar(c);
  return out;
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Folds A to Z only; other bytes compare by their unsigned code. DiphoneList is sorted and
// searched with this same order, and a change to only one of the two would make the binary search
// miss entries.
bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(LowerAscii(x)) < static_cast<unsigned char>(LowerAscii(y));
  });
}

// True only when the trimmed text is one whole number that fits an int. On "12x" from_chars has
// already stored 12 when this answers false, so callers set their default again after a failure.
bool ParseInt(const std::string& text, int& value) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  const char* first = t.data();
  if (*first == '+') ++first;
  const char* last = t.data() + t.size();
  auto [ptr, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && ptr == last;
}

void Message(const std::string& text) {
  platform::MessageBox(W("Prosódia"), text);
}

// The lines of one section: from after its header to the next "[" line.
// False when the header is missing.
bool SectionLines(const std::vector<std::string>& lines, const std::string& header,
                  std::vector<std::string>& body) {
  // Each call searches from the top, which lets the sections stand in any order. The trimmed
  // header has to match exactly, capitals and accents included.
  body.clear();
  std::size_t i = 0;
  while (i < lines.size() && Trim(lines[i]) != header) ++i;
  if (i == lines.size()) return false;
  for (++i; i < lines.size(); ++i) {
    const std::string t = Trim(lines[i]);
    if (!t.empty() && t[0] == '[') break;
    if (t.empty() || t[0] == ';' || t[0] == '*') continue;
    body.push_back(t);
  }
  return true;
}

// A line without "=" ends the load, while a bad number costs only that entry its value: it is
// stored with 100 ms.
bool LoadDurations(const std::vector<std::string>& body) {
  const std::string wrong = W("Configuração da prosódia: fonema errado: ");
  for (const std::string& line : body) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      Message(wrong + line);
      return false;
    }
    DurationEntry e;
    e.phoneme = Trim(line.substr(0, eq)).substr(0, 2);
    if (!ParseInt(line.substr(eq + 1), e.duration)) {
      Message(wrong + line);
      e.duration = kDefaultDuration;
    }
    DurationTable.Add(e);
  }
  return true;
}

bool LoadKeys(const std::vector<std::string>& body) {
  for (const std::string& line : body) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      Message(W("Configuração da prosódia: chave errada: ") + line);
      return false;
    }
    KeyTable.Add({Upper(Trim(line.substr(0, eq))), Upper(Trim(line.substr(eq + 1))).substr(0, 2)});
  }
  // Stable, so that of two entries for one word the earlier line stays first; that is the one
  // lower_bound finds in ClassOf.
  std::stable_sort(KeyTable.begin(), KeyTable.end(),
                   [](const TChave& a, const TChave& b) { return a.word < b.word; });
  return true;
}

bool LoadPatterns(const std::vector<std::string>& body) {
  const std::string wrongKey = W("Configuração da prosódia: chave errada: ");
  const std::string declinationKey = W("DECLINAÇÃO=");
  for (const std::string& raw : body) {
    const std::string line = Upper(raw);
    // The three settings are tested before the general form, since they contain "=" too and would
    // otherwise be stored as patterns.
    if (line.rfind("HERTZ=", 0) == 0) {
      if (!ParseInt(line.substr(6), BasePitch)) {
        Message(wrongKey + raw);
        BasePitch = kDefaultPitch;
      }
      continue;
    }
    if (line.rfind(declinationKey, 0) == 0) {
      if (!ParseInt(line.substr(declinationKey.size()), Declination) || Declination < 0) {
        Message(wrongKey + raw);
        Declination = 0;
      }
      continue;
    }
    if (line.rfind("TABHERTZ=", 0) == 0) {
      const std::string rest = line.substr(9);
      std::size_t start = 0;
      bool ok = true;
      // Slot k is the percent for pattern digit k. After the last value, start lies one past the
      // end of rest, so "90,100" fills slots 0 and 1, sets the other eight to 0 and shows one
      // message. A comma at the end counts as one more, empty value.
      for (std::size_t k = 0; k < PitchPercent.size(); ++k) {
        PitchPercent[k] = 0;
        if (start > rest.size()) {
          ok = false;
          continue;
        }
        std::size_t comma = rest.find(',', start);
        if (comma == std::string::npos) comma = rest.size();
        if (!ParseInt(rest.substr(start, comma - start), PitchPercent[k])) {
          PitchPercent[k] = 0;
          ok = false;
        }
        start = comma + 1;
      }
      if (start <= rest.size()) ok = false;  // more than ten values
      if (!ok) Message(wrongKey + raw);
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      Message(wrongKey + raw);
      return false;
    }
    // What remains is previous|own|next=pattern. Parts not given stay empty and match any class:
    // "AA|BB=57" sets previous to AA and own to BB and leaves next open.
    TProsodia p;
    p.pattern = Trim(line.substr(eq + 1));
    const std::string classes = Trim(line.substr(0, eq));
    std::string* fields[] = {&p.previous, &p.own, &p.next};
    std::size_t start = 0;
    for (std::string* field : fields) {
      if (start > classes.size()) break;
      std::size_t bar = classes.find('|', start);
      if (bar == std::string::npos) bar = classes.size();
      *field = classes.substr(start, bar - start).substr(0, 3);
      start = bar + 1;
    }
    PatternTable.Add(p);
  }
  return true;
}

struct Token {
  std::string klass, text;
};

// Relies on the order LoadKeys left in KeyTable. A word that is not listed gets the class XX.
std::string ClassOf(const std::string& word) {
  const std::string key = Upper(word);
  auto it = std::lower_bound(KeyTable.begin(), KeyTable.end(), key,
                             [](const TChave& e, const std::string& k) { return e.word < k; });
  if (it != KeyTable.end() && it->word == key) return it->klass;
  return "XX";
}

std::vector<Token> Tokenize(const std::string& text) {
  std::vector<Token> tokens{{"--", ""}};
  // Adds the sentence boundary after closing punctuation for every branch below. If "Oi" is no key
  // word, "Oi." gives the classes --, XX, .. and --.
  auto add = [&](Token t) {
    const char first = t.text.empty() ? '\0' : t.text[0];
    tokens.push_back(std::move(t));
    if (first == '!' || first == '.' || first == '?') tokens.push_back({"--", ""});
  };
  std::size_t i = 0;
  while (true) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Two or more dots make one token of class .- with a single dot as its text, so an ellipsis
    // opens one new sentence and not several.
    if (c == '.' && i + 1 < text.size() && text[i + 1] == '.') {
      while (i < text.size() && text[i] == '.') ++i;
      add({".-", "."});
    } else if (!IsWordLetter(c)) {
      // Other characters form their own class by doubling: a comma has the class ",,".
      add({std::string(2, text[i]), std::string(1, text[i])});
      ++i;
    } else {
      const std::size_t start = i;
      while (i < text.size() && IsWordLetter(static_cast<unsigned char>(text[i]))) ++i;
      const std::string word = text.substr(start, i - start);
      add({ClassOf(word), word});
    }
  }
  return tokens;
}

bool FieldMatches(const std::string& field, const std::string& klass) {
  return field.empty() || field == klass;
}

// Three characters; short patterns are filled with the neutral digit.
std::string ChoosePattern(const std::string& previous, const std::string& own,
                          const std::string& next) {
  // The first fitting line wins, so narrow lines have to stand before general ones in the file.
  for (const TProsodia& p : PatternTable) {
    if (FieldMatches(p.previous, previous) && FieldMatches(p.own, own) &&
        FieldMatches(p.next, next)) {
      std::string pattern = p.pattern.substr(0, 3);
      // "57" becomes "575". The callers index all three characters without a length check.
      pattern.resize(3, '5');
      return pattern;
    }
  }
  return "555";
}

int DurationOf(const std::string& phoneme) {
  for (const DurationEntry& e : DurationTable) {
    if (e.phoneme == phoneme) return e.duration;
  }
  return kDefaultDuration;
}

// What an MBROLA line can sensibly ask for: a phoneme or pause of at most a
// minute, a pitch target from 50 Hz (the lowest of a voice; a pitch factor
// of 0 or below would ask for 0 Hz) to 2000 Hz. Values from the data files
// beyond these are held to them before any arithmetic overflows.
constexpr int kLongestDuration = 60000;
constexpr int kLowestPitch = 50;
constexpr int kHighestPitch = 2000;

// The limit is tested on the double, because converting a value outside the int range is
// undefined. The negated test sends NaN to 0 as well; fractions are cut off.
int HeldTo(double value, int highest) {
  if (!(value > 0)) return 0;
  return value >= highest ? highest : static_cast<int>(value);
}

// 0 stands for no pitch target, which is also what a character that is no digit gets.
int PercentFor(char digit) {
  if (digit < '0' || digit > '9') return 0;
  return PitchPercent[digit - '0'];
}

}  // namespace

bool LoadProsody(const std::string& fileName) {
  // Reset before reading, so a failed load leaves defaults plus whatever was read before the
  // failure, never values of an earlier file. The diphone list is not touched.
  DurationTable.Clear();
  KeyTable.Clear();
  PatternTable.Clear();
  BasePitch = kDefaultPitch;
  PitchPercent.fill(0);
  Declination = 0;

  std::vector<std::string> lines;
  if (!ReadLines(fileName, lines)) {
    Message(W("Configuração da prosódia não foi achada"));
    return false;
  }
  std::vector<std::string> body;
  if (!SectionLines(lines, W("[DURAÇÃO]"), body)) {
    Message(W("Duração dos difones errada ou ausente"));
    return false;
  }
  if (!LoadDurations(body)) return false;
  if (!SectionLines(lines, W("[CHAVES]"), body)) {
    Message(W("Prosódia: palavras chaves ausentes"));
    return false;
  }
  if (!LoadKeys(body)) return false;
  if (!SectionLines(lines, W("[PROSÓDIA]"), body)) {
    Message(W("Prosódia: especificações ausentes"));
    return false;
  }
  return LoadPatterns(body);
}

bool LoadDiphones(const std::string& fileName) {
  std::vector<std::string> lines;
  if (!ReadLines(fileName, lines)) return false;
  auto nameChar = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '@' || c == '_' || c == '2';
  };
  DiphoneList.clear();
  for (const std::string& raw : lines) {
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '!' || line[0] == '*' || line[0] == ';') continue;
    std::size_t i = 0;
    while (i < line.size() && nameChar(line[i])) ++i;
    const std::string first = line.substr(0, i);
    // In "a - r2" this skips the first blank and the loop below skips the rest, giving "a-r2".
    // When a line ends after its first name, i passes the end, hence the min before substr; the
    // entry is then "a-".
    ++i;  // the separator, whatever it is
    while (i < line.size() && !nameChar(line[i])) ++i;
    const std::size_t start = std::min(i, line.size());
    while (i < line.size() && nameChar(line[i])) ++i;
    DiphoneList.push_back(first + "-" + line.substr(start, i - start));
  }
  std::stable_sort(DiphoneList.begin(), DiphoneList.end(), LessNoCase);
  return true;
}

void ReleaseDiphones() {
  DiphoneList.clear();
  // clear alone keeps the memory; this asks for its return. Until the next load HasDiphone finds
  // nothing.
  DiphoneList.shrink_to_fit();
}

bool HasDiphone(const std::string& diphone) {
  return std::binary_search(DiphoneList.begin(), DiphoneList.end(), diphone, LessNoCase);
}

LineList TagTokens(const std::string& normalizedText) {
  const std::vector<Token> tokens = Tokenize(normalizedText);
  LineList out;
  out.reserve(tokens.size());
  std::string previousPattern;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // The first token has an empty class before it and the last an empty one after it; only open
    // fields match those.
    const std::string& previous = i > 0 ? tokens[i - 1].klass : std::string();
    const std::string& next = i + 1 < tokens.size() ? tokens[i + 1].klass : std::string();
    std::string pattern = ChoosePattern(previous, tokens[i].klass, next);
    // A leading "?" goes on from the last digit of the token before: after "573", "?55" becomes
    // "355". previousPattern holds the pattern with its "?" already replaced.
    if (pattern[0] == '?') pattern[0] = i == 0 ? '5' : previousPattern[2];
    out.push_back(pattern + "|" + tokens[i].text);
    previousPattern = pattern;
  }
  return out;
}

// Walks the list once: a token line sets pattern and word length, the phoneme lines after it take
// duration and pitch from them, and an empty line ends the word. With an empty DiphoneList each
// phoneme would get a 50 ms pause before it.
LineList PhonemesToMbrola(const LineList& phonemeList, double pitchFactor, double durationFactor) {
  LineList out;
  out.reserve(phonemeList.size() + phonemeList.size() / 8);
  std::string pattern = "555";
  int stressFactor = kPlainFactor;
  // 0: word begun, 1: first phoneme written, 2: stress mark read, 3: stressed phoneme written.
  // Only a token line sets it back to 0, so a word has at most three pitch targets.
  int stressState = 0;
  std::size_t wordLength = 0;
  // Starts from silence in each walk but is kept between words, so the join from one word to the
  // next is checked as well.
  std::string previous = "_";
  double sentenceMs = 0;  // spoken since the last sentence boundary, for the declination

  for (std::size_t i = 0; i < phonemeList.size(); ++i) {
    const bool last = i + 1 == phonemeList.size() || phonemeList[i + 1].empty();
    std::string line = phonemeList[i];
    if (line.empty()) {
      stressFactor = kPlainFactor;
      currentPhoneme.clear();
    } else if (line[0] == ';' && line.size() >= 5 && line[4] == '|') {
      // ";573|casa" gives the pattern 573 and leaves ";casa", a comment to MBROLA. wordLength
      // still counts the semicolon, which is taken off where the letters are counted.
      pattern = line.substr(1, 3);
      line.erase(1, 4);
      wordLength = line.size();
      stressState = 0;
      if (line.size() == 1) sentenceMs = 0;  // a sentence boundary
    } else {
      if (line[0] == kStressMark) {
        // Stays in force for the phonemes that follow until a join mark or an empty line ends it.
        stressFactor = kStressedFactor;
        stressState = 2;
        line.erase(0, 1);
        if (!line.empty() && line[0] == kJoinMark) line.erase(0, 1);
      } else if (line[0] == kJoinMark) {
        line.erase(0, 1);
        stressFactor = kPlainFactor;
      }
      if (line.empty()) {
        currentPhoneme.clear();
      } else {
        std::string name;
        int d;
        // A bare "_" lasts 100 ms, "_ 250" the given time, and a mark such as "__" what
        // DurationTable holds for it. All are written as "_".
        if (line[0] == '_') {
          name = "_";
          if (line.size() == 1) {
            d = kDefaultDuration;
          } else if (line[1] == ' ') {
            if (!ParseInt(line.substr(2), d)) d = kDefaultDuration;
          } else {
            d = DurationOf(line);
          }
        } else {
          name = line;
          d = std::clamp(DurationOf(line), 0, kLongestDuration);
          const std::size_t letters = wordLength > 0 ? wordLength - 1 : 0;
          // Long words go faster up to their stress: 9 to 12 letters at 90 percent, 13 or more at
          // 80. In a ten-letter word a phoneme of 100 ms lasts 90 ms. A word without a stress mark
          // is shortened throughout.
          if (stressState < 2) {
            if (letters >= 13) {
              d = d * 80 / 100;
            } else if (letters >= 9) {
              d = d * 90 / 100;
            }
          }
        }
        currentPhoneme = name.substr(0, kMaxPhonemeName);
        // Needed for pauses, whose number comes straight from the line and can be negative or
        // huge.
        d = std::clamp(d, 0, kLongestDuration);
        const int duration = HeldTo(static_cast<double>(d) * stressFactor * durationFactor / 100.0,
                                    kLongestDuration);
        int position = 0, percent = 0;
        // The first phoneme takes the first pattern character at its middle, the stressed one the
        // second at 80 percent of its length, and the last one after the stress the third. A
        // stress on the first phoneme passes over the first character, a stress on the last
        // phoneme the third.
        if (stressState == 0) {
          percent = PercentFor(pattern[0]);
          position = 50;
          stressState = 1;
        } else if (stressState == 2) {
          percent = PercentFor(pattern[1]);
          position = 80;
          stressState = 3;
        } else if (stressState == 3 && last) {
          percent = PercentFor(pattern[2]);
          position = 50;
        }
        line = name + " " + std::to_string(duration);
        if (percent != 0) {
          // With Declination 2 the fall after 5000 ms is 10 percent: a PitchPercent value of 110
          // on 230 Hz with factor 1 gives 253 Hz, less the fall 227 Hz.
          const double fall = std::min<double>(Declination * sentenceMs / 1000.0, kMostDeclination);
          const int hz =
              std::max(kLowestPitch, HeldTo(static_cast<double>(percent) * pitchFactor * BasePitch /
                                                100.0 * (100.0 - fall) / 100.0,
                                            kHighestPitch));
          line += " " + std::to_string(position) + " " + std::to_string(hz);
        }
        // Added after the pitch is worked out, so a sentence begins without a fall. Pauses from
        // the list count; the fillers pushed below do not.
        sentenceMs += duration;
      }
    }
    if (!currentPhoneme.empty()) {
      // A semivowel the voice cannot join to the phoneme before it is
      // spoken as its full vowel (a nasal vowel and w: "vem o").
      const char* full = currentPhoneme == "w" ? "u" : currentPhoneme == "y" ? "i" : nullptr;
      // Swapped only when the full vowel does join. currentPhoneme changes along with the line, so
      // the next join is checked from the vowel that is really written.
      if (full && !HasDiphone(previous + "-" + currentPhoneme) &&
          HasDiphone(previous + "-" + full)) {
        line.replace(0, 1, full);
        currentPhoneme = full;
      }
      // With no diphone between the two, a filler goes first: a pause after r2 if r2-_ exists,
      // else a short y if the phoneme before joins to it, else a pause.
      if (!HasDiphone(previous + "-" + currentPhoneme)) {
        if (previous == "r2" && HasDiphone("r2-_")) {
          out.push_back("_ 50");
        } else if (HasDiphone(previous + "-y")) {
          out.push_back(previous == "z" ? "y " + std::to_string(kVoicedBridge) : "y 50");
        } else {
          out.push_back("_ 50");
        }
      }
      // The phoneme itself is remembered, not the filler before it.
      if (!line.empty()) previous = currentPhoneme;
    }
    out.push_back(std::move(line));
  }
  return out;
}

// Refers to the module's own variable, so the text changes with the next walk; a caller that needs
// it longer has to copy it.
const std::string& CurrentPhoneme() {
  return currentPhoneme;
}

namespace testing {

// Unlike LoadProsody, this also drops the diphones and the phoneme carried over.
void ResetProsody() {
  DurationTable.Clear();
  KeyTable.Clear();
  PatternTable.Clear();
  BasePitch = kDefaultPitch;
  PitchPercent.fill(0);
  Declination = 0;
  ReleaseDiphones();
  currentPhoneme.clear();
}

}  // namespace testing

}  // namespace tts
