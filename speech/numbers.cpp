/*
 * Turns numbers into Brazilian Portuguese words and plays them from recorded word files.
 * NumberToWords splits a number into five groups of three digits, has each one worded with its
 * scale, and joins them. SpeakNumberWords takes such a text, maps each word to a short file name
 * and collects the samples in one buffer, which is played whenever the next word does not fit and
 * once more at the end.
 */
#include "speech/numbers.h"

#include <array>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "speech/recorded.h"

namespace speech {

namespace {

constexpr std::array<const char*, 10> kUnits{"zero",  "um",   "dois", "tres", "quatro",
                                             "cinco", "seis", "sete", "oito", "nove"};
constexpr std::array<const char*, 10> kTeens{"dez",      "onze",    "doze",      "treze",
                                             "quatorze", "quinze",  "dezesseis", "dezessete",
                                             "dezoito",  "dezenove"};
constexpr std::array<const char*, 10> kTens{"",         "",          "vinte",    "trinta",
                                            "quarenta", "cinquenta", "sessenta", "setenta",
                                            "oitenta",  "noventa"};
constexpr std::array<const char*, 10> kHundreds{
    "",           "cento",      "duzentos",   "trezentos",  "quatrocentos",
    "quinhentos", "seiscentos", "setecentos", "oitocentos", "novecentos"};
constexpr int kGroups = 5;
constexpr std::size_t kDigits = 15;
constexpr std::size_t kBaseNameLength = 8;

// Scale words carry their own trailing space, which separates them from the next group. The empty
// last entry marks the units group, which has no scale.
const std::array<std::string, kGroups>& ScaleSingular() {
  static const std::array<std::string, kGroups> scale{W("trilhão "), W("bilhão "), W("milhão "),
                                                      "mil ", ""};
  return scale;
}
const std::array<std::string, kGroups>& ScalePlural() {
  static const std::array<std::string, kGroups> scale{W("trilhões "), W("bilhões "), W("milhões "),
                                                      "mil ", ""};
  return scale;
}

int Digit(char c) {
  return (c >= '0' && c <= '9') ? c - '0' : 0;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string GroupToWords(char h, char t, char u) {
  std::string group{h, t, u};
  if (group == "000") return {};
  // Exactly 100 is "cem"; the table's "cento" is only for 101 to 199, so "121" gives "cento e
  // vinte e um".
  if (group == "100") return "cem";
  std::string words;
  if (Digit(h) != 0) {
    words = kHundreds[Digit(h)];
    if (Digit(t) == 0 && Digit(u) == 0) return words;
    words += " e ";
  }
  // Tens digit 1 takes tens and units together from the teens table: "015" gives "quinze".
  if (Digit(t) == 1) return words + kTeens[Digit(u)];
  if (Digit(t) >= 2) {
    words += kTens[Digit(t)];
    if (Digit(u) == 0) return words;
    words += " e ";
  }
  if (Digit(u) >= 1) words += kUnits[Digit(u)];
  return words;
}

std::string GroupWithScale(const std::string& digits, int group) {
  // Group i needs the digits 3i to 3i+2, so group 4 asks for at least 15 characters.
  if (group < 0 || group >= kGroups || digits.size() < 3 * static_cast<std::size_t>(group) + 3)
    return {};
  std::string three = digits.substr(3 * group, 3);
  std::string words = GroupToWords(three[0], three[1], three[2]);
  if (ScaleSingular()[group].empty() || three == "000") return words;
  return words + " " + (three == "001" ? ScaleSingular()[group] : ScalePlural()[group]);
}

std::string NumberToWords(std::uint64_t n) {
  if (n == 0) return "zero";
  // Fourteen zeros and at least one digit make 15 or more characters, of which the last 15 are
  // kept. 1100 becomes 000 000 000 001 100.
  std::string digits = std::string(kDigits - 1, '0') + std::to_string(n);
  digits = digits.substr(digits.size() - kDigits);
  std::array<std::string, kGroups> words;
  int last = -1;
  for (int i = 0; i < kGroups; ++i) {
    words[i] = GroupWithScale(digits, i);
    if (!words[i].empty()) last = i;
  }
  std::string result;
  bool earlier = false;
  for (int i = 0; i <= last; ++i) {
    // Only the last group that has words gets "e " before it, and only after an earlier one:
    // 1234567 gives "um milhão duzentos e trinta e quatro mil e quinhentos e sessenta e sete".
    if (i == last && !words[i].empty() && earlier) result += "e ";
    if (!words[i].empty()) earlier = true;
    result += words[i];
  }
  // One thousand is plain "mil", so 1100 goes from "um mil e cem" to "mil e cem". The second test
  // keeps the "um" of "um milhão".
  if (result.starts_with("um mil") && !result.starts_with("um milh")) result.erase(0, 3);
  return result;
}

void SpeakNumberWords(const std::string& words, bool feminine) {
  std::vector<std::uint8_t> sound(kWaveHeaderSize + kNumberSoundSamples);
  std::size_t filled = 0;
  // The header is rebuilt for each sound because it holds the sample count. Playback has ended
  // when the call returns, so the buffer can be filled again from the start.
  auto play = [&] {
    MakeWaveHeader(sound.data(), static_cast<std::uint32_t>(filled), 11025, 1, 8);
    PlayWaveImageAndWait(sound.data(), kWaveHeaderSize + filled);
    filled = 0;
  };

  // The space and star are a sentinel: each word is followed by a space, and both searches below
  // find something before the text ends.
  const std::string text = words + " *";
  std::size_t at = 0;
  for (;;) {
    while (text[at] == ' ') ++at;
    if (text[at] == '*') break;
    std::size_t end = text.find(' ', at);
    std::string word = text.substr(at, end - at);
    at = end;
    std::size_t next = text.find_first_not_of(' ', at);
    bool lastWord = text[next] == '*';

    for (char& c : word) {
      // In code page 1252, 227 is ã and 245 is õ; file names use the plain letters, so "milhões"
      // looks for "_milhoes".
      if (static_cast<unsigned char>(c) == 227) c = 'a';
      if (static_cast<unsigned char>(c) == 245) c = 'o';
    }
    // Cut to eight characters, "_dezesseis" and "_dezessete" would both be "_dezesse"; this
    // spelling gives seventeen a name of its own, "_dezeset".
    if (word == "dezessete") word = "dezeset";
    std::string base = ("_" + word).substr(0, kBaseNameLength);
    // Only the final word agrees in gender: "vinte e dois" ends in "_duas", while the "dois" of
    // "dois mil" stays.
    if (feminine && lastWord) {
      if (base == "_um") base = "_uma";
      if (base == "_dois") base = "_duas";
    }
    if (!IsPlainFileName(base)) continue;

    // A missing file, or one shorter than its header, is left out; a word
    // longer than the whole buffer is cut to it.
    std::unique_ptr<std::FILE, FileCloser> file(
        platform::OpenFile(SynthLetterFolder + base + ".wav", "rb"));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) continue;
    long size = std::ftell(file.get());
    if (size < static_cast<long>(kWaveHeaderSize) ||
        std::fseek(file.get(), static_cast<long>(kWaveHeaderSize), SEEK_SET) != 0)
      continue;
    std::size_t n = std::min(static_cast<std::size_t>(size) - kWaveHeaderSize, kNumberSoundSamples);
    // n is at most the whole buffer, so after this flush the word fits.
    if (filled + n > kNumberSoundSamples) play();
    std::span<std::uint8_t> into = std::span(sound).subspan(kWaveHeaderSize + filled, n);
    // After a short read filled stays put, and the next word overwrites the partial samples.
    if (std::fread(into.data(), 1, into.size(), file.get()) == into.size()) filled += n;
  }
  if (filled > 0) play();
}

}  // namespace speech
