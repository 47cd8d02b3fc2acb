// Numbers in Brazilian Portuguese words, spoken from recorded word files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace speech {

// Room for the samples of SpeakNumberWords' sound after its 44-byte header.
constexpr std::size_t kNumberSoundSamples = 30000;

// n in words ("vinte e um", "mil e cem", "um milhão "); only the last 15
// decimal digits count.
std::string NumberToWords(std::uint64_t n);
// The words of one group of three digit characters ("000" gives "").
std::string GroupToWords(char hundreds, char tens, char units);
// The words of group i (0 trillions … 4 units) of a 15-digit text, with its
// scale word.
std::string GroupWithScale(const std::string& digits, int group);
// Plays the recorded words joined into sounds of at most 30000 samples and
// returns when they have sounded. `feminine` makes a last "um"/"dois"
// "uma"/"duas".
void SpeakNumberWords(const std::string& words, bool feminine);

}  // namespace speech
