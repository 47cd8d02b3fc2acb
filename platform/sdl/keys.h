// SDL key events in Win32 terms: virtual-key codes and the character
// TranslateMessage would make of a press.
#pragma once
#include <SDL.h>

namespace platform::sdl {

// 0 when the key has no virtual-key code of its own.
int VirtualKeyOf(const SDL_Keysym& key);

// The character a key-down gives without the help of text input: Enter 13,
// Escape 27, Tab 9, Backspace 8, space 32, Ctrl+letter 1..26 and the like;
// 0 for printable keys (their text comes as SDL_TEXTINPUT) and for every
// key pressed with Alt.
int KeyDownCharOf(const SDL_Keysym& key, int vk);

}  // namespace platform::sdl
