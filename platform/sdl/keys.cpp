/*
 * Turns an SDL key event into a Win32 virtual-key code and the character a key-down carries.
 * VirtualKeyOf tries its rules from first to last and the first match wins: letters, digits,
 * function keys, Pause and Cancel, the two keycode tables, the keypad, then punctuation by
 * position. Some rules read the layout's symbol and others the physical scancode, so their order
 * decides what a key means on a non-US layout. KeyDownCharOf then takes such a code and adds the
 * Ctrl and Alt state.
 */
#include "platform/sdl/keys.h"

#include <array>

#include "platform/keycodes.h"

namespace platform::sdl {
namespace {

struct KeyPair {
  SDL_Keycode sdl;
  int vk;
};

// Left and right modifiers share one code, and keypad Enter counts as Return. The array size must
// follow the number of rows: a larger one leaves zero pairs at the end.
constexpr std::array<KeyPair, 26> kKeycodes{{
    {SDLK_RETURN, VK_RETURN},
    {SDLK_KP_ENTER, VK_RETURN},
    {SDLK_ESCAPE, VK_ESCAPE},
    {SDLK_TAB, VK_TAB},
    {SDLK_BACKSPACE, VK_BACK},
    {SDLK_SPACE, VK_SPACE},
    {SDLK_UP, VK_UP},
    {SDLK_DOWN, VK_DOWN},
    {SDLK_LEFT, VK_LEFT},
    {SDLK_RIGHT, VK_RIGHT},
    {SDLK_HOME, VK_HOME},
    {SDLK_END, VK_END},
    {SDLK_PAGEUP, VK_PRIOR},
    {SDLK_PAGEDOWN, VK_NEXT},
    {SDLK_INSERT, VK_INSERT},
    {SDLK_DELETE, VK_DELETE},
    {SDLK_LSHIFT, VK_SHIFT},
    {SDLK_RSHIFT, VK_SHIFT},
    {SDLK_LCTRL, VK_CONTROL},
    {SDLK_RCTRL, VK_CONTROL},
    {SDLK_LALT, VK_MENU},
    {SDLK_RALT, VK_MENU},
    {SDLK_CAPSLOCK, VK_CAPITAL},
    {SDLK_NUMLOCKCLEAR, VK_NUMLOCK},
    {SDLK_SCROLLLOCK, VK_SCROLL},
    {SDLK_PRINTSCREEN, VK_SNAPSHOT},
}};

constexpr std::array<KeyPair, 3> kMoreKeycodes{{
    {SDLK_LGUI, VK_LWIN},
    {SDLK_RGUI, VK_RWIN},
    {SDLK_APPLICATION, VK_APPS},
}};

// Punctuation keys by their place on the keyboard, as Windows names them.
struct ScanPair {
  SDL_Scancode sdl;
  int vk;
};
constexpr std::array<ScanPair, 12> kOemKeys{{
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD},
    {SDL_SCANCODE_SLASH, VK_OEM_2},
    {SDL_SCANCODE_GRAVE, VK_OEM_3},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102},
}};

// The keypad: digits with Num Lock on, the navigation keys printed on
// them with it off.
int KeypadKey(SDL_Keycode sym, bool numLock) {
  struct Pad {
    SDL_Keycode sdl;
    int digit;
    int nav;
  };
  static constexpr std::array<Pad, 11> kPad{{
      {SDLK_KP_0, 0, VK_INSERT},
      {SDLK_KP_1, 1, VK_END},
      {SDLK_KP_2, 2, VK_DOWN},
      {SDLK_KP_3, 3, VK_NEXT},
      {SDLK_KP_4, 4, VK_LEFT},
      {SDLK_KP_5, 5, VK_CLEAR},
      {SDLK_KP_6, 6, VK_RIGHT},
      {SDLK_KP_7, 7, VK_HOME},
      {SDLK_KP_8, 8, VK_UP},
      {SDLK_KP_9, 9, VK_PRIOR},
      {SDLK_KP_PERIOD, -1, VK_DELETE},
  }};
  for (const Pad& p : kPad) {
    if (p.sdl != sym) continue;
    if (!numLock) return p.nav;
    // The period's digit of -1 selects VK_DECIMAL; SDLK_KP_7 gives VK_NUMPAD0 + 7 with Num Lock on
    // and VK_HOME with it off.
    return p.digit < 0 ? VK_DECIMAL : VK_NUMPAD0 + p.digit;
  }
  switch (sym) {
    case SDLK_KP_DIVIDE:
      return VK_DIVIDE;
    case SDLK_KP_MULTIPLY:
      return VK_MULTIPLY;
    case SDLK_KP_MINUS:
      return VK_SUBTRACT;
    case SDLK_KP_PLUS:
      return VK_ADD;
    default:
      return 0;
  }
}

}  // namespace

int VirtualKeyOf(const SDL_Keysym& key) {
  const SDL_Keycode sym = key.sym;
  const SDL_Scancode sc = key.scancode;
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;

  // The symbol goes first so that a Latin layout keeps its own letters: the key right of L gives
  // 'M' on a French keyboard, not VK_OEM_1.
  if (sym >= SDLK_a && sym <= SDLK_z) return 'A' + static_cast<int>(sym - SDLK_a);
  // Letters of layouts whose keys give no Latin letter: by position.
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z && (sym < 0x20 || sym > 0x7E))
    return 'A' + static_cast<int>(sc - SDL_SCANCODE_A);
  // Digits by position, as Windows reports them on every layout.
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
    return '1' + static_cast<int>(sc - SDL_SCANCODE_1);
  // SDL numbers the scancode of 0 after that of 9, so the range above cannot cover it.
  if (sc == SDL_SCANCODE_0) return '0';

  if (sym >= SDLK_F1 && sym <= SDLK_F12) return VK_F1 + static_cast<int>(sym - SDLK_F1);
  // SDL's codes for F13 to F24 do not follow on from F12, hence a second range; F14 gives VK_F12 +
  // 2.
  if (sym >= SDLK_F13 && sym <= SDLK_F24) return VK_F12 + 1 + static_cast<int>(sym - SDLK_F13);
  if (sym == SDLK_PAUSE || sc == SDL_SCANCODE_PAUSE) return ctrl ? VK_CANCEL : VK_PAUSE;
  if (sym == SDLK_CANCEL) return VK_CANCEL;

  for (const KeyPair& k : kKeycodes)
    if (k.sdl == sym) return k.vk;
  for (const KeyPair& k : kMoreKeycodes)
    if (k.sdl == sym) return k.vk;
  // A 0 here means no keypad key, and the search goes on.
  if (int pad = KeypadKey(sym, (key.mod & KMOD_NUM) != 0); pad != 0) return pad;
  for (const ScanPair& k : kOemKeys)
    if (k.sdl == sc) return k.vk;
  return 0;
}

int KeyDownCharOf(const SDL_Keysym& key, int vk) {
  // Either side's Ctrl or Alt counts; Shift and the locks are not passed on.
  return KeyDownChar(vk, (key.mod & KMOD_CTRL) != 0, (key.mod & KMOD_ALT) != 0);
}

}  // namespace platform::sdl
