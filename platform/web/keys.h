// The page's key events (KeyboardEvent.code and .key) in Win32 terms.
#pragma once
#include <string_view>

namespace platform::web {

struct PageKey {
  int vk = 0;         // virtual-key code; 0: the key has none
  int downChar = 0;   // the character the key-down carries (Enter 13, Ctrl+A 1 ...)
  int typedChar = 0;  // Windows-1252 character typed (WM_CHAR); 0: none
};

PageKey KeyOfPage(std::string_view code, std::string_view key, bool ctrl, bool alt);

}  // namespace platform::web
