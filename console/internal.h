// What the console's three parts share among themselves.
#pragma once
#include <cstdint>

#include "console/window.h"
#include "platform/types.h"
#include "platform/window.h"

namespace console::detail {

// Screen (screen.cpp).
void AllocateScreen();  // at window creation: spaces in CurrentAttribute
void ReleaseScreen();   // at window destruction
bool ScreenAllocated();
int Columns();  // the allocated size
int Rows();
int CursorX();  // 0-based
int CursorY();
// Draws cells x1 … x2 − 1 of row r, one text call per colour run.
void DrawCells(int x1, int x2, int r);
void ResetScreen();

// Window (window.cpp).
extern int CellWidth, CellHeight, Ascent, Overhang;
extern bool Painting;
// A drawing context with the console font selected: the paint context while
// painting, else the window's.
struct DrawingContext {
  platform::HDC dc = 0;
  platform::HFONT previous = 0;
  bool taken = false;
};
DrawingContext TakeContext();
void ReleaseContext(const DrawingContext& context);
void ResetWindow();

// Input (input.cpp): the window procedure's mappings; true when handled.
bool CharMessage(platform::WPARAM character);
bool KeyDownMessage(platform::WPARAM vk);
bool KeyUpMessage(platform::WPARAM vk);
bool MouseMessage(platform::UINT message, platform::WPARAM wParam);
void FocusMessage(bool gained);
void DisplayKeyMessage(DisplayKeyTranslation translation, platform::HWND hwnd,
                       platform::WPARAM wParam, platform::LPARAM lParam);
void ClearBrailleMode();  // mode 0 without the tone (start-up)
bool CaretShown();
void HideCaret();
void ResetInput();

}  // namespace console::detail
