// The Braille display library over BrlAPI and a running brltty.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/backend.h"

namespace platform::brlapi {

std::unique_ptr<BrailleBackend> MakeBrailleBackend();

// One key report of the display library: the message's (wParam, lParam).
struct KeyReport {
  int type;
  long data;
  bool operator==(const KeyReport&) const = default;
};
// Dots (bit 0 = dot 1 ... bit 7 = dot 8) of a character in brltty's
// computer Braille table; -1 when the table has no cell for it.
using CharacterDots = std::function<int(std::uint32_t character)>;
// The reports a BrlAPI key code becomes: lines up and down as report type 3;
// top, bottom, the dot keys and the space key as a chord (type 1 key data
// with the key bits above the low byte, then the end of the chord, 3).
std::vector<KeyReport> KeyReportsFor(std::uint64_t keyCode, const CharacterDots& dotsOf);

}  // namespace platform::brlapi
