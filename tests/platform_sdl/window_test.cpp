// The SDL window backend on a real X server (Xvfb): what it draws, as the
// server shows it, and the messages SDL's input events become.
#include "platform/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/messages.h"
#include "platform/null/null.h"
#include "platform/sdl/sdl.h"
#include "platform/sdl/video.h"
#include "tests/platform_sdl/sdl_fixture.h"

namespace {

using namespace platform;
using sdltest::CountColour;
using sdltest::CountNear;
using sdltest::PushKey;
using sdltest::PushPress;
using sdltest::PushText;
using sdltest::Screenshot;

// The client area is therefore 40 × 8 = 320 pixels wide and 25 × 16 = 400 high, well inside the
// 1024 × 768 screen the tests expect.
constexpr int kColumns = 40, kRows = 25, kCellW = 8, kCellH = 16;
// Four of the console's palette colours.
constexpr COLORREF kBlue = Rgb(0, 0, 255), kRed = Rgb(255, 0, 0), kBrown = Rgb(68, 34, 34),
                   kYellow = Rgb(255, 255, 0), kWhite = Rgb(255, 255, 255), kBlack = Rgb(0, 0, 0);

// A key or character message as TestProc handled it. The modifier states are read during handling,
// so they belong to that message and not to whatever was pressed later.
struct Seen {
  UINT message;
  WPARAM wParam;
  int ch;            // the key-down's character bits
  bool alt;          // KEY_ALT_BIT
  bool ctrl, shift;  // GetKeyState while the message is handled
  bool operator==(const Seen&) const = default;
};
// gtest prints a failed comparison through this operator, field by field.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{msg " << s.message << " wp " << s.wParam << " ch " << s.ch << " alt " << s.alt
            << " ctrl " << s.ctrl << " shift " << s.shift << "}";
}

// TestProc fills these and the tests read them. g_seen holds only key and character messages,
// g_all everything that reached the procedure. SetUp clears both lists and the paint count but not
// g_limits, which a test must fill before CreateWindow.
std::vector<Seen> g_seen;
std::vector<Msg> g_all;
int g_paints = 0;
MinMaxInfo g_limits;

// Records each message before acting on it, so g_all keeps the order of arrival. Key and character
// messages end here; paints are counted and still go on to DefWindowProc.
LRESULT TestProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  g_all.push_back(Msg{hwnd, message, wParam, lParam});
  switch (message) {
    case WM_GETMINMAXINFO:
      *reinterpret_cast<MinMaxInfo*>(lParam) = g_limits;
      return 0;
    case WM_PAINT:
      ++g_paints;
      break;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR: {
      const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
      // Only a key-down has its character read from lParam. Enter gives ch 13 on WM_KEYDOWN, while
      // its WM_CHAR has 13 in wParam and ch 0. The bit 0x8000 of GetKeyState means the key is
      // held.
      g_seen.push_back(Seen{message, wParam, down ? KeyCharOf(lParam) : 0,
                            (lParam & KEY_ALT_BIT) != 0, (GetKeyState(VK_CONTROL) & 0x8000) != 0,
                            (GetKeyState(VK_SHIFT) & 0x8000) != 0});
      return 0;
    }
    default:
      break;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// Takes every message, as the console's pumps do.
void Pump() {
  // Handling a message can cause further events, so forwarding and draining are repeated; a single
  // round could leave such followers for the next check. TranslateMessage comes before dispatch,
  // as in a Win32 loop, where it queues the WM_CHAR belonging to a key-down.
  for (int round = 0; round < 3; ++round) {
    sdl::testing::ForwardPendingEvents();
    Msg m;
    while (PeekMessage(m, 0, true)) {
      TranslateMessage(m);
      DispatchMessage(m);
    }
  }
}

// One X server serves the whole suite, while each test installs a new window backend. The first
// window of each test therefore has the handle 1, which the tests use as a plain number.
class SdlWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new sdltest::Xvfb;
    // The result is not looked at here; SetUp asserts that there is a display name before each
    // test.
    server_->Start();
  }
  static void TearDownTestSuite() {
    // The SDL backend has to be replaced while the server still runs, because Xlib by default ends
    // the process when its connection breaks.
    InstallBackends(nullptr, platform::null::MakeWindowBackend(), nullptr, nullptr);
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(server_->Display().empty());
    ASSERT_TRUE(sdl::VideoAvailable());
    InstallBackends(MakeRealClock(), sdl::MakeWindowBackend(), nullptr, nullptr);
    // The lists outlive a test, so without this the messages of the test before would be counted
    // again.
    g_seen.clear();
    g_all.clear();
    g_paints = 0;
  }
  // Every SDL video call the backend made was on its video thread.
  void TearDown() override { EXPECT_EQ(sdl::testing::OffThreadVideoCalls(), 0u); }

  // A 40 × 25 grid of 8 × 16 cells, as the console sizes its window.
  void OpenGrid(bool maximized) {
    font_ = CreateFont(kCellH, kCellW, 400, "DejaVu Sans Mono");
    ASSERT_NE(font_, 0);
    const TextMetrics m = Window().Metrics(font_);
    // Draw and Cell compute positions from 8 × 16 cells, so a font of any other size would make
    // every pixel count wrong.
    ASSERT_EQ(m.aveCharWidth, kCellW);
    ASSERT_EQ(m.height, kCellH);
    const int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME),
              cap = GetSystemMetrics(SM_CYCAPTION);
    g_limits = MinMaxInfo{};
    // These are outer sizes, so frame and caption are added to the grid. With both at 0 the
    // maximum is 320 × 400 and the minimum, 16 columns by 4 rows, is 128 × 64.
    g_limits.maxSizeX = g_limits.maxTrackX = kColumns * m.aveCharWidth + 2 * fx;
    g_limits.maxSizeY = g_limits.maxTrackY = cap + kRows * m.height + 2 * fy;
    g_limits.minTrackX = 16 * m.aveCharWidth + 2 * fx;
    g_limits.minTrackY = 4 * m.height + cap + 2 * fy;
    // The title is Windows-1252: E7 and E3 are ç and ã. The letter after them is no hex digit, so
    // the escape ends where it should.
    ASSERT_EQ(CreateWindow("Teste \xe7\xe3o", g_limits.maxSizeX, g_limits.maxSizeY, TestProc), 1);
    ShowWindow(1, maximized);
    UpdateWindow(1);
    // Takes the messages of creating and showing the window, so that a test starts with those
    // behind it.
    Pump();
  }

  // Text at a cell, drawn through a window drawing context.
  void Draw(int column, int row, const std::string& text, COLORREF fg, COLORREF bg) {
    HDC dc = GetDC(1);
    // The previous font is selected back before the context is released, so font_ doesn't stay
    // selected in it. font_ must be set by now, by OpenGrid or by the test.
    HFONT old = SelectFont(dc, font_);
    SetTextColor(dc, fg);
    SetBkColor(dc, bg);
    TextOut(dc, column * kCellW, row * kCellH, text);
    SelectFont(dc, old);
    ReleaseDC(1, dc);
  }

  static Rect Cell(int column, int row, int count = 1) {
    // Right and bottom lie just outside the cells: Cell(5, 1, 3) is {40, 16, 64, 32}, which is 24
    // × 16 pixels.
    return Rect{column * kCellW, row * kCellH, (column + count) * kCellW, (row + 1) * kCellH};
  }

  // The server may show a frame a moment after it was sent.
  Screenshot ShotWhen(const std::function<bool(const Screenshot&)>& ready) {
    Screenshot shot;
    // Tries up to 100 times with 20 ms between, so about two seconds or more. If the condition
    // never holds, the last shot is returned all the same and the caller's own checks show what is
    // missing. The condition should look for what was drawn last.
    for (int i = 0; i < 100; ++i) {
      EXPECT_TRUE(shot.Take(sdltest::BackendWindow()));
      if (ready(shot)) break;
      SDL_Delay(20);
      Pump();
    }
    return shot;
  }

  HFONT font_ = 0;
  // Shared by the suite: made in SetUpTestSuite and deleted in TearDownTestSuite.
  static sdltest::Xvfb* server_;
};
sdltest::Xvfb* SdlWindowTest::server_ = nullptr;

TEST_F(SdlWindowTest, ScreenMetricsComeFromTheDisplay) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  const Rect work = GetWorkArea();
  // Panels may take a part of the screen, so the work area is held only to a range.
  EXPECT_GT(work.right - work.left, 0);
  EXPECT_LE(work.right - work.left, 1024);
  EXPECT_LE(work.bottom - work.top, 768);
  // The window manager draws the frame: the outer size is the client area.
  EXPECT_EQ(GetSystemMetrics(SM_CXFRAME), 0);
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 0);
}

TEST_F(SdlWindowTest, FontsFitTheCellsAskedFor) {
  struct Case {
    int height, width, weight;
    const char* face;
  } cases[] = {{28, 13, 700, "Lucida Console"},
               {16, 8, 400, "DejaVu Sans Mono"},
               {20, 0, 400, ""},
               {24, 10, 0, "No Such Face"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    const HFONT f = CreateFont(c.height, c.width, c.weight, c.face);
    ASSERT_NE(f, 0);
    const TextMetrics m = Window().Metrics(f);
    EXPECT_EQ(m.height, c.height);
    if (c.width > 0) {
      EXPECT_EQ(m.aveCharWidth, c.width);
    }
    // A monospace face: about 0.6 em wide.
    EXPECT_GT(m.aveCharWidth, c.height / 3);
    // For a height of 28 the ascent must lie from 15 to 27, which leaves room below the baseline.
    EXPECT_GT(m.ascent, c.height / 2);
    EXPECT_LT(m.ascent, c.height);
    EXPECT_EQ(m.externalLeading, 0);
    EXPECT_EQ(m.overhang, 0);
    DeleteFont(f);
  }
  // The system font exists without being made.
  EXPECT_GT(Window().Metrics(0).height, 0);
}

// Absurd sizes are held to the backend's largest font, and a window asked
// for beyond its size limits is made within them.
TEST_F(SdlWindowTest, AbsurdSizesAreHeldToTheLargestFont) {
  // A negative height is valid in Win32. INT_MIN has no positive counterpart in an int while
  // -2147483647 has one, so the two try both sides of a sign change.
  for (const int size : {2000000000, INT_MIN, -2147483647}) {
    SCOPED_TRACE(size);
    const HFONT f = CreateFont(size, size, 700, "DejaVu Sans Mono");
    ASSERT_NE(f, 0);
    const TextMetrics m = Window().Metrics(f);
    EXPECT_GT(m.height, 0);
    EXPECT_LE(m.height, 1024 + 256);  // a cell of at most 1024 pixels, plus its line gap
    EXPECT_GT(m.aveCharWidth, 0);
    EXPECT_LE(m.aveCharWidth, 1024);
    DeleteFont(f);
  }
  g_limits = MinMaxInfo{};
  g_limits.maxSizeX = g_limits.maxTrackX = 1024;
  g_limits.maxSizeY = g_limits.maxTrackY = 768;
  // Asks for 40960 × 25600 against limits of 1024 × 768, which have to be in g_limits before this
  // call.
  ASSERT_EQ(CreateWindow("Grande", 40 * 1024, 25 * 1024, TestProc), 1);
  ShowWindow(1, false);
  UpdateWindow(1);
  Pump();
  const Rect r = GetWindowRect(1);
  EXPECT_LE(r.right - r.left, 1024);
  EXPECT_LE(r.bottom - r.top, 768);
  font_ = CreateFont(kCellH, kCellW, 400, "DejaVu Sans Mono");
  // No pixel is read back; the point is that drawing still works in a window cut down to its
  // limits.
  Draw(0, 0, "abc", Rgb(255, 255, 255), Rgb(0, 0, 255));
  Pump();
}

TEST_F(SdlWindowTest, WindowIsTheSizeOfItsGrid) {
  // Shown maximized, the window still keeps to the grid, because g_limits gives the grid's size as
  // the maximum.
  OpenGrid(true);
  const Rect r = GetWindowRect(1);
  EXPECT_EQ(r.right - r.left, kColumns * kCellW);
  EXPECT_EQ(r.bottom - r.top, kRows * kCellH);
  int minW = 0, minH = 0, maxW = 0, maxH = 0;
  SDL_Window* w = sdltest::BackendWindow();
  const auto title = [w] {
    std::string t;
    // The string belongs to SDL, so it is copied while still on the video thread.
    sdl::OnVideoThread([&] { t = SDL_GetWindowTitle(w); });
    return t;
  };
  sdl::OnVideoThread([&] {
    SDL_GetWindowMinimumSize(w, &minW, &minH);
    SDL_GetWindowMaximumSize(w, &maxW, &maxH);
  });
  // SDL's limits are for the client area. They equal the outer sizes in g_limits only because
  // frame and caption are 0 here.
  EXPECT_EQ(minW, 16 * kCellW);
  EXPECT_EQ(minH, 4 * kCellH);
  EXPECT_EQ(maxW, kColumns * kCellW);
  EXPECT_EQ(maxH, kRows * kCellH);
  // SDL titles are UTF-8, so the byte E7 has become C3 A7 and E3 has become C3 A3.
  EXPECT_EQ(title(), "Teste \xc3\xa7\xc3\xa3o");
  SetWindowText(1, "Programa terminado");
  EXPECT_EQ(title(), "Programa terminado");
}

TEST_F(SdlWindowTest, TextRunsShowTheirColours) {
  OpenGrid(false);
  Draw(0, 0, "Azul", kWhite, kBlue);
  Draw(5, 1, "   ", kWhite, kRed);
  Draw(0, 2, "MMMM", kYellow, kBrown);
  Draw(10, 3, "\xe7\xe3\x80", kWhite, kBlue);  // çã€ from Windows-1252
  // Waits for the runs of rows 2 and 3, the last ones drawn, so that the earlier runs are in the
  // picture too.
  const Screenshot shot = ShotWhen([](const Screenshot& s) {
    return CountColour(s, Cell(0, 2, 4), kBrown) > 0 && CountColour(s, Cell(10, 3, 3), kBlue) > 0;
  });
  ASSERT_EQ(shot.width, kColumns * kCellW);
  ASSERT_EQ(shot.height, kRows * kCellH);
  // Spaces: the whole cell in the background colour.
  EXPECT_EQ(CountColour(shot, Cell(5, 1, 3), kRed), 3 * kCellW * kCellH);
  // Letters: background around, the foreground colour (smoothed at the
  // edges) in the strokes.
  for (int column = 0; column < 4; ++column) {
    // A cell has 128 pixels, so more than 42 must be pure background, and a few must come near the
    // text colour. That proves a glyph is there without fixing its shape.
    EXPECT_GT(CountColour(shot, Cell(column, 0), kBlue), kCellW * kCellH / 3) << column;
    EXPECT_GE(CountNear(shot, Cell(column, 0), kWhite), 4) << column;
    EXPECT_GT(CountColour(shot, Cell(column, 2), kBrown), kCellW * kCellH / 3) << column;
    EXPECT_GE(CountNear(shot, Cell(column, 2), kYellow), 8) << column;
    // Blends of yellow and brown have at most 34 in blue, far from the 191 that counts as near
    // white. A hit would mean that the colour of the first run was still in use.
    EXPECT_EQ(CountNear(shot, Cell(column, 2), kWhite), 0) << column;
  }
  for (int column = 10; column < 13; ++column)
    EXPECT_GE(CountNear(shot, Cell(column, 3), kWhite), 4) << "glyph of cell " << column;
  // Nothing leaks outside the runs.
  EXPECT_EQ(CountColour(shot, Cell(4, 0, 36), kBlack), 36 * kCellW * kCellH);
  // Nothing was drawn in row 10, so all 5120 of its pixels must be black.
  EXPECT_EQ(CountColour(shot, Cell(0, 10, 40), kBlack), 40 * kCellW * kCellH);
}

TEST_F(SdlWindowTest, BitBltFillAndCaretShowOnScreen) {
  OpenGrid(false);
  Draw(5, 1, "   ", kWhite, kRed);
  HDC dc = GetDC(1);
  // The destination comes first, as in Win32: 24 × 16 pixels go to (0, 80) from (40, 16). The
  // source must already be drawn, and it stays in place.
  BitBlt(dc, 0, 5 * kCellH, 3 * kCellW, kCellH, 5 * kCellW, 1 * kCellH);  // the red run, moved
  FillRect(dc, Cell(20, 20, 2), kYellow);
  ReleaseDC(1, dc);
  // The yellow fill came after the copy, so once it shows, the copy should show as well.
  Screenshot shot =
      ShotWhen([](const Screenshot& s) { return CountColour(s, Cell(20, 20, 2), kYellow) > 0; });
  EXPECT_EQ(CountColour(shot, Cell(0, 5, 3), kRed), 3 * kCellW * kCellH);
  EXPECT_EQ(CountColour(shot, Cell(5, 1, 3), kRed), 3 * kCellW * kCellH);
  EXPECT_EQ(CountColour(shot, Cell(20, 20, 2), kYellow), 2 * kCellW * kCellH);

  // An underline caret in the red run shows inverted (cyan).
  CreateCaret(1, kCellW, 2);
  // Puts the caret on the two lowest pixel rows, 30 and 31, of the middle cell of the red run.
  SetCaretPos(6 * kCellW, 2 * kCellH - 2);
  ShowCaret(1);
  const Rect caret{6 * kCellW, 2 * kCellH - 2, 7 * kCellW, 2 * kCellH};
  shot.Take(sdltest::BackendWindow());
  // Inverting red (255, 0, 0) gives (0, 255, 255), and all 8 × 2 = 16 pixels of the caret must
  // have it.
  EXPECT_EQ(CountColour(shot, caret, Rgb(0, 255, 255)), kCellW * 2);
  DestroyCaret();
  // Destroying the caret has to bring back the red below it, in the same 16 pixels.
  shot = ShotWhen([&](const Screenshot& s) { return CountColour(s, caret, kRed) == kCellW * 2; });
  EXPECT_EQ(CountColour(shot, caret, kRed), kCellW * 2);
}

TEST_F(SdlWindowTest, ExposureAsksForAPaint) {
  OpenGrid(false);
  // OpenGrid may have painted already, so the count starts again here.
  g_paints = 0;
  sdltest::PushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
  Pump();
  // A lower bound, since the X server can expose the window on its own account.
  EXPECT_GE(g_paints, 1);
}

// The expected list is complete and in order: a message too many fails the case just as a missing
// one does.
struct KeyCase {
  const char* name;
  std::function<void()> push;
  std::vector<Seen> expected;
};

TEST_F(SdlWindowTest, KeysBecomeWin32Messages) {
  OpenGrid(false);
  // The modifiers in an event are those in force after it, so a Ctrl press carries kCtrl and its
  // release 0. The Ctrl+C case sends no Ctrl key at all and still expects ctrl to be set, so the
  // state must follow this field.
  constexpr Uint16 kCtrl = KMOD_LCTRL, kShift = KMOD_LSHIFT, kAlt = KMOD_LALT;
  const std::vector<KeyCase> cases = {
      {"Up",
       [] { PushPress(SDLK_UP, SDL_SCANCODE_UP, 0); },
       {{WM_KEYDOWN, VK_UP, 0, false, false, false}, {WM_KEYUP, VK_UP, 0, false, false, false}}},
      {"Ctrl+Up",
       [=] {
         PushKey(SDLK_LCTRL, SDL_SCANCODE_LCTRL, kCtrl);
         PushPress(SDLK_UP, SDL_SCANCODE_UP, kCtrl);
         // With no modifier left in the event, Ctrl must read as up while its own key-up is
         // handled.
         PushKey(SDLK_LCTRL, SDL_SCANCODE_LCTRL, 0, false);
       },
       {{WM_KEYDOWN, VK_CONTROL, 0, false, true, false},
        {WM_KEYDOWN, VK_UP, 0, false, true, false},
        {WM_KEYUP, VK_UP, 0, false, true, false},
        {WM_KEYUP, VK_CONTROL, 0, false, false, false}}},
      {"Shift+Insert",
       [=] {
         PushKey(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, kShift);
         PushPress(SDLK_INSERT, SDL_SCANCODE_INSERT, kShift);
         PushKey(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 0, false);
       },
       {{WM_KEYDOWN, VK_SHIFT, 0, false, false, true},
        {WM_KEYDOWN, VK_INSERT, 0, false, false, true},
        {WM_KEYUP, VK_INSERT, 0, false, false, true},
        {WM_KEYUP, VK_SHIFT, 0, false, false, false}}},
      {"a",
       [] { PushPress(SDLK_a, SDL_SCANCODE_A, 0, "a"); },
       {{WM_KEYDOWN, 'A', 0, false, false, false},
        {WM_CHAR, 'a', 0, false, false, false},
        {WM_KEYUP, 'A', 0, false, false, false}}},
      {"Alt+A: a system key and no text",
       [=] {
         PushKey(SDLK_LALT, SDL_SCANCODE_LALT, kAlt);
         // SDL's text is pushed as well, and must yield neither WM_CHAR nor WM_SYSCHAR. When Alt
         // itself is released, the message is still WM_SYSKEYUP but the Alt bit is already clear.
         PushPress(SDLK_a, SDL_SCANCODE_A, kAlt, "a");
         PushKey(SDLK_LALT, SDL_SCANCODE_LALT, 0, false);
       },
       {{WM_SYSKEYDOWN, VK_MENU, 0, true, false, false},
        {WM_SYSKEYDOWN, 'A', 0, true, false, false},
        {WM_SYSKEYUP, 'A', 0, true, false, false},
        {WM_SYSKEYUP, VK_MENU, 0, false, false, false}}},
      {"Enter",
       [] { PushPress(SDLK_RETURN, SDL_SCANCODE_RETURN, 0, "\r"); },
       {{WM_KEYDOWN, VK_RETURN, 13, false, false, false},
        {WM_CHAR, 13, 0, false, false, false},
        {WM_KEYUP, VK_RETURN, 0, false, false, false}}},
      {"Escape Tab Backspace",
       [] {
         // Escape and Backspace push no text, yet each must give a WM_CHAR, which therefore stems
         // from the key-down. Tab pushes its text too and must still give one character, not two.
         PushPress(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0);
         PushPress(SDLK_TAB, SDL_SCANCODE_TAB, 0, "\t");
         PushPress(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0);
       },
       {{WM_KEYDOWN, VK_ESCAPE, 27, false, false, false},
        {WM_CHAR, 27, 0, false, false, false},
        {WM_KEYUP, VK_ESCAPE, 0, false, false, false},
        {WM_KEYDOWN, VK_TAB, 9, false, false, false},
        {WM_CHAR, 9, 0, false, false, false},
        {WM_KEYUP, VK_TAB, 0, false, false, false},
        {WM_KEYDOWN, VK_BACK, 8, false, false, false},
        {WM_CHAR, 8, 0, false, false, false},
        {WM_KEYUP, VK_BACK, 0, false, false, false}}},
      {"space: one character, not two",
       [] { PushPress(SDLK_SPACE, SDL_SCANCODE_SPACE, 0, " "); },
       {{WM_KEYDOWN, VK_SPACE, 32, false, false, false},
        {WM_CHAR, 32, 0, false, false, false},
        {WM_KEYUP, VK_SPACE, 0, false, false, false}}},
      {"Ctrl+C",
       [=] { PushPress(SDLK_c, SDL_SCANCODE_C, kCtrl); },
       {{WM_KEYDOWN, 'C', 3, false, true, false},
        {WM_CHAR, 3, 0, false, true, false},
        {WM_KEYUP, 'C', 0, false, true, false}}},
      {"F10 is a system key",
       [] { PushPress(SDLK_F10, SDL_SCANCODE_F10, 0); },
       {{WM_SYSKEYDOWN, VK_F10, 0, false, false, false},
        {WM_SYSKEYUP, VK_F10, 0, false, false, false}}},
      {"F1, F12",
       [] {
         // Both are only pressed, so no key-up is expected. Unlike F10 they are ordinary keys.
         PushKey(SDLK_F1, SDL_SCANCODE_F1, 0);
         PushKey(SDLK_F12, SDL_SCANCODE_F12, 0);
       },
       {{WM_KEYDOWN, VK_F1, 0, false, false, false}, {WM_KEYDOWN, VK_F12, 0, false, false, false}}},
      {"Ctrl+Pause is Cancel",
       [=] { PushKey(SDLK_PAUSE, SDL_SCANCODE_PAUSE, kCtrl); },
       {{WM_KEYDOWN, VK_CANCEL, 3, false, true, false}, {WM_CHAR, 3, 0, false, true, false}}},
      {"Home End PgUp PgDn Delete",
       [] {
         PushKey(SDLK_HOME, SDL_SCANCODE_HOME, 0);
         PushKey(SDLK_END, SDL_SCANCODE_END, 0);
         PushKey(SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, 0);
         PushKey(SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 0);
         // Delete has no character in its key-down, unlike Backspace with its 8, so no WM_CHAR
         // follows.
         PushKey(SDLK_DELETE, SDL_SCANCODE_DELETE, 0);
       },
       {{WM_KEYDOWN, VK_HOME, 0, false, false, false},
        {WM_KEYDOWN, VK_END, 0, false, false, false},
        {WM_KEYDOWN, VK_PRIOR, 0, false, false, false},
        {WM_KEYDOWN, VK_NEXT, 0, false, false, false},
        {WM_KEYDOWN, VK_DELETE, 0, false, false, false}}},
      {"digits by position, keypad by Num Lock",
       [] {
         // The scancode decides for the digit row, so the key gives '1' even where the layout
         // makes it an ampersand. Keypad 8 is Up without Num Lock and 0x68, the keypad's own digit
         // code, with it.
         PushKey(SDLK_1, SDL_SCANCODE_1, 0);
         PushKey(SDLK_AMPERSAND, SDL_SCANCODE_1, 0);  // the 1 key of a French layout
         PushKey(SDLK_KP_8, SDL_SCANCODE_KP_8, 0);
         PushKey(SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM);
       },
       {{WM_KEYDOWN, '1', 0, false, false, false},
        {WM_KEYDOWN, '1', 0, false, false, false},
        {WM_KEYDOWN, VK_UP, 0, false, false, false},
        {WM_KEYDOWN, 0x68, 0, false, false, false}}},
      {"text in Windows-1252; what it lacks is dropped",
       [] {
         PushText("\xc3\xa3");      // ã
         PushText("\xe2\x82\xac");  // €
         // Five characters go in and four come out. This one must vanish rather than turn into a
         // question mark, which is why a real one follows it.
         PushText("\xe6\x97\xa5");  // not in the code page
         PushText("\xc3\x87?");     // Ç and a real question mark
       },
       {{WM_CHAR, 0xE3, 0, false, false, false},
        {WM_CHAR, 0x80, 0, false, false, false},
        {WM_CHAR, 0xC7, 0, false, false, false},
        {WM_CHAR, '?', 0, false, false, false}}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Drains what the previous case left before the list is cleared; in the other order, late
    // messages would count for this case.
    Pump();
    g_seen.clear();
    c.push();
    Pump();
    EXPECT_EQ(g_seen, c.expected);
  }
}

// Keys typed on the X server's keyboard (XTEST), through SDL's own event
// translation and text input.
TEST_F(SdlWindowTest, KeysTypedOnTheServerKeyboard) {
  OpenGrid(false);
  SDL_Window* w = sdltest::BackendWindow();
  // xdotool's keys go to whichever window has the focus, so the test waits here until this one has
  // it.
  ASSERT_TRUE(sdltest::XdoTool(w, "windowfocus --sync %w"));
  // The count covers key-ups as well, though they are left out of the result. For ctrl+b it is 5:
  // two presses, one character and two releases. After 100 waits of 10 ms it returns what has
  // come, and the comparison shows the gap.
  auto typed = [&](const std::string& keys, std::size_t count) {
    Pump();
    g_seen.clear();
    EXPECT_TRUE(sdltest::XdoTool(w, "key --delay 20 " + keys));
    for (int i = 0; i < 100 && g_seen.size() < count; ++i) {
      SDL_Delay(10);
      Pump();
    }
    std::vector<Seen> downs;  // key-downs and characters; key-ups vary with timing
    for (const Seen& s : g_seen)
      if (s.message != WM_KEYUP && s.message != WM_SYSKEYUP) downs.push_back(s);
    return downs;
  };
  EXPECT_EQ(typed("Up", 2), (std::vector<Seen>{{WM_KEYDOWN, VK_UP, 0, false, false, false}}));
  EXPECT_EQ(typed("ctrl+Up", 4), (std::vector<Seen>{{WM_KEYDOWN, VK_CONTROL, 0, false, true, false},
                                                    {WM_KEYDOWN, VK_UP, 0, false, true, false}}));
  EXPECT_EQ(typed("shift+Insert", 4),
            (std::vector<Seen>{{WM_KEYDOWN, VK_SHIFT, 0, false, false, true},
                               {WM_KEYDOWN, VK_INSERT, 0, false, false, true}}));
  EXPECT_EQ(typed("a", 3), (std::vector<Seen>{{WM_KEYDOWN, 'A', 0, false, false, false},
                                              {WM_CHAR, 'a', 0, false, false, false}}));
  EXPECT_EQ(typed("alt+a", 4), (std::vector<Seen>{{WM_SYSKEYDOWN, VK_MENU, 0, true, false, false},
                                                  {WM_SYSKEYDOWN, 'A', 0, true, false, false}}));
  // Ctrl with a digit has no control character, so the key-down carries 0 and no WM_CHAR follows.
  EXPECT_EQ(typed("ctrl+1", 4), (std::vector<Seen>{{WM_KEYDOWN, VK_CONTROL, 0, false, true, false},
                                                   {WM_KEYDOWN, '1', 0, false, true, false}}));
  // B is the second letter, so Ctrl+B is the character 2, in the key-down and again in the
  // WM_CHAR.
  EXPECT_EQ(typed("ctrl+b", 5), (std::vector<Seen>{{WM_KEYDOWN, VK_CONTROL, 0, false, true, false},
                                                   {WM_KEYDOWN, 'B', 2, false, true, false},
                                                   {WM_CHAR, 2, 0, false, true, false}}));
  EXPECT_EQ(typed("space Return", 6),
            (std::vector<Seen>{{WM_KEYDOWN, VK_SPACE, 32, false, false, false},
                               {WM_CHAR, 32, 0, false, false, false},
                               {WM_KEYDOWN, VK_RETURN, 13, false, false, false},
                               {WM_CHAR, 13, 0, false, false, false}}));
}

// Keeps the order of arrival, so tests can index the result. A kind named twice would give each of
// its messages twice.
std::vector<Msg> MessagesOf(std::initializer_list<UINT> kinds) {
  std::vector<Msg> out;
  for (const Msg& m : g_all)
    for (UINT k : kinds)
      if (m.message == k) out.push_back(m);
  return out;
}

TEST_F(SdlWindowTest, MouseFocusAndCloseBecomeMessages) {
  OpenGrid(false);
  Pump();
  // Drops the messages from opening the window, which could include focus changes.
  g_all.clear();
  sdltest::PushButton(SDL_BUTTON_LEFT);
  sdltest::PushButton(SDL_BUTTON_LEFT, false);
  sdltest::PushButton(SDL_BUTTON_RIGHT);
  sdltest::PushButton(SDL_BUTTON_MIDDLE);
  sdltest::PushWheel(1);
  sdltest::PushWheel(-2);
  Pump();
  const auto mouse = MessagesOf({WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_MOUSEWHEEL});
  // Six events but five messages, because the release of the left button is not among the kinds
  // asked for. The assert protects the indexing below.
  ASSERT_EQ(mouse.size(), 5u);
  EXPECT_EQ(mouse[0].message, WM_LBUTTONDOWN);
  EXPECT_EQ(mouse[1].message, WM_RBUTTONDOWN);
  EXPECT_EQ(mouse[2].message, WM_MBUTTONDOWN);
  EXPECT_EQ(mouse[3].message, WM_MOUSEWHEEL);
  // The upper half of wParam is a signed distance of 120 per notch. Two notches down arrive as
  // 0xFF10, which the cast to short turns back into -240.
  EXPECT_EQ(static_cast<short>((mouse[3].wParam >> 16) & 0xFFFF), 120);
  EXPECT_EQ(static_cast<short>((mouse[4].wParam >> 16) & 0xFFFF), -240);
  // The right and middle buttons are still held.
  EXPECT_NE(GetAsyncKeyState(VK_RBUTTON) & 0x8000, 0);
  // The left button was released above, so it must not read as held.
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0);

  // Whether the window had the focus before is up to the server, so it is taken away first. With
  // the list cleared after that, one gain and one loss must give exactly two messages.
  sdltest::PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  Pump();
  EXPECT_EQ(GetActiveWindow(), 0);
  g_all.clear();
  sdltest::PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  Pump();
  EXPECT_EQ(GetActiveWindow(), 1);
  sdltest::PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  Pump();
  EXPECT_EQ(GetActiveWindow(), 0);
  const auto focus = MessagesOf({WM_SETFOCUS, WM_KILLFOCUS});
  ASSERT_EQ(focus.size(), 2u);
  EXPECT_EQ(focus[0].message, WM_SETFOCUS);
  EXPECT_EQ(focus[1].message, WM_KILLFOCUS);

  // The close button: one WM_CLOSE, though SDL also reports a quit.
  g_all.clear();
  sdltest::PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  SDL_Event quit;
  SDL_zero(quit);
  // SDL adds a quit of its own when the last window is asked to close. Pushing both by hand checks
  // that the pair gives one message.
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  Pump();
  EXPECT_EQ(MessagesOf({WM_CLOSE}).size(), 1u);
}

}  // namespace
