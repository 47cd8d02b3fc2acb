// Terminal input: bytes from a terminal in raw mode (xterm and VT key
// encodings, SGR and X10 mouse reports, focus reports, UTF-8 text) become
// key and mouse events, and events become the window messages a Windows
// keyboard and mouse would produce.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform::term {

constexpr unsigned kModShift = 1, kModCtrl = 2, kModAlt = 4;

struct InputEvent {
  enum class Kind { kKey, kMouseDown, kMouseUp, kWheel, kFocusIn, kFocusOut };
  Kind kind = Kind::kKey;
  int vk = 0;         // kKey: the virtual key
  int ch = 0;         // kKey: the Windows-1252 character of the press, 0 for none
  unsigned mods = 0;  // kModShift | kModCtrl | kModAlt
  int button = 0;     // mouse: VK_LBUTTON, VK_MBUTTON or VK_RBUTTON
  int x = 0, y = 0;   // mouse: 0-based cell
  int delta = 0;      // kWheel: +120 away from the user, -120 towards
  bool operator==(const InputEvent&) const = default;
};

// How long an incomplete escape sequence may wait for its next byte before
// it counts as typed keys (a lone ESC is the Escape key).
constexpr int kEscapeTimeoutMs = 30;

// Parses complete keys and reports from the front of `pending` into `out`
// and removes the bytes it used. An incomplete sequence at the end stays in
// `pending` unless `flush` is set (no byte came within the timeout): then a
// lone ESC is Escape, ESC with one more byte is Alt with that key, and any
// other fragment is dropped.
void ParseInput(std::string& pending, bool flush, std::vector<InputEvent>& out);

// The messages of one event for window 1, in posting order. A key press is
// its modifiers going down (Shift, Ctrl, Alt), the key down, the key up and
// the modifiers going up again, as a keyboard that has no key-up reports
// of its own would give them. Focus and mouse releases give no message
// beyond WM_SETFOCUS / WM_KILLFOCUS (mouse releases: none).
std::vector<Msg> MessagesFor(const InputEvent& event);

}  // namespace platform::term
