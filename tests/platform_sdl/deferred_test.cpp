// The SDL window as the programs open it: a short look at the X display
// answers its size at once, and SDL's video starts in the background once
// the first sound plays (or after a short wait without one). Meanwhile the
// window lives in its canvas; it comes up as it was drawn, titled and shown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/firstsound.h"
#include "platform/messages.h"
#include "platform/null/null.h"
#include "platform/sdl/sdl.h"
#include "platform/sdl/video.h"
#include "platform/window.h"
#include "tests/platform_sdl/sdl_fixture.h"

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

constexpr COLORREF kRed = 0x0000FF;

LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// Whether the X server has a window of that name (asked from outside).
bool XHasWindow(const std::string& name) {
  return std::system(("xdotool search --name '^" + name + "$' >/dev/null 2>&1").c_str()) == 0;
}

// Reads messages, as a program's wait does, until the X server shows the
// window or the time is up; the milliseconds it took, or -1.
long PumpUntilShown(const std::string& name, int limitMs) {
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(limitMs)) {
    Msg m;
    while (PeekMessage(m, 0, true)) DispatchMessage(m);
    if (XHasWindow(name))
      return static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    Sleep(10);
  }
  return -1;
}

class DeferredWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new sdltest::Xvfb;
    server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(server_->Display().empty());
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", ("/tmp/tirvan-deferred-" + std::to_string(getpid())).c_str(), 1);
    platform::testing::ResetSoundStarted();
  }
  void TearDown() override {
    InstallBackends(nullptr, null::MakeWindowBackend(), null::MakeAudioBackend(), nullptr);
    std::remove(std::getenv("SDL_DISKAUDIOFILE"));
    // Every SDL video call the backend made was on its video thread.
    EXPECT_EQ(sdl::testing::OffThreadVideoCalls(), 0u);
  }
  // Sound before window, as the programs start them.
  void Install() {
    ASSERT_TRUE(sdl::DisplayReachable());
    std::unique_ptr<AudioBackend> audio = sdl::MakeAudioBackend();
    std::unique_ptr<WindowBackend> window = sdl::MakeWindowBackend();
    InstallBackends(MakeRealClock(), std::move(window), std::move(audio),
                    null::MakeBrailleBackend());
  }
  // A window with a red band across its top, drawn before it is up.
  void OpenDrawn(const std::string& title) {
    ASSERT_EQ(CreateWindow("provisorio", 320, 200, &Proc), 1);
    SetWindowText(1, title);
    ShowWindow(1, false);
    HDC dc = GetDC(1);
    FillRect(dc, Rect{0, 0, 320, 40}, kRed);
    ReleaseDC(1, dc);
  }

  static sdltest::Xvfb* server_;
};
sdltest::Xvfb* DeferredWindowTest::server_ = nullptr;

TEST_F(DeferredWindowTest, TheDisplaysSizeIsKnownBeforeItsVideoStarts) {
  Install();
  // Xvfb's one output, no panels: SDL's answer once it is up is the same.
  const Rect early = GetWorkArea();
  const int wide = GetSystemMetrics(SM_CXSCREEN), high = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_EQ(early.right - early.left, 1024);
  EXPECT_EQ(early.bottom - early.top, 768);
  EXPECT_EQ(wide, 1024);
  EXPECT_EQ(high, 768);
  OpenDrawn("Medida");
  ASSERT_GE(PumpUntilShown("Medida", 5000), 0);
  const Rect late = GetWorkArea();
  EXPECT_EQ(late.left, early.left);
  EXPECT_EQ(late.top, early.top);
  EXPECT_EQ(late.right, early.right);
  EXPECT_EQ(late.bottom, early.bottom);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), wide);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), high);
}

TEST_F(DeferredWindowTest, TheWindowComesUpAsDrawnAfterTheFirstSound) {
  Install();
  OpenDrawn("Com som");
  // The window's rectangle is its requested size while it waits.
  const Rect waiting = GetWindowRect(1);
  EXPECT_EQ(waiting.right - waiting.left, 320);
  EXPECT_EQ(waiting.bottom - waiting.top, 200);

  HWAVEOUT h = 0;
  const WaveFormat mono8;  // the default: 8-bit mono at 11025 Hz
  ASSERT_EQ(waveOutOpen(h, WAVE_MAPPER, mono8, 1), MMSYSERR_NOERROR);
  std::vector<std::uint8_t> sound(11025 / 4, 200);
  WaveHeader header{sound.data(), static_cast<std::uint32_t>(sound.size())};
  waveOutPrepareHeader(h, &header);
  ASSERT_EQ(waveOutWrite(h, &header), MMSYSERR_NOERROR);
  EXPECT_TRUE(AwaitSoundStarted(std::chrono::milliseconds(2000)));

  ASSERT_GE(PumpUntilShown("Com som", 5000), 0);
  sdltest::Screenshot shot;
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(shot.Take(sdltest::BackendWindow()));
    if (sdltest::CountColour(shot, Rect{0, 0, 320, 40}, kRed) == 320 * 40) break;
    Sleep(20);
    Msg m;
    while (PeekMessage(m, 0, true)) DispatchMessage(m);
  }
  EXPECT_EQ(sdltest::CountColour(shot, Rect{0, 0, 320, 40}, kRed), 320 * 40);
  EXPECT_EQ(sdltest::CountColour(shot, Rect{0, 40, 320, 200}, kRed), 0);

  // Until the device has played it (asked through the queue, whose lock
  // orders the device thread's marks).
  while (waveOutUnprepareHeader(h, &header) == WAVERR_STILLPLAYING) {
    Msg m;
    while (PeekMessage(m, 0, true)) DispatchMessage(m);
    Sleep(10);
  }
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(DeferredWindowTest, WithoutAnySoundTheWindowStillComesUp) {
  Install();
  OpenDrawn("Sem som");
  EXPECT_GE(PumpUntilShown("Sem som", 5000), 0);
}

TEST_F(DeferredWindowTest, GoingAwayBeforeTheDisplayConnectedIsClean) {
  Install();
  OpenDrawn("Breve");
  InstallBackends(nullptr, null::MakeWindowBackend(), null::MakeAudioBackend(), nullptr);
  EXPECT_FALSE(XHasWindow("Breve"));
}

TEST_F(DeferredWindowTest, AnUnreachableDisplayIsNoDisplay) {
  const std::string saved = server_->Display();
  setenv("DISPLAY", ":987", 1);  // no server there
  EXPECT_FALSE(sdl::DisplayReachable());
  setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
