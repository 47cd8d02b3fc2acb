// Bytes from a terminal, arriving in pieces: every piece parsed as it
// comes, what is left flushed after a pause, each event made into messages.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/term/input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the piece length (1..16) and where the pauses fall.
  const std::size_t piece = data[0] % 16 + 1;
  const bool pauses = data[0] & 0x80;
  std::string pending;
  std::vector<platform::term::InputEvent> events;
  for (std::size_t at = 1; at < size; at += piece) {
    pending.append(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at));
    platform::term::ParseInput(pending, false, events);
    if (pauses) platform::term::ParseInput(pending, true, events);
  }
  platform::term::ParseInput(pending, true, events);
  if (!pending.empty()) __builtin_trap();  // a flush leaves nothing behind
  for (const auto& event : events) platform::term::MessagesFor(event);
  return 0;
}
