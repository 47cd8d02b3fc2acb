// Windows-1252 text and its conversion at the edges.
#pragma once
#include <string>
#include <string_view>

namespace platform {

std::string Cp1252ToUtf8(std::string_view text);
// The Unicode character of one byte; the five bytes the code page leaves
// unassigned keep their C1 code points (0x81, 0x8D, 0x8F, 0x90, 0x9D).
char32_t Cp1252CodePoint(unsigned char byte);
// Characters outside Windows-1252 become '?'.
std::string Utf8ToCp1252(std::string_view text);

// text without the leading and trailing characters of `blanks`.
constexpr std::string_view Trim(std::string_view text, std::string_view blanks = " \t\r\n") {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace platform

// Portuguese literals in the source are UTF-8; this is the one way they
// become system text.
inline std::string W(std::string_view utf8) {
  return platform::Utf8ToCp1252(utf8);
}
