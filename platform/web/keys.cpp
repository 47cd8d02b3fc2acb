/*
 * Translates a browser key event into a Windows virtual key and the character it types. The key's
 * place (code) decides the virtual key, whatever the layout; the text it yields (key) decides the
 * typed character, and on the keypad also tells digits from navigation. KeyOfPage asks for the
 * virtual key first, since the key-down character depends on it, and looks for a typed character
 * only if there is none.
 */
#include "platform/web/keys.h"

#include <array>
#include <string>

#include "platform/keycodes.h"
#include "platform/text.h"

namespace platform::web {
namespace {

// The ABNT2 keyboard's / ? key beside the right Shift.
constexpr int VK_ABNT_C1 = 0xC1;

// code holds a KeyboardEvent.code in kCodes but a KeyboardEvent.key in kPadNavigation.
struct CodeVk {
  std::string_view code;
  int vk;
};

// Keys by their place on the keyboard (KeyboardEvent.code), as Windows
// names them; letters, digits, F-keys and the keypad's digits are worked
// out below.
constexpr std::array<CodeVk, 48> kCodes{{
    {"Enter", VK_RETURN},
    {"NumpadEnter", VK_RETURN},
    {"Escape", VK_ESCAPE},
    {"Tab", VK_TAB},
    {"Backspace", VK_BACK},
    {"Space", VK_SPACE},
    {"ArrowUp", VK_UP},
    {"ArrowDown", VK_DOWN},
    {"ArrowLeft", VK_LEFT},
    {"ArrowRight", VK_RIGHT},
    {"Home", VK_HOME},
    {"End", VK_END},
    {"PageUp", VK_PRIOR},
    {"PageDown", VK_NEXT},
    {"Insert", VK_INSERT},
    {"Delete", VK_DELETE},
    {"ShiftLeft", VK_SHIFT},
    {"ShiftRight", VK_SHIFT},
    {"ControlLeft", VK_CONTROL},
    {"ControlRight", VK_CONTROL},
    {"AltLeft", VK_MENU},
    {"AltRight", VK_MENU},
    {"Pause", VK_PAUSE},
    {"CapsLock", VK_CAPITAL},
    {"NumLock", VK_NUMLOCK},
    {"ScrollLock", VK_SCROLL},
    {"PrintScreen", VK_SNAPSHOT},
    {"MetaLeft", VK_LWIN},
    {"MetaRight", VK_RWIN},
    {"ContextMenu", VK_APPS},
    {"NumpadMultiply", VK_MULTIPLY},
    {"NumpadAdd", VK_ADD},
    {"NumpadSubtract", VK_SUBTRACT},
    {"NumpadDecimal", VK_DECIMAL},
    {"NumpadDivide", VK_DIVIDE},
    {"Semicolon", VK_OEM_1},
    {"Equal", VK_OEM_PLUS},
    {"Comma", VK_OEM_COMMA},
    {"Minus", VK_OEM_MINUS},
    {"Period", VK_OEM_PERIOD},
    {"Slash", VK_OEM_2},
    {"Backquote", VK_OEM_3},
    {"BracketLeft", VK_OEM_4},
    {"Backslash", VK_OEM_5},
    {"BracketRight", VK_OEM_6},
    {"Quote", VK_OEM_7},
    {"IntlBackslash", VK_OEM_102},
    {"IntlRo", VK_ABNT_C1},
}};

// The keypad's navigation keys with Num Lock off (KeyboardEvent.key).
constexpr std::array<CodeVk, 10> kPadNavigation{{
    {"ArrowUp", VK_UP},
    {"ArrowDown", VK_DOWN},
    {"ArrowLeft", VK_LEFT},
    {"ArrowRight", VK_RIGHT},
    {"Home", VK_HOME},
    {"End", VK_END},
    {"PageUp", VK_PRIOR},
    {"PageDown", VK_NEXT},
    {"Insert", VK_INSERT},
    {"Delete", VK_DELETE},
}};

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Answers -1 for anything but one or two digits, which also keeps n from overflowing.
int DigitsOf(std::string_view s) {
  if (s.empty() || s.size() > 2) return -1;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

int VirtualKeyOf(std::string_view code, std::string_view key) {
  // Windows numbers letter and digit keys by their ASCII capitals and digits, so the last
  // character is the answer: "KeyA" gives 65.
  if (StartsWith(code, "Key") && code.size() == 4 && code[3] >= 'A' && code[3] <= 'Z')
    return code[3];
  if (StartsWith(code, "Digit") && code.size() == 6 && code[5] >= '0' && code[5] <= '9')
    return code[5];
  if (code.size() > 1 && code[0] == 'F') {
    const int n = DigitsOf(code.substr(1));
    // "F13" gives VK_F1 + 12; other codes starting with F fall through to the table.
    if (n >= 1 && n <= 24) return VK_F1 + n - 1;
  }
  if (StartsWith(code, "Numpad") && code.size() == 7 && code[6] >= '0' && code[6] <= '9') {
    // "Numpad7" with key "Home" gives VK_HOME, with key "7" VK_NUMPAD0 + 7. Names such as
    // "NumpadAdd" fail the length test and are found in kCodes.
    for (const CodeVk& k : kPadNavigation)
      if (k.code == key) return k.vk;
    return VK_NUMPAD0 + (code[6] - '0');
  }
  for (const CodeVk& k : kCodes)
    if (k.code == code) return k.vk;
  return 0;
}

}  // namespace

PageKey KeyOfPage(std::string_view code, std::string_view key, bool ctrl, bool alt) {
  PageKey k;
  k.vk = VirtualKeyOf(code, key);
  k.downChar = KeyDownChar(k.vk, ctrl, alt);
  // A printable key types its character (AltGr, Ctrl+Alt, types too);
  // the key-down already carries the space.
  const bool typing = !(ctrl != alt);
  // Ctrl or Alt alone makes a command, not text; both or neither type. One UTF-8 character takes
  // at most 4 bytes, so longer names such as "Enter" drop out here.
  if (typing && k.downChar == 0 && !key.empty() && key.size() <= 4) {
    const std::string ch = Utf8ToCp1252(key);
    // Short names such as "Tab" or "Home" convert to several characters and count as 0, while "é",
    // two bytes in UTF-8, becomes the single byte 233. The unsigned cast keeps such values
    // positive for the test below.
    const auto c = ch.size() == 1 ? static_cast<unsigned char>(ch[0]) : 0;
    // Control characters are left out, and so is a '?' the conversion gives for any key other than
    // "?" itself.
    if (c >= 32 && !(c == '?' && key != "?")) k.typedChar = c;
  }
  return k;
}

}  // namespace platform::web
