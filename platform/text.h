// Windows-1252 text and its conversion at the edges.
#pragma once
#include <string>
#include <string_view>

namespace platform {

std::string Cp1252ToUtf8(std::string_view text);
// Characters outside Windows-1252 become '?'.
std::string Utf8ToCp1252(std::string_view text);

}  // namespace platform

// Portuguese literals in the source are UTF-8; this is the one way they
// become system text.
inline std::string W(std::string_view utf8) {
  return platform::Utf8ToCp1252(utf8);
}
