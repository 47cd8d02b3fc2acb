// A small console program: coloured text on a 40 × 25 screen, then the codes
// of the keys typed, until Escape.
#include <string>

#include "console/input.h"
#include "console/screen.h"
#include "console/window.h"
#include "platform/backend.h"
#include "platform/text.h"

int main() {
  if (!platform::StartRealPlatform()) return 1;
  console::ConsoleStartup();
  console::ScreenColumns = 40;
  console::ScreenRows = 25;

  console::ClearScreen();
  console::SetForeground(14);
  console::WriteLn(W("Console de demonstração"));
  for (int colour = 1; colour < 16; ++colour) {
    console::SetForeground(colour);
    // Colours 5, 10 and 15 end a row, which makes three rows of five.
    console::Write("Cor " + std::to_string(colour) + (colour % 5 == 0 ? "\r\n" : "  "));
  }
  console::SetForeground(0);
  console::SetBackground(7);
  console::Write(W(" Fundo claro, letra preta "));
  console::SetBackground(0);
  console::SetForeground(15);
  console::WriteLn();
  console::WriteLn(W("Tecle algo; Esc termina."));

  for (;;) {
    const int key = console::TakeKey();
    // Only the first value of a key is compared; the code after a 0 is taken further down in the
    // same pass and cannot end the loop.
    if (key == 27) break;
    std::string code = std::to_string(key);
    // A key without a character arrives as two queue entries, 0 and a code: F1 prints "0 59 ".
    if (key == 0) code += " " + std::to_string(console::TakeKey());
    console::Write(code + " ");
  }
  console::CloseConsoleAndExit();
}
