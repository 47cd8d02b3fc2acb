// The text half of the rule-based TTS over a word list, one word a line
// (UTF-8) on standard input:
//
//   tts_words ILVARTTS_DIR [--stress | --missing]
//
// prints for every word its phonemes ("k >a z a"), or with --stress the
// nucleus string that bench/voice/stress_compare reads, or with --missing
// the diphones of the words that portug.dfn lacks, most frequent first (a
// voiced z before a consonant, which the prosody joins through z-y and y-C,
// is counted apart as bridged).
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bench/tts_text/measure.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tts_words ILVARTTS_DIR [--stress | --missing] < WORDS\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  const std::string mode = argc > 2 ? argv[2] : "";
  if (!tts::LoadRules(dir + "portug.nrl", dir + "portug.exc") ||
      !tts::LoadAbbreviations(dir + "portug.abr")) {
    std::fprintf(stderr, "tts_words: cannot read the data files in %s\n", dir.c_str());
    return 1;
  }
  if (mode == "--missing" && !tts::LoadDiphones(dir + "portug.dfn")) {
    std::fprintf(stderr, "tts_words: cannot read %sportug.dfn\n", dir.c_str());
    return 1;
  }
  std::map<std::string, long> missing;
  long bridged = 0;
  std::map<std::string, std::string> example;
  long words = 0;
  std::string word;
  while (std::getline(std::cin, word)) {
    ++words;
    const std::vector<tts_measure::Phone> phones =
        tts_measure::Phones(tts_measure::TextLines(platform::Utf8ToCp1252(word)));
    if (mode == "--stress") {
      std::cout << tts_measure::StressString(phones) << '\n';
    } else if (mode == "--missing") {
      std::string previous = "_";
      for (std::size_t i = 0; i <= phones.size(); ++i) {
        const std::string current = i < phones.size() ? phones[i].name : "_";
        const std::string diphone = previous + "-" + current;
        if (!tts::HasDiphone(diphone)) {
          if (previous == "z" && tts::HasDiphone("z-y") && tts::HasDiphone("y-" + current)) {
            ++bridged;
            previous = current;
            continue;
          }
          ++missing[diphone];
          example.emplace(diphone, word);
        }
        previous = current;
      }
    } else {
      std::string line;
      for (const tts_measure::Phone& p : phones) line += (p.stressed ? ">" : "") + p.name + " ";
      std::cout << word << '\t' << line << '\n';
    }
  }
  if (mode == "--missing") {
    std::vector<std::pair<long, std::string>> sorted;
    long total = 0;
    for (const auto& [d, n] : missing) sorted.push_back({n, d}), total += n;
    std::sort(sorted.rbegin(), sorted.rend());
    std::printf("words: %ld, missing diphones: %ld (%.2f per thousand words), kinds: %zu\n", words,
                total, words ? 1000.0 * total / words : 0.0, sorted.size());
    std::printf(
        "voiced z before a consonant, joined by the short y: %ld (%.2f per thousand words)\n",
        bridged, words ? 1000.0 * bridged / words : 0.0);
    for (const auto& [n, d] : sorted)
      std::printf("%8ld  %-8s %s\n", n, d.c_str(), example[d].c_str());
  }
  return 0;
}
