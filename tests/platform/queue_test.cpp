/*
 * Checks the message queue and what hangs on it: windows, painting, key translation, waiting,
 * program exit and random numbers. Messages are posted or sent, Drain takes them through the usual
 * peek, translate and dispatch loop, and the Recorder procedure notes in g_seen what reaches the
 * window. The fixture installs the simulated platform before each test, so time stands at 0 and
 * the first window gets handle 1. Two tests use the real clock or the real exit instead.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/internal.h"
#include "platform/messages.h"
#include "platform/misc.h"
#include "platform/sim/sim.h"
#include "platform/window.h"

namespace platform {
namespace {

std::vector<Msg> g_seen;  // what the test window procedure received

// Notes the message before acting on it, so messages sent from inside DefWindowProc come later in
// g_seen than the one that caused them.
LRESULT Recorder(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back(Msg{hwnd, message, wParam, lParam});
  if (message == WM_GETMINMAXINFO) {
    // lParam carries a pointer to the limits; what is written here is what the window system uses
    // afterwards.
    auto* limits = reinterpret_cast<MinMaxInfo*>(lParam);
    limits->maxTrackX = 400;
    limits->maxTrackY = 300;
  }
  if (message == WM_PAINT) {
    Rect r;
    // The BeginPaint and EndPaint pair validates the window. Without it WM_PAINT would keep coming
    // back and Drain would not end.
    HDC dc = BeginPaint(hwnd, r);
    EndPaint(hwnd, dc);
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

class Queue : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Install();
    g_seen.clear();
  }
  // Forgets the messages of creation, so a test's indexes into g_seen start with its own messages.
  HWND Open() {
    HWND w = CreateWindow("t", 300, 200, Recorder);
    g_seen.clear();
    return w;
  }
  // Returns what came out of the queue, while g_seen also holds what was sent directly.
  // Translating comes before dispatching, so a key's character is already waiting when the key
  // itself is handled.
  static std::vector<UINT> Drain() {
    std::vector<UINT> got;
    Msg m;
    while (PeekMessage(m, 0, true)) {
      got.push_back(m.message);
      TranslateMessage(m);
      DispatchMessage(m);
    }
    return got;
  }
};

TEST_F(Queue, CreateAsksForLimitsThenCreates) {
  HWND w = CreateWindow("Janela", 300, 200, Recorder);
  EXPECT_EQ(w, 1);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].message, WM_GETMINMAXINFO);
  EXPECT_EQ(g_seen[1].message, WM_CREATE);
  EXPECT_EQ(sim::SizeLimits().maxTrackX, 400);
  // Defaults the procedure did not change come from the screen.
  EXPECT_EQ(sim::SizeLimits().maxSizeX, 1024 + 2 * 4);
  EXPECT_EQ(sim::WindowTitle(), "Janela");
}

TEST_F(Queue, FilterTakesOnlyThatWindowsMessages) {
  Open();
  PostMessage(0, WM_QUIT, 3, 0);
  PostMessage(1, WM_NOTIFY, 0, 0);
  Msg m;
  // The quit message was posted first, but it belongs to window 0, so a filter on window 1 passes
  // over it. A filter of 0 takes messages of any window.
  ASSERT_TRUE(PeekMessage(m, 1, false));
  EXPECT_EQ(m.message, WM_NOTIFY);
  ASSERT_TRUE(PeekMessage(m, 1, true));  // not removed by the look before
  EXPECT_EQ(m.message, WM_NOTIFY);
  EXPECT_FALSE(PeekMessage(m, 1, true));
  ASSERT_TRUE(PeekMessage(m, 0, true));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.hwnd, 0);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_FALSE(PeekMessage(m, 0, true));
}

TEST_F(Queue, PaintIsAnsweredWhenNothingElseWaits) {
  HWND w = Open();
  Msg m;
  EXPECT_FALSE(PeekMessage(m, 0, true));
  Rect r{8, 16, 24, 32};
  InvalidateRect(w, &r);
  PostMessage(w, WM_NOTIFY, 0, 0);
  ASSERT_TRUE(PeekMessage(m, 0, true));
  EXPECT_EQ(m.message, WM_NOTIFY);  // posted messages first
  ASSERT_TRUE(PeekMessage(m, 0, true));
  EXPECT_EQ(m.message, WM_PAINT);
  ASSERT_TRUE(PeekMessage(m, w, true));  // stays until validated
  EXPECT_EQ(m.message, WM_PAINT);
  Rect update;
  HDC dc = BeginPaint(w, update);
  // BeginPaint hands out the invalid rectangle and clears it, so no paint message is left after
  // this.
  EXPECT_EQ(update, r);
  EndPaint(w, dc);
  EXPECT_FALSE(PeekMessage(m, 0, true));
}

TEST_F(Queue, UpdateRegionIsAUnionInsideTheClientArea) {
  HWND w = Open();
  Rect a{0, 0, 10, 10}, b{20, 30, 40, 50};
  InvalidateRect(w, &a);
  InvalidateRect(w, &b);
  UpdateWindow(w);
  // Two invalid rectangles give one WM_PAINT, and UpdateWindow delivers it straight to the
  // procedure without the queue.
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].message, WM_PAINT);
  UpdateWindow(w);  // nothing invalid any more
  EXPECT_EQ(g_seen.size(), 1u);
  // A null rectangle invalidates the whole client area.
  InvalidateRect(w, nullptr);
  Rect update;
  BeginPaint(w, update);
  // Client area of a 300 x 200 window with 4-pixel frames and a 20-pixel caption.
  EXPECT_EQ(update, (Rect{0, 0, 292, 172}));
}

TEST_F(Queue, TranslateMakesTheCharacterTheNextMessage) {
  Open();
  // The low bits hold a repeat count of 1; the character the key produces travels in the bits from
  // KEY_CHAR_SHIFT up.
  LPARAM withA = 1 | (LPARAM{'a'} << KEY_CHAR_SHIFT);
  PostMessage(1, WM_KEYDOWN, 'A', withA);
  PostMessage(1, WM_KEYUP, 'A', 0);
  PostMessage(1, WM_SYSKEYDOWN, 'B', KEY_ALT_BIT | (LPARAM{'b'} << KEY_CHAR_SHIFT));
  PostMessage(1, WM_KEYDOWN, VK_UP, 1);
  // WM_CHAR comes before the WM_KEYUP that was already waiting, so the character goes to the front
  // and not to the end. VK_UP carries no character and produces no extra message.
  EXPECT_EQ(Drain(), (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSCHAR,
                                        WM_KEYDOWN}));
  EXPECT_EQ(g_seen[1].wParam, WPARAM{'a'});
  EXPECT_EQ(g_seen[4].wParam, WPARAM{'b'});
}

TEST_F(Queue, DefaultHandlingClosesTheWindow) {
  HWND w = Open();
  PostMessage(w, WM_SYSKEYDOWN, VK_F4, 0);  // F4 without Alt: nothing
  PostMessage(w, WM_SYSKEYDOWN, VK_F4, KEY_ALT_BIT);
  Drain();
  std::vector<UINT> got;
  for (const Msg& m : g_seen) got.push_back(m.message);
  // The second F4 makes DefWindowProc send WM_CLOSE, whose default handling destroys the window.
  // Both arrive by direct call, so they are looked for in g_seen and not in Drain's result.
  EXPECT_EQ(got, (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_CLOSE, WM_DESTROY}));
  EXPECT_FALSE(sim::WindowExists());
  EXPECT_EQ(GetActiveWindow(), 0);
  // Messages for the window that is gone reach nobody.
  g_seen.clear();
  EXPECT_EQ(SendMessage(w, WM_NOTIFY, 0, 0), 0);
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(Queue, SetWindowProcReturnsThePreviousOne) {
  HWND w = Open();
  // From here on the messages go to DefWindowProc and the recorder sees none.
  EXPECT_EQ(SetWindowProc(w, DefWindowProc), &Recorder);
  SendMessage(w, WM_NOTIFY, 0, 0);
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(Queue, RegisteredMessages) {
  UINT a = RegisterWindowMessage("kzLinBrl");
  EXPECT_GE(a, WM_REGISTERED_FIRST);
  EXPECT_EQ(RegisterWindowMessage("kzLinBrl"), a);
  EXPECT_EQ(RegisterWindowMessage("KZLINBRL"), a);  // names compare without case
  EXPECT_NE(RegisterWindowMessage("outra"), a);
  // A new platform does not forget registered names, so an identifier that a program has stored
  // stays valid.
  sim::Install();
  EXPECT_EQ(RegisterWindowMessage("kzLinBrl"), a);
}

TEST_F(Queue, WaitMessageWaitsForAMessageNotYetSeen) {
  Open();
  PostMessage(0, WM_QUIT, 0, 0);
  WaitMessage();  // new: returns at once
  // Simulated time has not moved, which shows that the wait did not sleep.
  EXPECT_EQ(sim::Now(), 0u);
  Msg m;
  // The filter skips the quit message, but this look still marks it as seen, so the next wait does
  // not return for it.
  EXPECT_FALSE(PeekMessage(m, 1, true));  // looked at, but left in the queue
  // Runs when the simulated clock reaches 700, which is the time the wait has to end at.
  sim::At(700, [] { PostMessage(1, WM_NOTIFY, 0, 0); });
  WaitMessage();  // the quit message is old news
  EXPECT_EQ(sim::Now(), 700u);
  ASSERT_TRUE(PeekMessage(m, 1, true));
  EXPECT_EQ(m.message, WM_NOTIFY);
}

TEST_F(Queue, PostFromAnotherThreadWakesTheRealClock) {
  InstallBackends(MakeRealClock(), nullptr, nullptr, nullptr);
  auto start = std::chrono::steady_clock::now();
  std::thread poster([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PostMessage(1, MM_WOM_DONE, 0, 0);
  });
  // Without the wake-up this would run into its 20 s timeout.
  Msg m;
  while (!PeekMessage(m, 0, true)) Clock().WaitForEvent(20000);
  poster.join();
  EXPECT_EQ(m.message, MM_WOM_DONE);
  // 10 seconds lies far above the 50 ms delay and far below the 20 s timeout, so a slow machine
  // passes and a lost wake-up does not.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(Queue, ConcurrentPostsAllArriveInOrderPerThread) {
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // wParam names the thread and lParam counts its posts, so the reader can check each thread's
      // order by itself; between threads any order is allowed.
      for (int i = 0; i < kEach; ++i) PostMessage(1, WM_NOTIFY, t, i);
    });
  std::vector<int> next(kThreads, 0);
  int total = 0;
  Msg m;
  while (total < kThreads * kEach) {
    // Polls without waiting, so that reading competes with the posting threads all the time.
    if (!PeekMessage(m, 0, true)) continue;
    ASSERT_EQ(m.lParam, next[m.wParam]) << "thread " << m.wParam;
    ++next[m.wParam];
    ++total;
  }
  for (auto& t : threads) t.join();
  // All 4 * 2000 = 8000 messages are accounted for, and a further one would be a duplicate.
  EXPECT_FALSE(PeekMessage(m, 0, true));
}

TEST_F(Queue, ExitRunsTheRoutinesInReverseAndUnwindsToTheTest) {
  std::vector<int> order;
  AddExitRoutine([&] { order.push_back(1); });
  AddExitRoutine([&] { order.push_back(2); });
  try {
    // Under the simulated platform the exit is thrown as ProgramEnded, which lets a test go on
    // after it.
    ExitProgram(7);
    FAIL() << "ExitProgram returned";
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.code, 7);
  }
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  // The second exit still throws but finds no routines left, so the list stays at 2 entries.
  EXPECT_THROW(ExitProgram(0), ProgramEnded);  // the routines ran once
  EXPECT_EQ(order.size(), 2u);
}

TEST_F(Queue, TheRealPlatformEndsTheProcessAfterTheRoutines) {
  // Makes ExitProgram end the process for real, which EXPECT_EXIT confines to its child. The
  // switch is turned back at the end, as it belongs to the whole process and not to the fixture.
  internal::SetSimulatedExit(false);
  AddExitRoutine([] { std::fputs("primeira\n", stderr); });
  AddExitRoutine([] { std::fputs("segunda\n", stderr); });
  // The routine added last writes first, so the expected text has "segunda" before "primeira".
  EXPECT_EXIT(ExitProgram(3), ::testing::ExitedWithCode(3), "segunda\nprimeira");
  internal::SetSimulatedExit(true);
}

// Exit code 5 stands for the refusal under test; 9 means that standard input could not be
// redirected and nothing was tested.
TEST(RealPlatform, WithoutDisplayOrTerminalRefusesToStart) {
  EXPECT_EXIT(
      {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        if (!std::freopen("/dev/null", "r", stdin)) std::exit(9);
        std::exit(StartRealPlatform() ? 0 : 5);
      },
      ::testing::ExitedWithCode(5), "no graphical display");
}

TEST_F(Queue, RandomIsSeededAndInRange) {
  std::vector<int> first;
  for (int i = 0; i < 50; ++i) first.push_back(Random(9));
  // Installing again restarts the sequence, so both runs of 50 numbers have to agree.
  sim::Install();
  std::vector<int> second;
  for (int i = 0; i < 50; ++i) second.push_back(Random(9));
  EXPECT_EQ(first, second);
  std::vector<int> counts(9, 0);
  for (int i = 0; i < 9000; ++i) {
    int r = Random(9);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 9);
    ++counts[r];
  }
  // 9000 draws over 9 values average 1000 each. The fixed seed makes the counts repeat from run to
  // run, so the limit of 800 does not fail by chance.
  for (int c : counts) EXPECT_GT(c, 800);
  // A range without any values gives 0 instead of a division by zero.
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-3), 0);
  double x = RandomReal();
  EXPECT_GE(x, 0.0);
  EXPECT_LT(x, 1.0);
}

}  // namespace
}  // namespace platform
