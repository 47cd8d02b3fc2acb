/*
 * Exercises the simulated platform through the same window, sound and Braille calls a program
 * makes, with time that moves only under the test's control. Most tests install a fresh
 * simulation, open a window, queue input through the sim functions, pump the queue and then
 * inspect what the window procedure recorded in g_seen. The order matters: Install discards the
 * window, the queue and the clock, so options must be installed before a window is opened. Sound
 * and drawing tests look instead at the simulation's own records, such as Heard and TextCalls.
 */
#include "platform/sim/sim.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/audio.h"
#include "platform/braille.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/misc.h"
#include "platform/window.h"

namespace platform {
namespace {

// A message together with the keys that were down while the window procedure handled it, which can
// differ from the state when it was queued or when the test checks it.
struct Seen {
  Msg msg;
  bool shift, ctrl, alt, lbutton;
};
// Global because the window procedure is a plain function with no access to the fixture. SetUp and
// OpenWindow empty it.
std::vector<Seen> g_seen;

// The key state has to be sampled here, during dispatch, since later messages change it. The
// 0x8000 bit means the key is down.
LRESULT Recorder(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back(Seen{Msg{hwnd, message, wParam, lParam}, (GetKeyState(VK_SHIFT) & 0x8000) != 0,
                        (GetKeyState(VK_CONTROL) & 0x8000) != 0,
                        (GetKeyState(VK_MENU) & 0x8000) != 0,
                        (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0});
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// Reads, translates and dispatches everything queued.
void Pump() {
  // The loop also picks up the character messages that TranslateMessage queues for key presses, so
  // one call handles a press completely.
  Msg m;
  while (PeekMessage(m, 0, true)) {
    TranslateMessage(m);
    DispatchMessage(m);
  }
}

class Sim : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installs the default options. A test that needs others calls Install again before it opens
    // its window.
    sim::Install();
    g_seen.clear();
  }
  void OpenWindow() {
    // Messages sent during creation are dropped, so g_seen starts with what the test itself
    // causes. The window gets handle 1, which the tests write out directly.
    CreateWindow("t", 300, 200, Recorder);
    g_seen.clear();
  }
};

// ---- virtual time ---------------------------------------------------------

TEST_F(Sim, SleepAdvancesTimeAndFiresEventsInOrder) {
  // Events are scheduled out of order, and each one notes its number and the time it sees, so both
  // the order and the clock inside a callback are checked.
  std::vector<std::pair<int, std::uint64_t>> fired;
  sim::At(300, [&] { fired.push_back({3, sim::Now()}); });
  sim::At(100, [&] { fired.push_back({1, sim::Now()}); });
  sim::At(200, [&] { fired.push_back({2, sim::Now()}); });
  sim::At(200, [&] { fired.push_back({22, sim::Now()}); });  // same time: in order of scheduling
  // Goes from 0 to 150 and passes only the event at 100. That event sees 100, not 150, because the
  // clock stops at each event on the way.
  Sleep(150);
  EXPECT_EQ(sim::Now(), 150u);
  EXPECT_EQ(fired, (std::vector<std::pair<int, std::uint64_t>>{{1, 100}}));
  Sleep(1000);
  EXPECT_EQ(sim::Now(), 1150u);
  EXPECT_EQ(fired,
            (std::vector<std::pair<int, std::uint64_t>>{{1, 100}, {2, 200}, {22, 200}, {3, 300}}));
  EXPECT_EQ(GetTickCount(), 1150u);
}

TEST_F(Sim, IdleWaitJumpsToTheNextEvent) {
  OpenWindow();
  // Each delay counts from the step before it, so the keys arrive at 2000 and at 2000 + 500 =
  // 2500.
  sim::Script({{2000, [] { sim::Press(VK_RETURN); }}, {500, [] { sim::Press(VK_ESCAPE); }}});
  WaitMessage();
  EXPECT_EQ(sim::Now(), 2000u);
  // Takes the Enter key out of the queue, so that the next wait depends on the second step and not
  // on messages already waiting.
  Pump();
  WaitMessage();
  EXPECT_EQ(sim::Now(), 2500u);
  Pump();
  std::vector<WPARAM> chars;
  for (const Seen& s : g_seen)
    if (s.msg.message == WM_CHAR) chars.push_back(s.msg.wParam);
  EXPECT_EQ(chars, (std::vector<WPARAM>{13, 27}));
  EXPECT_THROW(WaitMessage(), std::runtime_error);  // nothing left to wait for
}

TEST_F(Sim, TimeOfDayFollowsVirtualTime) {
  sim::Options o;
  o.start = TimeOfDay{23, 59, 58, 0};
  sim::Install(o);
  // 23:59:58.000 plus 2500 ms passes midnight and gives 00:00:00.500.
  Sleep(2500);
  TimeOfDay t = GetLocalTime();
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.millisecond, 500);
}

TEST_F(Sim, InstallResetsTheQueueAndTheWindow) {
  OpenWindow();
  // Leaves one trace of each kind behind: a queued message, elapsed time and, below, an exit
  // routine. The second Install must remove them all.
  PostMessage(1, WM_NOTIFY, 0, 0);
  Sleep(100);
  bool ran = false;
  AddExitRoutine([&] { ran = true; });
  sim::Install();
  Msg m;
  EXPECT_FALSE(PeekMessage(m, 0, true));
  EXPECT_FALSE(sim::WindowExists());
  // Ending the program is simulated by an exception, so the test process goes on and can check
  // what ran.
  EXPECT_THROW(ExitProgram(0), ProgramEnded);
  EXPECT_FALSE(ran);  // the routines of the earlier run are gone
  EXPECT_EQ(sim::Now(), 0u);
  // With no window left there is no procedure to call, and the result is 0.
  EXPECT_EQ(SendMessage(1, WM_NOTIFY, 0, 0), 0);
}

// ---- keyboard and mouse ---------------------------------------------------

TEST_F(Sim, PressMakesTheCharacterTranslateMessageWould) {
  // vk and mods are what the test presses; the other fields are what the window must receive. Ctrl
  // with a letter gives its place in the alphabet, so Ctrl+Z gives 26. Ctrl+Pause arrives as
  // another key, VK_CANCEL, and F10 is a system key even without Alt.
  struct Case {
    int vk;
    unsigned mods;
    UINT keyMessage;  // the key's own down message
    int vkSent;
    int ch;  // 0: no character message
  } cases[] = {
      {'A', sim::kNone, WM_KEYDOWN, 'A', 'a'},
      {'A', sim::kShift, WM_KEYDOWN, 'A', 'A'},
      {'A', sim::kCtrl, WM_KEYDOWN, 'A', 1},
      {'Z', sim::kCtrl, WM_KEYDOWN, 'Z', 26},
      {'7', sim::kNone, WM_KEYDOWN, '7', '7'},
      {VK_RETURN, sim::kNone, WM_KEYDOWN, VK_RETURN, 13},
      {VK_RETURN, sim::kCtrl, WM_KEYDOWN, VK_RETURN, 13},
      {VK_ESCAPE, sim::kNone, WM_KEYDOWN, VK_ESCAPE, 27},
      {VK_TAB, sim::kNone, WM_KEYDOWN, VK_TAB, 9},
      {VK_BACK, sim::kNone, WM_KEYDOWN, VK_BACK, 8},
      {VK_SPACE, sim::kNone, WM_KEYDOWN, VK_SPACE, 32},
      {VK_UP, sim::kNone, WM_KEYDOWN, VK_UP, 0},
      {VK_F1, sim::kNone, WM_KEYDOWN, VK_F1, 0},
      {'A', sim::kAlt, WM_SYSKEYDOWN, 'A', 'a'},
      {VK_F10, sim::kNone, WM_SYSKEYDOWN, VK_F10, 0},
      {'1', sim::kCtrl | sim::kAlt, WM_KEYDOWN, '1', 0},
      {VK_PAUSE, sim::kCtrl, WM_KEYDOWN, VK_CANCEL, 0},
  };
  OpenWindow();
  for (const Case& c : cases) {
    // One window serves all the cases, so the messages of the previous case have to go first.
    g_seen.clear();
    sim::Press(c.vk, c.mods);
    Pump();
    const Seen* down = nullptr;
    const Seen* chr = nullptr;
    for (const Seen& s : g_seen) {
      // Modifiers send key messages of their own, so the key code is compared as well as the
      // message.
      if (s.msg.message == c.keyMessage && static_cast<int>(s.msg.wParam) == c.vkSent && !down)
        down = &s;
      if (s.msg.message == WM_CHAR || s.msg.message == WM_SYSCHAR) chr = &s;
    }
    ASSERT_NE(down, nullptr) << "vk " << c.vk << " mods " << c.mods;
    // The down message already carries the character in its lParam, and it must agree with the
    // character message that follows, or be 0 when none does.
    EXPECT_EQ(KeyCharOf(down->msg.lParam), c.ch) << "vk " << c.vk;
    // The Alt bit tells Alt+A from F10: both arrive as WM_SYSKEYDOWN, but only the first has Alt
    // held. Ctrl+Alt+1 is an ordinary WM_KEYDOWN and has the bit clear.
    EXPECT_EQ((down->msg.lParam & KEY_ALT_BIT) != 0,
              c.keyMessage == WM_SYSKEYDOWN && c.vk != VK_F10);
    if (c.ch) {
      ASSERT_NE(chr, nullptr) << "vk " << c.vk;
      EXPECT_EQ(static_cast<int>(chr->msg.wParam), c.ch);
      EXPECT_EQ(chr->msg.message, c.keyMessage == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR);
    } else {
      EXPECT_EQ(chr, nullptr) << "vk " << c.vk;
    }
    EXPECT_EQ(down->shift, (c.mods & sim::kShift) != 0) << "vk " << c.vk;
    EXPECT_EQ(down->ctrl, (c.mods & sim::kCtrl) != 0) << "vk " << c.vk;
    EXPECT_EQ(down->alt, (c.mods & sim::kAlt) != 0) << "vk " << c.vk;
  }
}

TEST_F(Sim, ModifiersAreHeldForThePressOnly) {
  OpenWindow();
  // Both presses are queued before either is handled. Ctrl must therefore follow the message being
  // handled, or B would be seen with Ctrl held or Enter without it.
  sim::Press(VK_RETURN, sim::kCtrl);
  sim::Press('B');
  Pump();
  std::vector<std::pair<UINT, bool>> ctrl;  // message, Ctrl held while it was handled
  for (const Seen& s : g_seen) ctrl.push_back({s.msg.message, s.ctrl});
  // Exactly: Ctrl down, Enter down, char, Enter up, Ctrl up, B down, char, B up.
  std::vector<std::pair<UINT, bool>> expected{
      {WM_KEYDOWN, true}, {WM_KEYDOWN, true},  {WM_CHAR, true},  {WM_KEYUP, true},
      {WM_KEYUP, false},  {WM_KEYDOWN, false}, {WM_CHAR, false}, {WM_KEYUP, false}};
  EXPECT_EQ(ctrl, expected);
  EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
}

TEST_F(Sim, HeldKeysAndChords) {
  OpenWindow();
  // The two keys overlap, and the messages must keep the order of the calls instead of being
  // grouped by key.
  sim::KeyDown('F');
  sim::KeyDown('D');
  sim::KeyUp('F');
  sim::KeyUp('D');
  Pump();
  std::vector<std::pair<UINT, WPARAM>> keys;
  for (const Seen& s : g_seen)
    if (s.msg.message != WM_CHAR) keys.push_back({s.msg.message, s.msg.wParam});
  EXPECT_EQ(keys, (std::vector<std::pair<UINT, WPARAM>>{
                      {WM_KEYDOWN, 'F'}, {WM_KEYDOWN, 'D'}, {WM_KEYUP, 'F'}, {WM_KEYUP, 'D'}}));
  // Modifiers of a lone key down are released after it; the key stays down.
  g_seen.clear();
  // Gives three messages: Ctrl down, F1 down, Ctrl up. Index 1 below is therefore F1 itself, and
  // F1 adds no character.
  sim::KeyDown(VK_F1, sim::kCtrl);
  Pump();
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_TRUE(g_seen[1].ctrl);
  EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
  EXPECT_NE(GetKeyState(VK_F1) & 0x8000, 0);
  // Takes effect at once, with no message to pump.
  sim::SetKeyHeld(VK_SHIFT, true);
  EXPECT_NE(GetKeyState(VK_SHIFT) & 0x8000, 0);
  sim::SetKeyHeld(VK_SHIFT, false);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
}

TEST_F(Sim, TypeGivesEachCharacter) {
  OpenWindow();
  // The capital B needs Shift, which produces no character of its own, so exactly these six
  // characters must come out.
  sim::Type("aB1 .\r");
  Pump();
  std::string typed;
  for (const Seen& s : g_seen)
    if (s.msg.message == WM_CHAR) typed += static_cast<char>(s.msg.wParam);
  EXPECT_EQ(typed, "aB1 .\r");
}

TEST_F(Sim, MouseButtonsWheelAndFocus) {
  OpenWindow();
  sim::Focus(false);
  sim::Focus(true, 1u << VK_LBUTTON);  // the click that activates the window
  sim::Click(VK_LBUTTON);
  sim::Click(VK_RBUTTON);
  sim::Click(VK_MBUTTON);
  sim::Wheel(120);
  sim::Wheel(-240);
  sim::CloseButton();
  // Dispatch without the default handling of the close.
  Msg m;
  std::vector<Seen> got;
  while (PeekMessage(m, 0, true)) {
    if (m.message == WM_CLOSE) {
      // Close is never dispatched, so no key state is sampled for it and the flags are plain
      // false.
      got.push_back(Seen{m, false, false, false, false});
      continue;
    }
    DispatchMessage(m);
  }
  // Gives the first recorded message of a kind, or null. The pointer goes into g_seen and holds
  // only while nothing more is recorded.
  auto find = [&](UINT message) -> const Seen* {
    for (const Seen& s : g_seen)
      if (s.msg.message == message) return &s;
    return nullptr;
  };
  ASSERT_NE(find(WM_KILLFOCUS), nullptr);
  ASSERT_NE(find(WM_SETFOCUS), nullptr);
  // The button was already up again at the end of the queued click, yet it reads as down here,
  // because the button state also follows the messages as they are handled.
  EXPECT_TRUE(find(WM_SETFOCUS)->lbutton);
  ASSERT_NE(find(WM_LBUTTONDOWN), nullptr);
  ASSERT_NE(find(WM_RBUTTONDOWN), nullptr);
  ASSERT_NE(find(WM_MBUTTONDOWN), nullptr);
  std::vector<int> wheel;
  // The wheel distance is a signed number in the high word: -240 is stored as 0xFF10, and the
  // 16-bit cast restores the sign.
  for (const Seen& s : g_seen)
    if (s.msg.message == WM_MOUSEWHEEL)
      wheel.push_back(static_cast<std::int16_t>((s.msg.wParam >> 16) & 0xFFFF));
  EXPECT_EQ(wheel, (std::vector<int>{120, -240}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg.hwnd, 1);
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0);  // released by the click
  EXPECT_TRUE(sim::WindowActive());
}

TEST_F(Sim, ShowingTheWindowGivesItTheFocus) {
  OpenWindow();
  EXPECT_EQ(GetActiveWindow(), 0);
  // The window becomes active within this call, before any message is pumped. The second argument
  // asks for it maximized.
  ShowWindow(1, true);
  EXPECT_EQ(GetActiveWindow(), 1);
  EXPECT_TRUE(sim::WindowMaximized());
  Pump();
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen[0].msg.message, WM_SETFOCUS);
  EXPECT_EQ(g_seen[1].msg.message, WM_PAINT);  // shown: everything is invalid
}

// ---- drawing --------------------------------------------------------------

TEST_F(Sim, TextLandsOnTheCellGrid) {
  sim::Options o;
  // Text starts one pixel to the right of its cell, so the simulation has to subtract the overhang
  // to find the column.
  o.overhang = 1;
  sim::Install(o);
  OpenWindow();
  HFONT font = CreateFont(28, 13, 700, "Lucida Console");
  ASSERT_EQ(sim::Fonts().size(), 1u);
  EXPECT_EQ(sim::Fonts()[0].face, "Lucida Console");
  HDC dc = GetDC(1);
  SelectFont(dc, font);
  TextMetrics m = GetTextMetrics(dc);
  EXPECT_EQ(m.aveCharWidth, 13);
  EXPECT_EQ(m.height, 28);
  SetTextColor(dc, Rgb(255, 255, 255));
  SetBkColor(dc, Rgb(0, 0, 128));
  // x is 27; less the overhang of 1 and divided by the width 13 it gives column 2. y is 28, one
  // line height, which gives row 1.
  TextOut(dc, 2 * 13 + 1, 28, "Ola");
  TextOut(dc, 0 * 13 + 1, 2 * 28, "abc");
  ReleaseDC(1, dc);
  // The width comes from the text drawn furthest right: "Ola" fills columns 2 to 4, so there are
  // five. Shorter rows are padded with blanks to that width.
  EXPECT_EQ(sim::Columns(), 5);
  EXPECT_EQ(sim::RowText(1), "  Ola");
  EXPECT_EQ(sim::CellAt(3, 1).ch, 'l');
  EXPECT_EQ(sim::CellAt(3, 1).fg, Rgb(255, 255, 255));
  EXPECT_EQ(sim::CellAt(3, 1).bg, Rgb(0, 0, 128));
  ASSERT_EQ(sim::TextCalls().size(), 2u);
  EXPECT_EQ(sim::TextCalls()[0].x, 27);
  EXPECT_EQ(sim::TextCalls()[0].text, "Ola");

  // Scroll up one row and clear the last.
  dc = GetDC(1);
  // Copies 65 by 56 pixels from y 28 to y 0, so rows 1 and 2 land on rows 0 and 1. Row 2 keeps its
  // old text until the fill below clears it.
  BitBlt(dc, 0, 0, 5 * 13, 2 * 28, 0, 28);
  FillRect(dc, Rect{0, 2 * 28, 5 * 13, 3 * 28}, Rgb(0, 0, 0));
  ReleaseDC(1, dc);
  EXPECT_EQ(sim::RowText(0), "  Ola");
  EXPECT_EQ(sim::RowText(1), "abc  ");
  EXPECT_EQ(sim::RowText(2), "     ");
  EXPECT_EQ(sim::CellAt(0, 2).bg, Rgb(0, 0, 0));
}

TEST_F(Sim, Caret) {
  OpenWindow();
  CreateCaret(1, 8, 2);
  // The position can be set while the caret is hidden, and showing the caret keeps it.
  SetCaretPos(16, 44);
  EXPECT_FALSE(sim::Caret().shown);
  ShowCaret(1);
  // A copy, so it keeps these values after the caret is destroyed.
  sim::CaretState c = sim::Caret();
  EXPECT_TRUE(c.exists && c.shown);
  EXPECT_EQ(c.x, 16);
  EXPECT_EQ(c.y, 44);
  EXPECT_EQ(c.width, 8);
  DestroyCaret();
  EXPECT_FALSE(sim::Caret().exists);
}

// ---- sound ----------------------------------------------------------------

class SimAudio : public Sim {
 protected:
  void SetUp() override {
    // The base setup must come first: its Install would otherwise discard the window and the
    // device opened below.
    Sim::SetUp();
    OpenWindow();
    // The last argument is the window that receives the done messages.
    ASSERT_EQ(waveOutOpen(out_, 0, WaveFormat{}, 1), MMSYSERR_NOERROR);
  }
  // Prepares and queues a buffer whose bytes all equal index + 1, so a recording can be matched to
  // its buffer. The data and header are fixture members because the device uses them after this
  // returns. Each index must be used for one buffer at a time.
  WaveHeader* Queue(std::size_t index, std::uint32_t bytes) {
    data_[index].assign(bytes, static_cast<std::uint8_t>(index + 1));
    WaveHeader& h = headers_[index];
    h.data = data_[index].data();
    h.bufferLength = bytes;
    EXPECT_EQ(waveOutPrepareHeader(out_, &h), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(out_, &h), MMSYSERR_NOERROR);
    return &h;
  }
  // Done messages as (virtual time, header).
  std::vector<std::pair<std::uint64_t, LPARAM>> DoneUntilIdle() {
    std::vector<std::pair<std::uint64_t, LPARAM>> done;
    // Empties the queue, then lets the clock jump to the next event. Reading before waiting means
    // sim::Now() is still the moment the message arrived. The exception from WaitMessage, thrown
    // when nothing is queued or scheduled, is the normal way out.
    for (;;) {
      Msg m;
      while (PeekMessage(m, 0, true)) {
        if (m.message == MM_WOM_DONE) {
          EXPECT_EQ(m.wParam, static_cast<WPARAM>(out_));
          done.push_back({sim::Now(), m.lParam});
        }
      }
      try {
        WaitMessage();
      } catch (const std::runtime_error&) {
        return done;
      }
    }
  }

  HWAVEOUT out_ = 0;
  std::vector<std::uint8_t> data_[3];
  WaveHeader headers_[3];
};

TEST_F(SimAudio, BuffersSoundOneAfterAnother) {
  WaveHeader* a = Queue(0, 11025);  // one second at 11025 bytes per second
  // 5512 bytes last 499.95 ms. The fraction is dropped, so this buffer ends at 1000 + 499 = 1499.
  WaveHeader* b = Queue(1, 5512);
  // A buffer still in the queue belongs to the device and cannot be released. The same call
  // succeeds below, once the buffer is done.
  EXPECT_EQ(waveOutUnprepareHeader(out_, a), WAVERR_STILLPLAYING);
  auto done = DoneUntilIdle();
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0], (std::pair<std::uint64_t, LPARAM>{1000, reinterpret_cast<LPARAM>(a)}));
  EXPECT_EQ(done[1], (std::pair<std::uint64_t, LPARAM>{1499, reinterpret_cast<LPARAM>(b)}));
  EXPECT_TRUE(a->flags & WHDR_DONE);
  EXPECT_FALSE(a->flags & WHDR_INQUEUE);
  EXPECT_EQ(waveOutUnprepareHeader(out_, a), MMSYSERR_NOERROR);
  ASSERT_EQ(sim::Heard().size(), 2u);
  EXPECT_EQ(sim::Heard()[0].startMs, 0u);
  EXPECT_EQ(sim::Heard()[1].startMs, 1000u);
  EXPECT_EQ(sim::Heard()[1].bytes, data_[1]);
  EXPECT_FALSE(sim::Heard()[1].cut);
  // An idle device starts a new buffer at once.
  Sleep(500);
  Queue(2, 100);
  EXPECT_EQ(sim::Heard().back().startMs, sim::Now());
}

TEST_F(SimAudio, ResetReturnsEveryBufferAndKeepsWhatSounded) {
  WaveHeader* a = Queue(0, 11025);
  WaveHeader* b = Queue(1, 11025);
  Sleep(250);
  // Finishes both buffers at once, the playing one and the waiting one, and posts their done
  // messages in queue order.
  EXPECT_EQ(waveOutReset(out_), MMSYSERR_NOERROR);
  EXPECT_TRUE(a->flags & WHDR_DONE);
  EXPECT_TRUE(b->flags & WHDR_DONE);
  std::vector<LPARAM> done;
  Msg m;
  while (PeekMessage(m, 0, true))
    if (m.message == MM_WOM_DONE) done.push_back(m.lParam);
  EXPECT_EQ(done, (std::vector<LPARAM>{reinterpret_cast<LPARAM>(a), reinterpret_cast<LPARAM>(b)}));
  ASSERT_EQ(sim::Heard().size(), 1u);  // the second never began
  EXPECT_TRUE(sim::Heard()[0].cut);
  // 11025 * 250 / 1000 is 2756.25, and only whole bytes are kept.
  EXPECT_EQ(sim::Heard()[0].bytes.size(), 2756u);  // 250 ms of it
  // Nothing more comes later.
  EXPECT_THROW(WaitMessage(), std::runtime_error);
  EXPECT_EQ(waveOutClose(out_), MMSYSERR_NOERROR);
}

TEST_F(SimAudio, DevicesAndFaults) {
  sim::Options o;
  o.audioDevices = {"Placa A", "Fone B"};
  // Drops the device opened by SetUp, so this test uses a handle of its own and the count of opens
  // starts at 0.
  sim::Install(o);
  EXPECT_EQ(waveOutGetNumDevs(), 2u);
  std::string name;
  EXPECT_EQ(waveOutGetDevCaps(1, name), MMSYSERR_NOERROR);
  EXPECT_EQ(name, "Fone B");
  // Two devices have numbers 0 and 1, so 2 is the first one out of range.
  EXPECT_EQ(waveOutGetDevCaps(2, name), MMSYSERR_BADDEVICEID);
  HWAVEOUT h = 0;
  EXPECT_EQ(waveOutOpen(h, 2, WaveFormat{}, 1), MMSYSERR_BADDEVICEID);
  WaveFormat bad;
  bad.bitsPerSample = 12;
  EXPECT_EQ(waveOutOpen(h, 0, bad, 1), WAVERR_BADFORMAT);
  // The fault applies to one call only: the next open fails and is not counted, and the one after
  // it works.
  sim::FailNextOpen(MMSYSERR_ALLOCATED);
  EXPECT_EQ(waveOutOpen(h, WAVE_MAPPER, WaveFormat{}, 1), MMSYSERR_ALLOCATED);
  EXPECT_EQ(sim::DeviceOpens(), 0);
  ASSERT_EQ(waveOutOpen(h, WAVE_MAPPER, WaveFormat{}, 1), MMSYSERR_NOERROR);
  EXPECT_EQ(sim::DeviceOpens(), 1);
  WaveHeader header;
  std::uint8_t byte = 0;
  header.data = &byte;
  header.bufferLength = 1;
  EXPECT_EQ(waveOutWrite(h, &header), WAVERR_UNPREPARED);
  ASSERT_EQ(waveOutPrepareHeader(h, &header), MMSYSERR_NOERROR);
  // A failed release leaves the header prepared, so the same call can simply be repeated.
  sim::FailNextUnprepare(MMSYSERR_NOMEM);
  EXPECT_EQ(waveOutUnprepareHeader(h, &header), MMSYSERR_NOMEM);
  EXPECT_EQ(waveOutUnprepareHeader(h, &header), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_INVALHANDLE);
}

TEST_F(Sim, LoopingSoundsAndBeeps) {
  // Only the length and the bytes matter here; apart from the first four letters the image is all
  // zeros.
  std::uint8_t image[44] = {'R', 'I', 'F', 'F'};
  Sleep(10);
  PlaySoundImage(image, sizeof image, true);
  Sleep(200);
  // Starting a sound ends the one before it, even a looping one: the first runs from 10 to 210,
  // the second from 210 to 310.
  PlaySoundImage(image, sizeof image, false);  // replaces the first
  Sleep(100);
  StopSound();
  // Counted apart from the sounds, whose list stays at two.
  MessageBeep();
  ASSERT_EQ(sim::Sounds().size(), 2u);
  EXPECT_EQ(sim::Sounds()[0].startMs, 10u);
  EXPECT_EQ(sim::Sounds()[0].stopMs, 210u);
  EXPECT_TRUE(sim::Sounds()[0].loop);
  EXPECT_EQ(sim::Sounds()[1].stopMs, 310u);
  EXPECT_EQ(sim::Sounds()[1].image.size(), 44u);
  EXPECT_EQ(sim::Beeps(), 1);
}

// ---- Braille display ------------------------------------------------------

TEST_F(Sim, NoBrailleDisplayUnlessConnected) {
  // The default options have no display, so opening one gives the null handle 0.
  EXPECT_FALSE(BrailleLibraryAvailable());
  EXPECT_EQ(fbOpen("USB", 1, 0xC000), 0);
}

TEST_F(Sim, BrailleDisplayShowsAndReportsKeys) {
  sim::Options o;
  o.brailleDisplay = true;
  o.brailleCells = 4;
  sim::Install(o);
  OpenWindow();
  // The number is obtained at run time and given to fbOpen, which makes it the message that
  // reports display keys.
  UINT message = RegisterWindowMessage("kzLinBrl");
  ASSERT_TRUE(BrailleLibraryAvailable());
  FbHandle h = fbOpen("USB", 1, message);
  ASSERT_NE(h, 0);
  EXPECT_EQ(fbGetCellCount(h), 4);
  EXPECT_EQ(fbGetDisplayName(h, 4), "Foc");
  EXPECT_EQ(fbGetFirmwareVersion(h, 80), "1.0");
  const std::uint8_t dots[] = {1, 3};
  // Writes two cells starting at cell 1. The record shows the whole display of four, with the
  // untouched cells at 0.
  fbWrite(h, 1, 2, dots);
  fbConfigure(h, 2);
  ASSERT_EQ(sim::BrailleWrites().size(), 1u);
  EXPECT_EQ(sim::BrailleWrites()[0], (std::vector<std::uint8_t>{0, 1, 3, 0}));
  EXPECT_EQ(sim::BrailleConfigureMode(), 2);
  sim::BrailleKey(3, 17);
  Pump();
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].msg.message, message);
  EXPECT_EQ(g_seen[0].msg.wParam, 3u);
  EXPECT_EQ(g_seen[0].msg.lParam, 17);
  fbClose(h);
  // Once the handle is closed, a key on the display no longer reaches the window.
  sim::BrailleKey(3, 17);
  Msg m;
  EXPECT_FALSE(PeekMessage(m, 0, true));
}

}  // namespace
}  // namespace platform
