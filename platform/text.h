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

// Appends the UTF-8 form of c; a value that is no Unicode character (past
// U+10FFFF, or a surrogate) appends nothing and gives false.
inline bool AppendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return true;
}

// Windows-1252 text with a..z and the accented small letters (0xE0..0xFF)
// in capitals, as the system has always compared names and words.
std::string UpperCaseLatin1(std::string_view text);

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
