// Choosing the real backends by their driver tables, and the order they go
// down in.
#include "platform/drivers/drivers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/null/null.h"
#include "platform/sim/sim.h"

namespace platform {
namespace {

// Runs fn in a child with standard input not a terminal and no display;
// exits 0 when fn returns true.
template <typename Fn>
[[noreturn]] void InChild(const char* variable, const char* value, Fn fn) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  if (!std::freopen("/dev/null", "r", stdin)) std::exit(9);
  ::setenv(variable, value, 1);
  // 5 means that the choice was refused, apart from the 9 of a failed redirection. The tests call
  // this inside EXPECT_EXIT, whose statement runs in a child process, so the changed environment
  // does not reach the tests that follow.
  std::exit(fn() ? 0 : 5);
}

TEST(Drivers, EachServiceHasItsTableWithANullDriver) {
  // Joins the names with single blanks, "sdl", "sdl term", "sdl term null", so one comparison
  // covers both the set of drivers and their order.
  auto names = [](const auto& table) {
    std::string all;
    for (const auto& d : table) all += std::string(all.empty() ? "" : " ") + d.name;
    return all;
  };
  EXPECT_EQ(names(WindowDrivers()), "sdl term null");
  EXPECT_EQ(names(AudioDrivers()), "sdl null");
  EXPECT_EQ(names(BrailleDrivers()), "brlapi null");
}

TEST(Drivers, TheEnvironmentNamesTheDriver) {
  // A null window is never chosen unasked, but named it runs anywhere.
  EXPECT_EXIT(InChild("TIRVAN_WINDOW", "null", [] { return ChooseWindow() != nullptr; }),
              ::testing::ExitedWithCode(0), "");
  // No sound: the null audio backend has no device and plays in silence.
  EXPECT_EXIT(InChild("TIRVAN_AUDIO", "null",
                      [] {
                        auto audio = ChooseAudio();
                        // The pointer is tested first: a refused choice then ends as a plain
                        // false, exit code 5, and not as a crash.
                        return audio && audio->NumDevs() == 0;
                      }),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(InChild("TIRVAN_BRAILLE", "null",
                      [] {
                        auto braille = ChooseBraille();
                        return braille && !braille->Available();
                      }),
              ::testing::ExitedWithCode(0), "");
}

// With no display and no terminal on standard input, neither sdl nor term can run, although the
// null driver could. Naming one of them must give a null result and a message, not a quiet switch
// to another driver.
TEST(Drivers, ANamedDriverThatCannotRunIsAnErrorNotAFallback) {
  struct Case {
    const char* variable;
    const char* value;
    bool (*choose)();
    // Matched as a regular expression against the child's standard error, which is why the
    // parentheses in the cases are escaped.
    const char* message;
  };
  // A lambda without captures converts to the plain function pointer in Case.
  const auto window = [] { return ChooseWindow() != nullptr; };
  // Three kinds of refusal: a known driver that cannot run, a name not in the table, and "NULL",
  // which shows that names are compared with case. For unknown names the message lists the table
  // in its order.
  const Case cases[] = {
      {"TIRVAN_WINDOW", "term", window, "TIRVAN_WINDOW=term: that window driver cannot run here"},
      {"TIRVAN_WINDOW", "sdl", window, "TIRVAN_WINDOW=sdl: that window driver cannot run here"},
      {"TIRVAN_WINDOW", "x11", window,
       "TIRVAN_WINDOW=x11: no such window driver \\(sdl, term, null\\)"},
      {"TIRVAN_AUDIO", "alsa", [] { return ChooseAudio() != nullptr; },
       "TIRVAN_AUDIO=alsa: no such audio driver \\(sdl, null\\)"},
      {"TIRVAN_BRAILLE", "NULL", [] { return ChooseBraille() != nullptr; },
       "TIRVAN_BRAILLE=NULL: no such Braille driver \\(brlapi, null\\)"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(InChild(c.variable, c.value, c.choose), ::testing::ExitedWithCode(5), c.message)
        << c.variable << "=" << c.value;
}

// The threadsafe style starts the test program anew for the child instead of just forking, so
// backends installed by earlier tests in this process are not inherited. The style is set back
// afterwards for the other death tests.
TEST(Drivers, AServiceUsedBeforeAnyInstallEndsTheProgram) {
  // A fresh process has nothing installed.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(waveOutGetNumDevs(), "no audio backend installed");
  GTEST_FLAG_SET(death_test_style, "fast");
}

// Backends that note when they go.
std::vector<std::string> g_gone;
// Does nothing but record its destruction; its waits return at once.
struct GoneClock : ClockBackend {
  ~GoneClock() override { g_gone.push_back("clock"); }
  TimeOfDay LocalTime() override { return {}; }
  void Sleep(int) override {}
  std::uint32_t TickCount() override { return 0; }
  void WaitForEvent(int) override {}
  void WakeWaiters() override {}
};

TEST(Drivers, ReplacedBackendsGoDownBeforeTheClock) {
  sim::Install();
  struct Audio final : AudioBackend {
    ~Audio() override { g_gone.push_back("audio"); }
    unsigned NumDevs() override { return 0; }
    unsigned DevCaps(unsigned, std::string&) override { return MMSYSERR_BADDEVICEID; }
    unsigned Open(WaveStream& s, std::unique_ptr<WavePlayer>& p) override {
      // The caller gets a working player through p, so waveOutOpen succeeds and leaves a stream
      // open for the teardown to deal with.
      p = MakeSilentPlayer(s);
      return MMSYSERR_NOERROR;
    }
    bool PlaySoundImage(const std::uint8_t*, std::size_t, bool) override { return true; }
    void StopSound() override {}
    void Beep() override {}
  };
  InstallBackends(std::make_unique<GoneClock>(), null::MakeWindowBackend(),
                  std::make_unique<Audio>(), null::MakeBrailleBackend());
  HWAVEOUT h = 0;
  WaveFormat f;
  ASSERT_EQ(waveOutOpen(h, WAVE_MAPPER, f, 0), MMSYSERR_NOERROR);  // a playing thread
  // Leaves in the list just what the next Install destroys.
  g_gone.clear();
  sim::Install();
  // The clock has to outlive the audio backend: a stream is still open at this moment, and its
  // playing side may use the clock until it has been stopped.
  EXPECT_EQ(g_gone, (std::vector<std::string>{"audio", "clock"}));
  // The handle was never closed by this test, yet it is no longer valid.
  EXPECT_EQ(waveOutClose(h), MMSYSERR_INVALHANDLE);  // its stream went with it
}

}  // namespace
}  // namespace platform
