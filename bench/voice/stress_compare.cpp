// Compares the stressed vowel of the diphone rules with espeak-ng's stress
// mark, word by word.
//
//   stress_compare PHONEMES ESPEAK [WORDS]
//
// PHONEMES holds `fala --phonemes` output, ESPEAK `espeak-ng -q -x` output,
// one line per word of the same list. Both sides are reduced to the number
// of vowel nuclei before the stressed one: in the phoneme string every vowel
// letter is a nucleus and the stressed one is a capital; in espeak-ng's
// string the primary mark ' stands before the stressed syllable and an I or
// U right after a vowel is the second half of a diphthong. A word with a
// single nucleus and no mark counts as stressed on it. Words espeak-ng marks
// nowhere are left out. With WORDS, the words that disagree are listed.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

struct Stress {
  int index = -1;  // nuclei before the stressed one, -1 if none
  int nuclei = 0;
};

Stress FromPhonemes(const std::string& s) {
  Stress r;
  for (char c : s) {
    bool lower = c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
    bool upper = c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U';
    if (!lower && !upper) continue;
    if (upper && r.index < 0) r.index = r.nuclei;
    ++r.nuclei;
  }
  if (r.index < 0 && r.nuclei == 1) r.index = 0;
  return r;
}

Stress FromEspeak(const std::string& s) {
  Stress r;
  bool afterVowel = false;
  const std::string vowels = "a&eEiIoOuUy";
  for (char c : s) {
    if (c == '\'') {
      if (r.index < 0) r.index = r.nuclei;
      afterVowel = false;
    } else if (c == '~' || c == ';' || c == '#' || c == '^') {
      // modifiers of the phoneme before
    } else if (vowels.find(c) != std::string::npos) {
      if (!((c == 'I' || c == 'U') && afterVowel)) ++r.nuclei;
      afterVowel = true;
    } else {
      afterVowel = false;
    }
  }
  if (r.index < 0 && r.nuclei == 1) r.index = 0;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: stress_compare PHONEMES ESPEAK [WORDS]\n");
    return 2;
  }
  std::ifstream phonemes(argv[1]), espeak(argv[2]);
  std::ifstream words;
  if (argc > 3) words.open(argv[3]);
  if (!phonemes || !espeak) {
    std::fprintf(stderr, "stress_compare: cannot read the inputs\n");
    return 1;
  }
  long total = 0, agree = 0, unmarked = 0, lines = 0;
  std::string p, e, w;
  while (std::getline(phonemes, p) && std::getline(espeak, e)) {
    if (words.is_open()) std::getline(words, w);
    ++lines;
    Stress mine = FromPhonemes(p), theirs = FromEspeak(e);
    if (theirs.index < 0) {
      ++unmarked;
      continue;
    }
    ++total;
    if (mine.index == theirs.index) {
      ++agree;
    } else if (words.is_open()) {
      std::printf("differs: %s  %s  %s\n", w.c_str(), p.c_str(), e.c_str());
    }
  }
  std::printf("words: %ld, compared: %ld, without an espeak-ng stress mark: %ld\n", lines, total,
              unmarked);
  std::printf("stressed vowel agrees with espeak-ng: %ld (%.2f %%)\n", agree,
              total ? 100.0 * agree / total : 0.0);
  return 0;
}
