// Win32-shaped types and constants shared by the platform layer and its callers.
#pragma once
#include <cstdint>
#include <string>

#include "platform/keycodes.h"

namespace platform {

// There is at most one window; its handle is 1 while it exists, 0 means none.
using HWND = int;
using WPARAM = std::uintptr_t;
// 64 bits everywhere: key messages carry their character above bit 32
// (the web build's pointers are 32 bits).
using LPARAM = std::int64_t;
using LRESULT = std::intptr_t;
using UINT = std::uint32_t;
using COLORREF = std::uint32_t;  // 0x00BBGGRR as in Win32

constexpr COLORREF Rgb(int r, int g, int b) {
  return static_cast<COLORREF>((r & 255) | ((g & 255) << 8) | ((b & 255) << 16));
}
constexpr int RedOf(COLORREF c) {
  return c & 255;
}
constexpr int GreenOf(COLORREF c) {
  return (c >> 8) & 255;
}
constexpr int BlueOf(COLORREF c) {
  return (c >> 16) & 255;
}

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  bool operator==(const Rect&) const = default;
};

struct Msg {
  HWND hwnd = 0;  // 0: a thread message (WM_QUIT)
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

using WndProc = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Window messages the system uses.
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_NOTIFY = 0x004E;  // 78: the key queue's wake-up
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT MM_WOM_DONE = 957;
constexpr UINT WM_SPEECH_STOPPED = 1123;
constexpr UINT WM_SERVER_SPEAKING = 2980;
constexpr UINT WM_REGISTERED_FIRST = 0xC000;

// WM_GETMINMAXINFO's lParam points at this.
struct MinMaxInfo {
  int maxSizeX = 0, maxSizeY = 0;
  int maxPositionX = 0, maxPositionY = 0;
  int minTrackX = 0, minTrackY = 0;
  int maxTrackX = 0, maxTrackY = 0;
};

// Virtual-key codes: platform/keycodes.h.

// Key-down messages: lParam bits 0..15 repeat count, bit 29 Alt held;
// bits 32..39 carry the Windows-1252 character TranslateMessage makes of
// this press (0: none). The backend fills them in.
constexpr int KEY_CHAR_SHIFT = 32;
constexpr LPARAM KEY_ALT_BIT = LPARAM{1} << 29;
inline int KeyCharOf(LPARAM lParam) {
  return static_cast<int>((lParam >> KEY_CHAR_SHIFT) & 0xFF);
}

// GetSystemMetrics indices.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;

}  // namespace platform
