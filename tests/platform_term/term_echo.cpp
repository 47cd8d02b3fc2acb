// A small program on the terminal backend: a coloured title, the screen
// size, and one line per message received. Escape ends it in order, Ctrl+C
// (Ctrl+Break) ends it with code 3, "!" aborts, "m" shows a message box,
// "e" writes a line to standard error, "b" keeps it busy for 30 s.
// argv[1]: a file that gets the process id once the window is shown.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "platform/backend.h"
#include "platform/messages.h"
#include "platform/misc.h"
#include "platform/term/term.h"
#include "platform/text.h"
#include "platform/window.h"

using namespace platform;

namespace {

// Rows 0 and 1 hold the title and the screen size and row 2 stays blank, so the log starts at row
// 3 and has rows 3 to 19 to itself.
constexpr int kColumns = 60, kRows = 20, kLogTop = 3;
// Oldest line first: g_log[i] stands on row kLogTop + i. Log draws its line directly, but DrawAll
// needs this copy to repaint the window.
std::deque<std::string> g_log;

void DrawLine(HDC dc, int row, const std::string& text, COLORREF fg, COLORREF bg) {
  SetTextColor(dc, fg);
  SetBkColor(dc, bg);
  std::string line = text;
  // Padding with spaces overwrites what the row showed before; text longer than 60 bytes is cut.
  line.resize(kColumns, ' ');
  TextOut(dc, 0, row, line);
}

void DrawAll(HDC dc) {
  DrawLine(dc, 0, W("Olá, terminal!"), Rgb(255, 128, 0), Rgb(0, 0, 160));
  DrawLine(dc, 1,
           "screen " + std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" +
               std::to_string(GetSystemMetrics(SM_CYSCREEN)),
           Rgb(255, 255, 255), Rgb(0, 0, 0));
  // Covers 17 rows although the log holds at most 16 lines, so rows without a line are blanked
  // too.
  for (int i = 0; i < kRows - kLogTop; ++i) {
    DrawLine(dc, kLogTop + i, i < static_cast<int>(g_log.size()) ? g_log[i] : "",
             Rgb(192, 192, 192), Rgb(0, 0, 0));
  }
}

void PlaceCaret() {
  DestroyCaret();
  CreateCaret(1, 1, 1);
  // The row below the last line. With a full log this is 3 + 16 = 19, the last row of the window,
  // which is why Log leaves one row unused.
  SetCaretPos(0, kLogTop + static_cast<int>(g_log.size()));
  ShowCaret(1);
}

// Adds a line; when the log is full it scrolls by copying cells.
void Log(const std::string& line) {
  HDC dc = GetDC(1);
  // 20 - 3 - 1 = 16 lines; the row left over is for the caret.
  const int capacity = kRows - kLogTop - 1;
  if (static_cast<int>(g_log.size()) == capacity) {
    g_log.pop_front();
    // Moves the 15 rows 4 to 18 up to rows 3 to 17, then clears row 18. The deque drops its first
    // line in step, so a later repaint shows the same as the copied cells.
    BitBlt(dc, 0, kLogTop, kColumns, capacity - 1, 0, kLogTop + 1);
    FillRect(dc, Rect{0, kLogTop + capacity - 1, kColumns, kLogTop + capacity}, Rgb(0, 0, 0));
  }
  g_log.push_back(line);
  DrawLine(dc, kLogTop + static_cast<int>(g_log.size()) - 1, line, Rgb(192, 192, 192),
           Rgb(0, 0, 0));
  ReleaseDC(1, dc);
  PlaceCaret();
}

std::string Held() {
  std::string s;
  // The high bit of the key state means the key is down.
  if (GetKeyState(VK_SHIFT) & 0x8000) s += " shift";
  if (GetKeyState(VK_CONTROL) & 0x8000) s += " ctrl";
  if (GetKeyState(VK_MENU) & 0x8000) s += " alt";
  return s;
}

LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      Rect r;
      HDC dc = BeginPaint(hwnd, r);
      DrawAll(dc);
      EndPaint(hwnd, dc);
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // A modifier alone gets no line; Held adds it to the line of the key pressed with it.
      if (wParam == VK_SHIFT || wParam == VK_CONTROL || wParam == VK_MENU) return 0;
      if (wParam == VK_CANCEL) ExitProgram(3);
      if (wParam == VK_ESCAPE) {
        // Leads to WM_DESTROY, whose PostQuitMessage(0) ends the loop in main with status 0.
        DestroyWindow(hwnd);
        return 0;
      }
      Log(std::string(message == WM_SYSKEYDOWN ? "sysdown " : "down ") + std::to_string(wParam) +
          Held());
      return 0;
    case WM_CHAR:
    case WM_SYSCHAR:
      if (wParam == '!') std::abort();
      if (wParam == 'm') MessageBox("Aviso", W("caixa de mensagem é isto"));
      if (wParam == 'e') std::fprintf(stderr, "stray diagnostics\n");
      // Sleeps before logging, so "down 66" is already on the screen while the "char 98" line is
      // still to come.
      if (wParam == 'b') Sleep(30000);  // busy: no messages taken for a while
      Log(std::string(message == WM_SYSCHAR ? "syschar " : "char ") + std::to_string(wParam) +
          Held());
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // The column is in the low 16 bits of lParam and the row in the next 16, both counted from
      // 0: a click the terminal reports at 10;5 is logged as "left 9,4".
      Log(std::string(message == WM_LBUTTONDOWN   ? "left "
                      : message == WM_RBUTTONDOWN ? "right "
                                                  : "middle ") +
          std::to_string(lParam & 0xFFFF) + "," + std::to_string((lParam >> 16) & 0xFFFF) +
          ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) ? " held" : ""));
      return 0;
    case WM_MOUSEWHEEL:
      // The cast to short keeps the sign of the high word: 0xFF88 becomes -120, not 65416.
      Log("wheel " + std::to_string(static_cast<short>(wParam >> 16)));
      return 0;
    case WM_SETFOCUS:
      Log("focus in");
      return 0;
    case WM_KILLFOCUS:
      Log("focus out");
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!term::Available()) {
    std::fprintf(stderr, "term_echo: not a terminal\n");
    return 2;
  }
  InstallBackends(MakeRealClock(), term::MakeWindowBackend(), nullptr, nullptr);
  HWND hwnd = CreateWindow("term echo", kColumns, kRows, Proc);
  if (hwnd == 0) return 2;
  ShowWindow(hwnd, false);
  UpdateWindow(hwnd);
  // Written after UpdateWindow, so whoever waits for this file finds the window already shown.
  if (argc > 1) {
    if (FILE* f = std::fopen(argv[1], "w")) {
      std::fprintf(f, "%d\n", static_cast<int>(getpid()));
      std::fclose(f);
    }
  }
  for (;;) {
    Msg msg;
    // Empties the queue before waiting. TranslateMessage queues the character behind its key, so
    // "x" logs "down 88" and then "char 120".
    while (PeekMessage(msg, 0, true)) {
      if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
      TranslateMessage(msg);
      DispatchMessage(msg);
    }
    WaitMessage();
  }
}
