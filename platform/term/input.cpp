/*
 * Raw terminal bytes turn into key, mouse and focus events, and each event into the Win32-style
 * messages a window expects. ParseInput walks the pending bytes, sending ESC to Escape, which
 * picks Csi, Ss3 or an Alt-prefixed key, and other bytes to PlainKey. These report back through
 * Parsed, whose length tells the loop how far to move on or that it must wait for more bytes. No
 * parser state is kept between calls: an unfinished sequence stays in the caller's string and is
 * parsed again from its ESC. MessagesFor is a separate second step that needs only the finished
 * event.
 */
#include "platform/term/input.h"

#include <cstdint>
#include <optional>

#include "platform/keycodes.h"
#include "platform/text.h"

namespace platform::term {
namespace {

constexpr char kEsc = 0x1B;
constexpr int kMaxSequence = 32;  // longer unterminated sequences are noise

InputEvent Key(int vk, unsigned mods = 0, int ch = 0) {
  InputEvent e;
  e.vk = vk;
  e.mods = mods;
  e.ch = ch;
  return e;
}

// The key that types the Windows-1252 character c.
InputEvent KeyForChar(int c) {
  // Letter virtual keys are the capital ASCII codes, so 'q' gives vk 'Q' with ch 'q', while 'Q'
  // gives the same vk plus Shift.
  if (c >= 'a' && c <= 'z') return Key('A' + (c - 'a'), 0, c);
  if (c >= 'A' && c <= 'Z') return Key(c, kModShift, c);
  if (c >= '0' && c <= '9') return Key(c, 0, c);
  if (c == ' ') return Key(VK_SPACE, 0, c);
  // US keyboard layout: the key that carries the character, and whether it needs Shift. '!' is
  // found as key '1' with Shift and keeps '!' in ch.
  static constexpr struct {
    char c;
    int vk;
    bool shift;
  } kPunct[] = {
      {'!', '1', true},
      {'@', '2', true},
      {'#', '3', true},
      {'$', '4', true},
      {'%', '5', true},
      {'^', '6', true},
      {'&', '7', true},
      {'*', '8', true},
      {'(', '9', true},
      {')', '0', true},
      {';', VK_OEM_1, false},
      {':', VK_OEM_1, true},
      {'=', VK_OEM_PLUS, false},
      {'+', VK_OEM_PLUS, true},
      {',', VK_OEM_COMMA, false},
      {'<', VK_OEM_COMMA, true},
      {'-', VK_OEM_MINUS, false},
      {'_', VK_OEM_MINUS, true},
      {'.', VK_OEM_PERIOD, false},
      {'>', VK_OEM_PERIOD, true},
      {'/', VK_OEM_2, false},
      {'?', VK_OEM_2, true},
      {'`', VK_OEM_3, false},
      {'~', VK_OEM_3, true},
      {'[', VK_OEM_4, false},
      {'{', VK_OEM_4, true},
      {'\\', VK_OEM_5, false},
      {'|', VK_OEM_5, true},
      {']', VK_OEM_6, false},
      {'}', VK_OEM_6, true},
      {'\'', VK_OEM_7, false},
      {'"', VK_OEM_7, true},
  };
  for (const auto& p : kPunct) {
    if (p.c == c) return Key(p.vk, p.shift ? kModShift : 0, c);
  }
  return Key(VK_OEM_8, 0, c);
}

// A control byte (below 32, or DEL) as the key that sends it.
InputEvent KeyForControl(unsigned char b) {
  switch (b) {
    case 0x00:
      return Key(VK_SPACE, kModCtrl, ' ');
    case 0x03:
      return Key(VK_CANCEL, kModCtrl, 3);  // Ctrl+C is the terminal's break key
    case 0x08:
      return Key(VK_BACK, kModCtrl, 8);  // Ctrl+Backspace (or Ctrl+H)
    case 0x09:
      return Key(VK_TAB, 0, 9);
    case 0x0A:
      // Distinct from Enter because raw mode in term.cpp clears ICRNL, so a carriage return still
      // arrives as 13 and is not turned into 10.
      return Key(VK_RETURN, kModCtrl, 10);
    case 0x0D:
      return Key(VK_RETURN, 0, 13);
    case 0x1B:
      return Key(VK_ESCAPE, 0, 27);
    case 0x1C:
      return Key(VK_OEM_5, kModCtrl, 28);
    case 0x1D:
      return Key(VK_OEM_6, kModCtrl, 29);
    case 0x1E:
      return Key('6', kModCtrl | kModShift, 30);
    case 0x1F:
      return Key(VK_OEM_MINUS, kModCtrl | kModShift, 31);
    case 0x7F:
      // DEL is plain Backspace and carries character 8, so only the modifier separates it from
      // byte 0x08.
      return Key(VK_BACK, 0, 8);
    default:
      // The cases above take 27 to 31 and DEL, which leaves the letters: 1 is 'A', 26 is 'Z'.
      // term.cpp recognises Ctrl+Z by ch 26 with Ctrl as the sole modifier.
      return Key('A' + b - 1, kModCtrl, b);  // Ctrl+letter 1..26
  }
}

// xterm modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl, 8 meta).
unsigned ModsFromParam(int m) {
  // An absent, zero or plain parameter means no modifiers. Otherwise 6 gives bits 5, which is
  // Shift (1) and Ctrl (4).
  if (m < 2) return 0;
  const int bits = m - 1;
  unsigned mods = 0;
  if (bits & 1) mods |= kModShift;
  if (bits & (2 | 8)) mods |= kModAlt;
  if (bits & 4) mods |= kModCtrl;
  return mods;
}

// Final letters shared by CSI and SS3: arrows, Home, End, F1-F4.
int VkForLetter(char f) {
  // Returns 0 for a letter that is no key; callers test the result directly as a condition.
  switch (f) {
    case 'A':
      return VK_UP;
    case 'B':
      return VK_DOWN;
    case 'C':
      return VK_RIGHT;
    case 'D':
      return VK_LEFT;
    case 'H':
      return VK_HOME;
    case 'F':
      return VK_END;
    case 'P':
      return VK_F1;
    case 'Q':
      return VK_F1 + 1;
    case 'R':
      return VK_F1 + 2;
    case 'S':
      return VK_F1 + 3;
    default:
      return 0;
  }
}

// CSI n ~ keys.
int VkForTilde(int n) {
  // The numbering has gaps at 16 and 22, hence the separate ranges: 15 is F5, 17 is F6 (VK_F1 + 5)
  // and 21 is F10.
  switch (n) {
    case 1:
    case 7:
      return VK_HOME;
    case 2:
      return VK_INSERT;
    case 3:
      return VK_DELETE;
    case 4:
    case 8:
      return VK_END;
    case 5:
      return VK_PRIOR;
    case 6:
      return VK_NEXT;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return VK_F1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return VK_F1 + 5 + (n - 17);
    case 23:
      return VK_F11;
    case 24:
      return VK_F12;
    default:
      return 0;
  }
}

// One UTF-8 character at s[i]: its length (0 when more bytes are needed)
// and its code point (-1 when the bytes are not UTF-8).
struct Utf8Char {
  std::size_t length;
  long code;
};
// Needs i < s.size(). On malformed input the length is the number of bytes to skip, so the caller
// still moves forward.
Utf8Char DecodeUtf8(const std::string& s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  long code;
  if (b0 < 0x80) return {1, b0};
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    code = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    code = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    code = b0 & 0x07;
  } else {
    // A stray continuation byte or an impossible lead byte: skip just this one and try again at
    // the next.
    return {1, -1};
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return {0, -1};
    const auto b = static_cast<unsigned char>(s[i + k]);
    // Skips only the bytes before the offending one, which may start a character itself: in E2 41
    // the E2 is dropped and 'A' is still typed.
    if ((b & 0xC0) != 0x80) return {k, -1};
    // Each continuation byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC, the euro sign.
    code = (code << 6) | (b & 0x3F);
  }
  // Lead bytes C0 and C1 would spell ASCII in two bytes (C1 81 would be 'A'), which UTF-8 forbids.
  if (len == 2 && code < 0x80) return {len, -1};
  return {len, code};
}

// A typed (non-escape) key at s[i]. length 0: incomplete.
struct Parsed {
  // Zero asks for more input; a positive length without an event skips bytes silently. ParseInput
  // depends on this to make progress.
  std::size_t length = 0;
  std::optional<InputEvent> event;  // none: consumed without an event
};
Parsed PlainKey(const std::string& s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // Control bytes are complete in themselves and must be taken before the UTF-8 path, where they
  // would decode as ordinary ASCII.
  if (b < 0x20 || b == 0x7F) return {1, KeyForControl(b)};
  const Utf8Char u = DecodeUtf8(s, i);
  if (u.length == 0) return {};
  if (u.code < 0) return {u.length, std::nullopt};
  if (u.code < 0x80) return {1, KeyForChar(static_cast<int>(u.code))};
  if (u.code < 0xA0) return {u.length, std::nullopt};  // C1 controls type nothing
  // The result must be one byte to fit ch. The euro sign becomes 0x80, and the cast to unsigned
  // char below keeps it 128 instead of a negative number.
  const std::string cp = Utf8ToCp1252(s.substr(i, u.length));
  if (cp.size() != 1) return {u.length, std::nullopt};
  // Characters beyond ASCII (and '?' for those Windows-1252 lacks) come
  // from keys without a virtual key of their own here.
  return {u.length, Key(VK_OEM_8, 0, static_cast<unsigned char>(cp[0]))};
}

InputEvent WithMods(InputEvent e, unsigned mods) {
  // Adds to the modifiers already there, so ESC followed by 'A' keeps Shift and gains Alt.
  e.mods |= mods;
  // Ctrl+Alt with a key types nothing.
  if ((e.mods & kModCtrl) && (e.mods & kModAlt) && e.vk != VK_RETURN && e.vk != VK_BACK) e.ch = 0;
  return e;
}

// The low two bits of cb select the button, 4, 8 and 16 are Shift, Alt and Ctrl, and 64 marks the
// wheel. For example, 20 is the left button with Shift and Ctrl.
InputEvent Mouse(int cb, int x, int y, bool release) {
  InputEvent e;
  unsigned mods = 0;
  if (cb & 4) mods |= kModShift;
  if (cb & 8) mods |= kModAlt;
  if (cb & 16) mods |= kModCtrl;
  e.mods = mods;
  e.x = x;
  e.y = y;
  // Must come before the button lookup, because with this bit set the low bits give a direction:
  // 64 scrolls away from the user, 65 towards.
  if (cb & 64) {
    e.kind = InputEvent::Kind::kWheel;
    e.delta = (cb & 1) ? -120 : 120;
    return e;
  }
  static constexpr int kButtons[4] = {VK_LBUTTON, VK_MBUTTON, VK_RBUTTON, 0};
  // Low bits 3 name no button and give 0, for which MessagesFor posts nothing.
  e.button = kButtons[cb & 3];
  e.kind = release ? InputEvent::Kind::kMouseUp : InputEvent::Kind::kMouseDown;
  return e;
}

// CSI sequence: s[i] is ESC, s[i + 1] is '['.
Parsed Csi(const std::string& s, std::size_t i) {
  std::size_t j = i + 2;
  if (j >= s.size()) return {};
  // Linux console F1-F5: ESC [ [ A..E.
  if (s[j] == '[') {
    if (j + 1 >= s.size()) return {};
    const char f = s[j + 1];
    if (f >= 'A' && f <= 'E') return {j + 2 - i, Key(VK_F1 + (f - 'A'))};
    return {j + 2 - i, std::nullopt};
  }
  char prefix = 0;
  if (s[j] == '<' || s[j] == '?' || s[j] == '>' || s[j] == '=') prefix = s[j++];
  // Parameters left empty read as 0; the default passed to p below applies only to those past
  // count.
  int params[8] = {};
  int count = 0;
  for (;; ++j) {
    if (j >= s.size()) return {};
    if (j - i > kMaxSequence) return {j - i, std::nullopt};
    const char c = s[j];
    if (c >= '0' && c <= '9') {
      if (count == 0) count = 1;
      // Growth stops once the value reaches 100000, so it can't exceed 999999 or overflow an int.
      // Further digits are still consumed.
      if (params[count - 1] < 100000) params[count - 1] = params[count - 1] * 10 + (c - '0');
    } else if (c == ';' || c == ':') {
      if (count == 0) count = 1;
      // Count stays within the array; after the eighth parameter, more digits run into the last
      // slot.
      if (count < 8) ++count;
    } else if (c >= 0x20 && c <= 0x2F) {
      // intermediate bytes: none of the keys we know uses them
    } else {
      break;
    }
  }
  const char final = s[j];
  const std::size_t len = j + 1 - i;
  const auto p = [&](int k, int dflt) { return k < count ? params[k] : dflt; };
  // The length leaves out the offending byte so that it is parsed afresh: in ESC [ 1 ESC [ A the
  // first three bytes go and the Up key still arrives.
  if (final < 0x40 || final > 0x7E) return {j - i, std::nullopt};  // broken off: drop it

  if (prefix == '<') {  // SGR mouse: CSI < b ; x ; y M|m
    if ((final != 'M' && final != 'm') || count < 3) return {len, std::nullopt};
    // The report counts cells from 1: ESC [ < 0 ; 10 ; 5 M is a left press at x 9, y 4.
    return {len, Mouse(params[0], params[1] - 1, params[2] - 1, final == 'm')};
  }
  if (prefix != 0) return {len, std::nullopt};
  if (final == 'M' && count == 0) {  // X10 mouse: CSI M Cb Cx Cy
    // The three payload bytes follow the final letter, so the sequence isn't complete until they
    // are all there.
    if (j + 3 >= s.size()) return {};
    // The button byte is offset by 32 and the coordinates by 33, which also makes them 0-based:
    // bytes 0x20 0x2A 0x25 are a left press at (9, 4).
    const int cb = static_cast<unsigned char>(s[j + 1]) - 32;
    const int x = static_cast<unsigned char>(s[j + 2]) - 33;
    const int y = static_cast<unsigned char>(s[j + 3]) - 33;
    // Drops the payload together with the header, otherwise those bytes would be read as typed
    // text.
    if (cb < 0 || x < 0 || y < 0) return {len + 3, std::nullopt};
    if ((cb & 3) == 3 && !(cb & 64)) {
      // X10 reports a release without saying which button.
      InputEvent e = Mouse(cb, x, y, true);
      // On a release with button 0, Deliver in term.cpp clears all held buttons.
      e.button = 0;
      return {len + 3, e};
    }
    return {len + 3, Mouse(cb, x, y, false)};
  }
  if (count == 0 && final == 'I') {
    InputEvent e;
    e.kind = InputEvent::Kind::kFocusIn;
    return {len, e};
  }
  if (count == 0 && final == 'O') {
    InputEvent e;
    e.kind = InputEvent::Kind::kFocusOut;
    return {len, e};
  }
  if (final == 'Z') return {len, Key(VK_TAB, kModShift | ModsFromParam(p(1, 1)), 9)};
  // The modifier is the second parameter: CSI A is plain Up, CSI 1 ; 5 A is Ctrl+Up.
  if (const int vk = VkForLetter(final)) return {len, Key(vk, ModsFromParam(p(1, 1)))};
  // rxvt: Shift+arrows as CSI a..d.
  if (final >= 'a' && final <= 'd' && count == 0) {
    return {len, Key(VkForLetter(static_cast<char>(final - 'a' + 'A')), kModShift)};
  }
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    // A missing or unknown number yields 0 and the sequence is swallowed. CSI 3 ; 5 ~ is
    // Ctrl+Delete, and rxvt's CSI 5 ^ is Ctrl+Page Up.
    const int vk = VkForTilde(p(0, 0));
    if (vk == 0) return {len, std::nullopt};
    unsigned mods = ModsFromParam(p(1, 1));
    if (final == '^' || final == '@') mods |= kModCtrl;  // rxvt
    if (final == '$' || final == '@') mods |= kModShift;
    return {len, Key(vk, mods)};
  }
  return {len, std::nullopt};
}

// SS3 sequence: s[i] is ESC, s[i + 1] is 'O'.
Parsed Ss3(const std::string& s, std::size_t i) {
  std::size_t j = i + 2;
  unsigned mods = 0;
  // Old xterm modifier form: ESC O 5 A.
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
    mods = ModsFromParam(s[j] - '0');
    ++j;
    // Two digits are accepted; a third brings j - i to 5 and the bytes so far are dropped.
    if (j - i > 4) return {j - i, std::nullopt};
  }
  if (j >= s.size()) return {};
  const char f = s[j];
  const std::size_t len = j + 1 - i;
  if (const int vk = VkForLetter(f)) return {len, Key(vk, mods)};
  if (f == 'M') return {len, Key(VK_RETURN, mods, 13)};  // keypad Enter
  // rxvt: Ctrl+arrows as SS3 a..d.
  if (f >= 'a' && f <= 'd')
    return {len, Key(VkForLetter(static_cast<char>(f - 'a' + 'A')), kModCtrl)};
  return {len, std::nullopt};
}

// Settles what an ESC at s[i] means. With flush set the length is never 0, so a fragment can't
// hold up the input behind it.
Parsed Escape(const std::string& s, std::size_t i, bool flush) {
  if (i + 1 >= s.size()) {
    if (flush) return {1, Key(VK_ESCAPE, 0, 27)};
    return {};
  }
  const char c = s[i + 1];
  if (c == '[' || c == 'O') {
    Parsed p = c == '[' ? Csi(s, i) : Ss3(s, i);
    if (p.length == 0 && flush) {
      // ESC [ or ESC O with nothing after it was typed as Alt+[ / Alt+O.
      if (i + 2 >= s.size()) return {2, WithMods(KeyForChar(c == '[' ? '[' : 'O'), kModAlt)};
      return {s.size() - i, std::nullopt};
    }
    return p;
  }
  // Uses up just the first ESC, since the second may open a sequence: ESC ESC [ A is Escape, then
  // Up.
  if (c == kEsc) return {1, Key(VK_ESCAPE, 0, 27)};
  Parsed p = PlainKey(s, i + 1);
  if (p.length == 0) {
    if (flush) return {s.size() - i, std::nullopt};
    return {};
  }
  // Counts the ESC in front of the key.
  p.length += 1;
  if (p.event) p.event = WithMods(*p.event, kModAlt);
  return p;
}

}  // namespace

void ParseInput(std::string& pending, bool flush, std::vector<InputEvent>& out) {
  std::size_t i = 0;
  while (i < pending.size()) {
    Parsed p = pending[i] == kEsc ? Escape(pending, i, flush) : PlainKey(pending, i);
    if (p.length == 0) {
      // Leaves the tail in pending, to be completed by the next read or flushed after the timeout.
      if (!flush) break;
      p.length = pending.size() - i;  // an incomplete UTF-8 character
    }
    if (p.event) out.push_back(*p.event);
    i += p.length;
  }
  pending.erase(0, i);
}

std::vector<Msg> MessagesFor(const InputEvent& event) {
  std::vector<Msg> msgs;
  const auto post = [&](UINT message, WPARAM w, LPARAM l) { msgs.push_back({1, message, w, l}); };
  switch (event.kind) {
    case InputEvent::Kind::kFocusIn:
      post(WM_SETFOCUS, 0, 0);
      return msgs;
    case InputEvent::Kind::kFocusOut:
      post(WM_KILLFOCUS, 0, 0);
      return msgs;
    case InputEvent::Kind::kMouseUp:
      return msgs;
    case InputEvent::Kind::kMouseDown:
    case InputEvent::Kind::kWheel: {
      constexpr WPARAM MK_SHIFT = 4, MK_CONTROL = 8;
      WPARAM keys = 0;
      if (event.mods & kModShift) keys |= MK_SHIFT;
      if (event.mods & kModCtrl) keys |= MK_CONTROL;
      // Packed as in Win32, y in the high word and x in the low: (9, 4) is 0x00040009. The masks
      // stop a negative coordinate from spilling into the other half.
      const LPARAM at = (static_cast<LPARAM>(event.y & 0xFFFF) << 16) | (event.x & 0xFFFF);
      if (event.kind == InputEvent::Kind::kWheel) {
        // Going through 16 bits keeps the sign inside the high word: -120 with Ctrl is 0xFF880008.
        post(WM_MOUSEWHEEL,
             (static_cast<WPARAM>(static_cast<std::uint16_t>(event.delta)) << 16) | keys, at);
      } else if (event.button == VK_LBUTTON) {
        post(WM_LBUTTONDOWN, keys | 1, at);
      } else if (event.button == VK_RBUTTON) {
        post(WM_RBUTTONDOWN, keys | 2, at);
      } else if (event.button == VK_MBUTTON) {
        post(WM_MBUTTONDOWN, keys | 0x10, at);
      }
      return msgs;
    }
    case InputEvent::Kind::kKey:
      break;
  }

  constexpr LPARAM kRepeat1 = 1, kUpBits = LPARAM{3} << 30;  // previous state, transition
  // Modifiers down at this point of the sequence. The lambdas below read and change it, so the
  // order of the calls decides each message's type.
  unsigned held = 0;
  const auto alt = [&] { return (held & kModAlt) != 0; };
  // While Alt is held without Ctrl, keys are system keys.
  const auto sys = [&] { return alt() && !(held & kModCtrl); };
  const auto down = [&](int vk, bool system, int ch) {
    // Updated before the message is built, so that Alt's own key-down already has the Alt bit.
    held |= vk == VK_SHIFT ? kModShift : vk == VK_CONTROL ? kModCtrl : vk == VK_MENU ? kModAlt : 0;
    LPARAM l = kRepeat1 | (LPARAM{ch & 0xFF} << KEY_CHAR_SHIFT);
    if (system && alt()) l |= KEY_ALT_BIT;
    post(system ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(vk), l);
  };
  const auto up = [&](int vk, bool system) {
    held &= ~(vk == VK_SHIFT     ? kModShift
              : vk == VK_CONTROL ? kModCtrl
              : vk == VK_MENU    ? kModAlt
                                 : 0);
    LPARAM l = kRepeat1 | kUpBits;
    // Alt has just been removed from held here, so its own release has to be named to get the bit.
    if (system && (alt() || vk == VK_MENU)) l |= KEY_ALT_BIT;
    post(system ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(vk), l);
  };

  if (event.mods & kModShift) down(VK_SHIFT, sys(), 0);
  if (event.mods & kModCtrl) down(VK_CONTROL, sys(), 0);
  if (event.mods & kModAlt) down(VK_MENU, !(held & kModCtrl), 0);
  // F10 is a system key even without Alt, but then goes without the Alt bit. The value is fixed
  // once so that the press and release match.
  const bool system = sys() || (event.vk == VK_F10 && !(held & kModCtrl));
  down(event.vk, system, event.ch);
  up(event.vk, system);
  // Alt goes up first, while held still shows whether Ctrl is down; Ctrl and Shift then release as
  // ordinary keys. Alt+X is thus four system messages, Ctrl+Alt+X six ordinary ones.
  if (event.mods & kModAlt) up(VK_MENU, !(held & kModCtrl));
  if (event.mods & kModCtrl) up(VK_CONTROL, sys());
  if (event.mods & kModShift) up(VK_SHIFT, sys());
  return msgs;
}

}  // namespace platform::term
