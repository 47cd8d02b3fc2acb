// The console's key protocol: KeyQueue holds a character key as its
// character and a function key as 0 followed by its code (the PC
// keyboard's scan code).
#pragma once

namespace platform {

namespace keycode {
constexpr int Home = 71;
constexpr int Up = 72;
constexpr int PageUp = 73;
constexpr int Left = 75;
constexpr int Right = 77;
constexpr int End = 79;
constexpr int Down = 80;
constexpr int PageDown = 81;
}  // namespace keycode

namespace keychar {
constexpr int Backspace = 8;
constexpr int Enter = 13;
constexpr int Escape = 27;
constexpr int Space = 32;
}  // namespace keychar

}  // namespace platform
