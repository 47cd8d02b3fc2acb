// Numbers spoken from recorded words.
#pragma once
#include <string>

namespace speech {

std::string NumberToWords(const std::string& digits);
std::string GroupToWords(int group);
std::string GroupWithScale(int group, int scaleIndex);
void SpeakNumberWords(const std::string& words, bool feminine);

}  // namespace speech
