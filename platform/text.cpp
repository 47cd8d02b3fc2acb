// Windows-1252 <-> UTF-8.
#include "platform/text.h"

#include <cstdint>

namespace platform {
namespace {

// 0x80..0x9F of Windows-1252; the five unassigned bytes keep their C1 code
// points so that they survive a round trip.
constexpr char32_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Code points below 0x80 and from 0xA0 to 0xFF equal their byte; the rest are searched in kHigh,
// where the index gives the byte: 0x20AC at index 0 becomes 0x80.
char ToCp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == c) return static_cast<char>(0x80 + i);
  return '?';
}

}  // namespace

char32_t Cp1252CodePoint(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      out += ch;
    else if (b < 0xA0)
      AppendUtf8(out, kHigh[b - 0x80]);
    else
      AppendUtf8(out, b);
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // Continuation bytes 0x80..0xBF cannot lead, and 0xC0 and 0xC1 would only begin overlong
    // forms, so they count as invalid.
    int extra = b >= 0xF8 ? -1 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : -1;
    // A sequence cut off by the end of the text also fails here, before text[i + k] could read
    // past it.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
      out += '?';
      ++i;
      continue;
    }
    // The shift keeps the lead byte's payload bits. E2 82 AC starts as 2, grows to 0x82, then
    // 0x20AC, and comes out as byte 0x80.
    char32_t c = b & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      auto n = static_cast<unsigned char>(text[i + k]);
      if ((n & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (n & 0x3F);
    }
    if (!ok) {
      out += '?';
      // Only the lead byte is skipped, so the byte that broke the sequence is read afresh: C3 41
      // gives "?A".
      ++i;
      continue;
    }
    out += ToCp1252(c);
    i += extra + 1;
  }
  return out;
}

std::string UpperCaseLatin1(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Where char is signed, accented letters would be negative and fail the comparison with 224.
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z')
      c = static_cast<char>(u - 32);
    else if (u >= 224)
      c = static_cast<char>(u - 32);
  }
  return out;
}

}  // namespace platform
