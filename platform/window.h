// The window, drawing surface, fonts, caret and keyboard state.
#pragma once
#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform {

// Sends WM_GETMINMAXINFO and then WM_CREATE to proc before it returns.
// Width and height are the outer size, frame and caption included.
HWND CreateWindow(const std::string& title, int width, int height, WndProc proc);
void ShowWindow(HWND hwnd, bool maximized);
// Sends WM_PAINT at once when part of the window is invalid.
void UpdateWindow(HWND hwnd);
// rect == nullptr: the whole client area. Never erases.
void InvalidateRect(HWND hwnd, const Rect* rect);
// Sends WM_DESTROY to the current procedure; the handle is then gone.
void DestroyWindow(HWND hwnd);
// Close → DestroyWindow; Alt+F4 as a system key → WM_CLOSE; paint → validate.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// SetWindowLong (GWL_WNDPROC); returns the previous procedure.
WndProc SetWindowProc(HWND hwnd, WndProc proc);
void SetWindowText(HWND hwnd, const std::string& title);  // Windows-1252
void EnableCloseMenu(HWND hwnd);
Rect GetWindowRect(HWND hwnd);  // screen coordinates, outer frame
HWND GetActiveWindow();         // the window when it has the focus, else 0
int GetSystemMetrics(int index);
Rect GetWorkArea();  // SPI_GETWORKAREA: the usable desktop

// Fonts. Handle 0 is the system's fixed-pitch font.
using HFONT = int;
struct TextMetrics {
  int aveCharWidth = 0;
  int height = 0;
  int externalLeading = 0;
  int ascent = 0;
  int overhang = 0;
};
// A height or width of 0 lets the system choose; weight 0 is the default.
HFONT CreateFont(int height, int width, int weight, const std::string& face);
void DeleteFont(HFONT font);

// Drawing contexts. BeginPaint returns the update rectangle and validates it.
using HDC = int;
HDC GetDC(HWND hwnd);
void ReleaseDC(HWND hwnd, HDC dc);
HDC BeginPaint(HWND hwnd, Rect& updateRect);
void EndPaint(HWND hwnd, HDC dc);
HFONT SelectFont(HDC dc, HFONT font);  // returns the previous one
TextMetrics GetTextMetrics(HDC dc);    // of the selected font
void SetTextColor(HDC dc, COLORREF colour);
void SetBkColor(HDC dc, COLORREF colour);
// Draws Windows-1252 text with an opaque background at pixel (x, y).
void TextOut(HDC dc, int x, int y, std::string_view text);
// Copies a w × h pixel block of the client area from (sx, sy) to (dx, dy).
void BitBlt(HDC dc, int dx, int dy, int w, int h, int sx, int sy);
// PatBlt with a solid brush.
void FillRect(HDC dc, const Rect& rect, COLORREF colour);

// The caret.
void CreateCaret(HWND hwnd, int width, int height);
void SetCaretPos(int x, int y);
void ShowCaret(HWND hwnd);
void DestroyCaret();

// Keyboard and mouse state as of the message being processed (GetKeyState)
// and right now (GetAsyncKeyState); the high bit (0x8000) means held.
short GetKeyState(int vk);
short GetAsyncKeyState(int vk);

}  // namespace platform
