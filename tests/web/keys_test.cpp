/*
 * Checks how a browser's key event becomes a Win32 virtual key and the character that goes with
 * it. Each table row is one event with its expected result, and a single parameterized test runs
 * them all through KeyOfPage. The place of the key and the text it gave are separate inputs, since
 * either may be missing or decide the result.
 */
#include "platform/web/keys.h"

#include <gtest/gtest.h>

#include "platform/types.h"

namespace platform::web {
namespace {

// One event as the page reports it, then what must come out; 0 means no such key or character.
struct KeyCase {
  const char* code;
  const char* key;
  bool ctrl, alt;
  // A character is expected either with the key press (Enter's 13) or as typed text, never both in
  // one row. Typed characters are Windows-1252 codes, so ç is 0xE7.
  int vk, downChar, typedChar;
};

class PageKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PageKeys, MapToWin32) {
  const KeyCase& c = GetParam();
  const PageKey k = KeyOfPage(c.code, c.key, c.ctrl, c.alt);
  EXPECT_EQ(k.vk, c.vk);
  EXPECT_EQ(k.downChar, c.downChar);
  EXPECT_EQ(k.typedChar, c.typedChar);
}

// Ctrl with a letter or bracket gives its control code, the character less 64: A is 65 - 64 = 1
// and ] is 93 - 64 = 29. A key whose text cannot be typed keeps its virtual key, as α on KeyA
// does, while ã without a place still types but has no virtual key.
INSTANTIATE_TEST_SUITE_P(
    Table, PageKeys,
    ::testing::Values(KeyCase{"ArrowUp", "ArrowUp", false, false, VK_UP, 0, 0},
                      KeyCase{"ArrowLeft", "ArrowLeft", false, false, VK_LEFT, 0, 0},
                      KeyCase{"KeyN", "n", false, false, 'N', 0, 'n'},
                      KeyCase{"KeyH", "H", false, false, 'H', 0, 'H'},
                      KeyCase{"Enter", "Enter", false, false, VK_RETURN, 13, 0},
                      KeyCase{"NumpadEnter", "Enter", false, false, VK_RETURN, 13, 0},
                      KeyCase{"Space", " ", false, false, VK_SPACE, 32, 0},
                      KeyCase{"Escape", "Escape", false, false, VK_ESCAPE, 27, 0},
                      KeyCase{"F2", "F2", false, false, VK_F1 + 1, 0, 0},
                      // The ABNT2 keyboard's ç, by its place and its character.
                      KeyCase{"Semicolon", "ç", false, false, 0xBA, 0, 0xE7},
                      KeyCase{"IntlRo", "/", false, false, 0xC1, 0, '/'},
                      KeyCase{"KeyA", "a", true, false, 'A', 1, 0},
                      KeyCase{"BracketRight", "]", true, false, 0xDD, 29, 0},
                      KeyCase{"KeyX", "x", false, true, 'X', 0, 0},
                      // AltGr (Ctrl+Alt) types.
                      KeyCase{"KeyQ", "/", true, true, 'Q', 0, '/'},
                      // The keypad by Num Lock, read from the key it gave.
                      KeyCase{"Numpad8", "ArrowUp", false, false, VK_UP, 0, 0},
                      KeyCase{"Numpad8", "8", false, false, 0x68, 0, '8'},
                      // A dead key types nothing until it is composed; what
                      // Windows-1252 cannot hold is not typed.
                      KeyCase{"BracketLeft", "Dead", false, false, 0xDB, 0, 0},
                      KeyCase{"KeyA", "α", false, false, 'A', 0, 0},
                      KeyCase{"", "ã", false, false, 0, 0, 0xE3},
                      KeyCase{"Unidentified", "Unidentified", false, false, 0, 0, 0}));

}  // namespace
}  // namespace platform::web
