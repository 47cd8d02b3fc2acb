// The console on the SDL backend under Xvfb: keys pushed into SDL's queue
// reach the key queue as the console's key bytes, and written text shows
// its palette colours on the X server.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/input.h"
#include "console/screen.h"
#include "console/window.h"
#include "platform/misc.h"
#include "platform/window.h"
#include "tests/platform_sdl/console_fixture.h"

namespace {

using namespace platform;
using sdltest::CountColour;
using sdltest::CountNear;
using sdltest::PushKey;
using sdltest::PushPress;
using sdltest::Screenshot;

// One row of the table. The events that push queues must yield exactly the bytes listed, so an
// empty list asserts that nothing reaches the program.
struct KeyCase {
  const char* name;
  std::function<void()> push;
  // A key without a character takes two entries, a 0 and then its code: Up is 0, 72. A case that
  // pushes several keys lists their bytes run together.
  std::vector<int> bytes;
};

TEST_F(SdlConsoleTest, KeysArriveAsConsoleKeyBytes) {
  constexpr Uint16 kCtrl = KMOD_LCTRL, kShift = KMOD_LSHIFT, kAlt = KMOD_LALT;
  const std::vector<KeyCase> cases = {
      {"Up", [] { PushPress(SDLK_UP, SDL_SCANCODE_UP, 0); }, {0, 72}},
      {"Ctrl+Up",
       [=] {
         // Ctrl goes down and up as a key of its own around the arrow. It adds no byte, yet Up now
         // gives 113 where it gave 72 alone.
         PushKey(SDLK_LCTRL, SDL_SCANCODE_LCTRL, kCtrl);
         PushPress(SDLK_UP, SDL_SCANCODE_UP, kCtrl);
         PushKey(SDLK_LCTRL, SDL_SCANCODE_LCTRL, 0, false);
       },
       {0, 113}},
      {"Shift+Insert",
       [=] {
         PushKey(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, kShift);
         PushPress(SDLK_INSERT, SDL_SCANCODE_INSERT, kShift);
         PushKey(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 0, false);
       },
       {0, 254}},
      {"a", [] { PushPress(SDLK_a, SDL_SCANCODE_A, 0, "a"); }, {97}},
      {"ç typed", [] { PushPress(SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, 0, "\xc3\xa7"); }, {0xE7}},
      // A system key: left to the system while Ctrl+Break is enabled.
      {"Alt+A",
       [=] {
         PushKey(SDLK_LALT, SDL_SCANCODE_LALT, kAlt);
         PushPress(SDLK_a, SDL_SCANCODE_A, kAlt, "a");
         PushKey(SDLK_LALT, SDL_SCANCODE_LALT, 0, false);
       },
       {}},
      {"Alt+Left", [=] { PushPress(SDLK_LEFT, SDL_SCANCODE_LEFT, kAlt); }, {0, 75}},
      {"Enter, Escape, space",
       [] {
         PushPress(SDLK_RETURN, SDL_SCANCODE_RETURN, 0);
         PushPress(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0);
         PushPress(SDLK_SPACE, SDL_SCANCODE_SPACE, 0, " ");
       },
       {13, 27, 32}},
      {"Ctrl+Enter, Ctrl+Backspace, Ctrl+A",
       [=] {
         // Here Ctrl is present only in the modifier field, with no key event for it. Enter then
         // gives 10 instead of 13, and A gives 1, its place in the alphabet.
         PushPress(SDLK_RETURN, SDL_SCANCODE_RETURN, kCtrl);
         PushPress(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, kCtrl);
         PushPress(SDLK_a, SDL_SCANCODE_A, kCtrl);
       },
       {10, 127, 1}},
      {"F1, Ctrl+F12",
       [=] {
         PushPress(SDLK_F1, SDL_SCANCODE_F1, 0);
         PushPress(SDLK_F12, SDL_SCANCODE_F12, kCtrl);
       },
       {0, 59, 0, 105}},
      {"mouse: left, right, middle, wheel up and down",
       [] {
         // Clicks and wheel steps arrive as keys: left is Enter (13), right is Escape (27), the
         // middle button 0, 67, wheel up the Up arrow (0, 72) and wheel down 0, 80. The releases
         // add nothing.
         sdltest::PushButton(SDL_BUTTON_LEFT);
         sdltest::PushButton(SDL_BUTTON_LEFT, false);
         sdltest::PushButton(SDL_BUTTON_RIGHT);
         sdltest::PushButton(SDL_BUTTON_RIGHT, false);
         sdltest::PushButton(SDL_BUTTON_MIDDLE);
         sdltest::PushButton(SDL_BUTTON_MIDDLE, false);
         sdltest::PushWheel(1);
         sdltest::PushWheel(-1);
       },
       {13, 27, 0, 67, 0, 72, 0, 80}},
  };
  // The result is dropped: this empties the queue, so that the first case is not charged with
  // earlier keys.
  Keys();
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.push();
    // Keys() also leaves the queue empty for the next case.
    EXPECT_EQ(Keys(), c.bytes);
  }
}

// The same through the X server's keyboard (XTEST), as a user types.
TEST_F(SdlConsoleTest, KeysTypedOnTheServerKeyboard) {
  SDL_Window* w = sdltest::BackendWindow();
  // xdotool's key command, given no window, types into whichever one has the focus, so the focus
  // is moved first and --sync waits until it has.
  ASSERT_TRUE(sdltest::XdoTool(w, "windowfocus --sync %w"));
  Keys();
  const struct {
    const char* keys;
    std::vector<int> bytes;
  } cases[] = {
      {"Up", {0, 72}},
      {"ctrl+Up", {0, 113}},
      {"shift+Insert", {0, 254}},
      {"ctrl+Insert", {0, 255}},
      {"a", {97}},
      {"shift+a", {65}},
      {"alt+a", {}},
      {"ctrl+Return", {10}},
      {"F1", {0, 59}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    ASSERT_TRUE(sdltest::XdoTool(w, std::string("key ") + c.keys));
    std::vector<int> got;
    // Waits up to 50 rounds of 10 ms for the expected count. For alt+a that count is 0, so the
    // loop is skipped and only the wait below can catch a stray byte.
    for (int i = 0; i < 50 && got.size() < c.bytes.size(); ++i) {
      SDL_Delay(10);
      for (int k : Keys()) got.push_back(k);
    }
    SDL_Delay(30);  // nothing more arrives
    for (int k : Keys()) got.push_back(k);
    EXPECT_EQ(got, c.bytes);
  }
}

TEST_F(SdlConsoleTest, WrittenTextShowsItsPaletteColours) {
  console::SetForeground(14);  // yellow
  console::SetBackground(1);   // blue
  // The console counts columns and rows from 1, the cell helper below from 0: CursorTo(11, 3) is
  // cell(10, 2).
  console::CursorTo(1, 1);
  console::Write("Tirvan");
  console::SetForeground(15);  // white
  console::SetBackground(4);   // red
  console::CursorTo(11, 3);
  console::Write("   ");
  Keys();
  int cw = 0, ch = 0;
  CellSize(cw, ch);
  // With a cell size of 0 the rectangles would be empty and the exact counts below would pass as 0
  // == 0.
  ASSERT_GT(cw, 4);
  ASSERT_GT(ch, 8);
  auto cell = [&](int column, int row, int count = 1) {
    return Rect{column * cw, row * ch, (column + count) * cw, (row + 1) * ch};
  };
  const COLORREF blue = Rgb(0, 0, 255), yellow = Rgb(255, 255, 0), red = Rgb(255, 0, 0),
                 black = Rgb(0, 0, 0);
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    Screenshot shot;
    // Looks again for up to 100 rounds of 20 ms. The red run was written last and, being spaces,
    // fills its cells completely, so its full count tells that the frame has arrived.
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(shot.Take(sdltest::BackendWindow()));
      if (CountColour(shot, cell(10, 2, 3), red) == 3 * cw * ch) break;
      SDL_Delay(20);
      Keys();
    }
    EXPECT_EQ(CountColour(shot, cell(10, 2, 3), red), 3 * cw * ch);
    for (int column = 0; column < 6; ++column) {
      EXPECT_GT(CountColour(shot, cell(column, 0), blue), cw * ch / 3) << column;
      EXPECT_GE(CountNear(shot, cell(column, 0), yellow), 4) << column;
    }
    // The rest of the screen is the cleared screen: black.
    EXPECT_EQ(CountColour(shot, cell(6, 0, 34), black), 34 * cw * ch);
    EXPECT_EQ(CountColour(shot, cell(0, 12, 40), black), 40 * cw * ch);
  };
  check("as written");

  // Paint over it behind the console's back; an exposure brings it back.
  HDC dc = GetDC(ConsoleWindow());
  // Green covers the whole 40 by 25 grid and is none of the colours checked, so a region left
  // unpainted fails the second check.
  FillRect(dc, Rect{0, 0, 40 * cw, 25 * ch}, Rgb(0, 255, 0));
  ReleaseDC(ConsoleWindow(), dc);
  sdltest::PushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
  Keys();
  check("repainted after exposure");
}

TEST_F(SdlConsoleTest, TheCloseButtonEndsTheProgram) {
  sdltest::PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  // The event is only queued above. The program's end comes out as an exception from the call that
  // reads it.
  EXPECT_THROW(Keys(), ProgramEnded);
  EXPECT_FALSE(console::ConsoleWindowExists());
}

}  // namespace
