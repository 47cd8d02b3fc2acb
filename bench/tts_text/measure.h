// Words through the text half of the rule-based TTS, reduced to what the
// measurements look at: the phonemes and which vowel nucleus is stressed.
#pragma once
#include <string>
#include <vector>

#include "tts/normalize.h"
#include "tts/phonemes.h"
#include "tts/prosody.h"

namespace tts_measure {

struct Phone {
  std::string name;
  bool stressed = false;
};

// The phoneme list of a text as the driver makes it (normalization,
// tokens, letter-to-phoneme).
inline tts::LineList TextLines(const std::string& cp1252Text) {
  return tts::WordsToPhonemes(tts::TagTokens(tts::NormalizeText(cp1252Text)));
}

// The phonemes of a list, without token, pause and empty lines; the marks
// ">" and "¨" become the stressed flag or go.
inline std::vector<Phone> Phones(const tts::LineList& lines) {
  std::vector<Phone> phones;
  for (std::string line : lines) {
    if (line.empty() || line[0] == ';' || line[0] == '_') continue;
    Phone p;
    if (line[0] == '>') p.stressed = true, line.erase(0, 1);
    if (!line.empty() && line[0] == '\xA8') line.erase(0, 1);
    if (line.empty()) continue;
    p.name = line;
    phones.push_back(p);
  }
  return phones;
}

inline bool IsVowelPhoneme(const std::string& name) {
  static const char* const vowels[] = {"a",  "an", "@",  "e",  "ee", "en", "i",
                                       "in", "o",  "oo", "on", "u",  "un"};
  for (const char* v : vowels)
    if (name == v) return true;
  return false;
}

// One character per phoneme: a vowel nucleus is "a" ("A" when stressed),
// anything else ".". The semivowels w and y are nuclei when no vowel stands
// beside them (gato: g a t w); a mark on a non-nucleus passes to the next
// nucleus.
inline std::string StressString(const std::vector<Phone>& phones) {
  std::string out;
  bool pending = false;
  for (std::size_t i = 0; i < phones.size(); ++i) {
    const std::string& n = phones[i].name;
    bool nucleus = IsVowelPhoneme(n);
    if (n == "w" || n == "y") {
      const bool before = i > 0 && IsVowelPhoneme(phones[i - 1].name);
      const bool after = i + 1 < phones.size() && IsVowelPhoneme(phones[i + 1].name);
      nucleus = !before && !after;
    }
    pending |= phones[i].stressed;
    if (!nucleus) {
      out += '.';
      continue;
    }
    out += pending ? 'A' : 'a';
    pending = false;
  }
  return out;
}

}  // namespace tts_measure
