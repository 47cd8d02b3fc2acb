// The SSML that screen readers send, reduced to what the module's voices
// speak: runs of text, index marks, breaks, and prosody and spelling over
// spans. Tags it does not know (<audio>, <voice>, ...) are dropped with
// their attributes; their text is kept.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace sdtirvan {

// Changes of a span from the message's settings, in the module's units
// (-100..100 like SET's rate, pitch and volume).
struct Prosody {
  int rate = 0;
  int pitch = 0;
  int volume = 0;
  bool operator==(const Prosody&) const = default;
};

struct Piece {
  enum class Kind { Text, Mark, Break };
  Kind kind = Kind::Text;
  std::string text;    // Text: the words, blanks single; Mark: its name
  int breakMs = 0;     // Break: the silence
  Prosody prosody;     // Text: the span's changes
  bool spell = false;  // Text: <say-as interpret-as="characters">
  bool operator==(const Piece&) const = default;
};

// The longest silence one <break> asks for.
constexpr int kMaxBreakMs = 10000;

// The pieces of an SSML message, in order; neighbouring text with the same
// prosody and spelling is one piece. Text outside any tag is text. Entities
// (&lt; &gt; &amp; &quot; &apos; &#N; &#xN;) are decoded; anything else
// after '&' is kept as written. Linear in the input.
std::vector<Piece> ParseSsml(std::string_view ssml);

// The text of the pieces, joined by blanks.
std::string SsmlToText(std::string_view ssml);

}  // namespace sdtirvan
