// The display driver over BrlAPI with a real brltty: the test plays the
// display of brltty's virtual driver over a Unix socket.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "braille/display.h"
#include "braille/testing.h"
#include "braille/translate.h"
#include "console/input.h"
#include "console/screen.h"
#include "console/testing.h"
#include "console/window.h"
#include "game/board.h"
#include "platform/backend.h"
#include "platform/brlapi/brlapi.h"
#include "platform/internal.h"
#include "platform/misc.h"
#include "platform/null/null.h"
#include "platform/sdl/sdl.h"
#include "platform/sim/sim.h"
#include "platform/text.h"
#include "tests/platform_sdl/sdl_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCells = 40;

// brltty with the virtual driver connecting to our socket, its own BrlAPI
// socket, no configuration, no speech and no screen.
class Brltty {
 public:
  bool Start() {
    char pattern[] = "/tmp/tirvan-brltty-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    dir_ = pattern;
    const std::string socketPath = dir_ + "/vr.sock";
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0)
      return false;
    // A BrlAPI socket number of our own: one no other test holds (a lock
    // that goes with its process) and no running brltty serves.
    apiNumber_ = 200 + getpid() % 700;
    for (int tries = 0; tries < 700; ++tries, apiNumber_ = 200 + (apiNumber_ - 199) % 700) {
      if (std::filesystem::exists("/var/lib/BrlAPI/" + std::to_string(apiNumber_))) continue;
      const std::string lock = "/tmp/tirvan-brlapi-" + std::to_string(apiNumber_) + ".lock";
      numberLock_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (numberLock_ >= 0 && flock(numberLock_, LOCK_EX | LOCK_NB) == 0) break;
      if (numberLock_ >= 0) close(numberLock_);
      numberLock_ = -1;
    }
    if (numberLock_ < 0) return false;
    host_ = ":" + std::to_string(apiNumber_);
    const std::string apiParameters = "auth=none,host=" + host_;
    const std::string log = dir_ + "/brltty.log";
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      const std::string device = "client:" + socketPath;
      const std::string pidFile = dir_ + "/brltty.pid";
      execlp("brltty", "brltty", "-n", "-e", "-q", "-f", "/dev/null", "-F", "/dev/null", "-b", "vr",
             "-d", device.c_str(), "-s", "no", "-x", "no", "-A", apiParameters.c_str(), "-U",
             dir_.c_str(), "-W", dir_.c_str(), "-P", pidFile.c_str(), nullptr);
      _exit(127);
    }
    if (pid_ < 0) return false;
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 15000) != 1) return false;
    display_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (display_ < 0 || !Send("cells " + std::to_string(kCells))) return false;
    reader_ = std::thread([this] { ReadLines(); });
    // Ready once the driver shows brltty's first screen and the API
    // socket is there.
    if (!NextCells(std::chrono::seconds(15))) return false;
    const std::string apiSocket = "/var/lib/BrlAPI/" + std::to_string(apiNumber_);
    for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
      if (std::filesystem::exists(apiSocket)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  void Stop() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (display_ >= 0) close(display_);
    if (listener_ >= 0) close(listener_);
    display_ = listener_ = -1;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    if (numberLock_ >= 0) close(numberLock_);
    numberLock_ = -1;
  }

  ~Brltty() { Stop(); }

  const std::string& Host() const { return host_; }
  std::string Log() const {
    std::string text;
    FILE* f = fopen((dir_ + "/brltty.log").c_str(), "r");
    if (!f) return text;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
    fclose(f);
    return text;
  }

  bool Send(const std::string& line) {
    const std::string text = line + "\n";
    return write(display_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // The next "Braille" line the driver sends within the time, as dots.
  std::optional<std::vector<std::uint8_t>> NextCells(std::chrono::milliseconds within) {
    std::unique_lock<std::mutex> lock(lock_);
    if (!arrived_.wait_for(lock, within, [this] { return next_ < shown_.size(); }))
      return std::nullopt;
    return shown_[next_++].cells;
  }

  // How long after `since` the display first showed `want`; nothing when it
  // did not within `within`.
  std::optional<Clock::duration> ShownAfter(const std::vector<std::uint8_t>& want,
                                            Clock::time_point since,
                                            std::chrono::milliseconds within) {
    std::unique_lock<std::mutex> lock(lock_);
    std::optional<Clock::duration> after;
    arrived_.wait_until(lock, since + within, [&] {
      for (const Shown& s : shown_)
        if (s.at >= since && s.cells == want) {
          after = s.at - since;
          return true;
        }
      return false;
    });
    return after;
  }

 private:
  // "1|12| |..." up to the closing quote.
  static std::vector<std::uint8_t> ParseDots(const std::string& text) {
    std::vector<std::uint8_t> cells;
    std::uint8_t cell = 0;
    for (char c : text) {
      if (c == '|' || c == '"') {
        cells.push_back(cell);
        cell = 0;
        if (c == '"') break;
      } else if (c >= '1' && c <= '8') {
        cell |= static_cast<std::uint8_t>(1 << (c - '1'));
      }
    }
    return cells;
  }

  struct Shown {
    Clock::time_point at;
    std::vector<std::uint8_t> cells;
  };

  // Every "Braille" line of the driver, as it arrives, so that brltty never
  // waits on a full socket.
  void ReadLines() {
    std::string pending;
    while (!stop_) {
      pollfd p{display_, POLLIN, 0};
      if (poll(&p, 1, 50) != 1) continue;
      char buffer[4096];
      const ssize_t n = read(display_, buffer, sizeof buffer);
      if (n <= 0) return;
      const Clock::time_point now = Clock::now();
      pending.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (line.rfind("Braille \"", 0) != 0) continue;
        std::lock_guard<std::mutex> lock(lock_);
        shown_.push_back({now, ParseDots(line.substr(9))});
        arrived_.notify_all();
      }
    }
  }

  std::string dir_, host_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<Shown> shown_;
  std::size_t next_ = 0;
  int apiNumber_ = 0;
  int listener_ = -1, display_ = -1;
  int numberLock_ = -1;  // holds apiNumber_ while open
  pid_t pid_ = -1;
};

std::vector<std::uint8_t> Expected(const std::string& row) {
  bool bracketPending = false;
  std::string cells = braille::BrailleTranslate(row, bracketPending);
  cells.resize(kCells, ' ');
  std::vector<std::uint8_t> dots;
  for (unsigned char c : cells) dots.push_back(braille::CellDots(c));
  return dots;
}

// Keys reach the queue once the reader thread's messages are dispatched.
std::vector<int> KeysWithin(std::size_t count, std::chrono::milliseconds within) {
  std::vector<int> keys;
  const auto end = Clock::now() + within;
  while (keys.size() < count && Clock::now() < end) {
    console::PumpAllMessages();
    while (console::KeyWaiting() && keys.size() < count) keys.push_back(console::TakeKey());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return keys;
}

class BrlttyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(brltty_.Start()) << brltty_.Log();
    setenv("BRLAPI_HOST", brltty_.Host().c_str(), 1);
    setenv("BRLAPI_AUTH", "none", 1);
    platform::sim::Install();
    platform::InstallBackends(nullptr, nullptr, nullptr, platform::brlapi::MakeBrailleBackend());
    console::ResetForTests();
    console::ScreenColumns = kCells;
    console::ConsoleStartup();
  }
  void TearDown() override {
    // Closes the connection before brltty goes.
    platform::sim::Install();
    braille::ResetForTests();
    brltty_.Stop();
    unsetenv("BRLAPI_HOST");
    unsetenv("BRLAPI_AUTH");
  }

  // Rows until one matches (brltty may still show its own first).
  bool Shows(const std::vector<std::uint8_t>& want) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
      const auto cells = brltty_.NextCells(std::chrono::milliseconds(500));
      if (cells && *cells == want) return true;
    }
    return false;
  }

  static bool OpenDisplay() {
    return braille::OpenBrailleDisplay(console::ConsoleWindow(), console::BrailleDisplayMessage());
  }

  Brltty brltty_;
};

TEST_F(BrlttyTest, ConsoleRowsReachTheDisplayAndItsKeysTheQueue) {
  console::EnsureConsoleWindow();
  ASSERT_TRUE(console::BrailleDisplayOpen) << brltty_.Log();
  EXPECT_TRUE(console::BrailleDisplayKeysActive);
  EXPECT_EQ(braille::CellCount(), kCells);
  const std::string description = console::BrailleDisplayDescription;
  EXPECT_EQ(description.rfind("Virtual", 0), 0u) << description;
  EXPECT_TRUE(description.ends_with(" 40 Blue")) << description;

  console::CursorTo(1, 3);
  console::WriteChars(W("Olá 123"));
  std::string row(kCells, ' ');
  W("Olá 123").copy(row.data(), 7);
  EXPECT_TRUE(Shows(Expected(row)));

  // Line down, a chord of dots 1-2, dots 1-2-4, top and bottom, line up.
  ASSERT_TRUE(brltty_.Send("LnDn"));
  EXPECT_EQ(KeysWithin(2, std::chrono::seconds(5)), (std::vector<int>{0, 80}));
  ASSERT_TRUE(brltty_.Send("PassDots 3"));
  EXPECT_EQ(KeysWithin(1, std::chrono::seconds(5)), (std::vector<int>{'b'}));
  ASSERT_TRUE(brltty_.Send("PassDots 11"));
  EXPECT_EQ(KeysWithin(1, std::chrono::seconds(5)), (std::vector<int>{'f'}));
  ASSERT_TRUE(brltty_.Send("Top"));
  EXPECT_EQ(KeysWithin(2, std::chrono::seconds(5)), (std::vector<int>{0, 71}));
  ASSERT_TRUE(brltty_.Send("Bot"));
  EXPECT_EQ(KeysWithin(2, std::chrono::seconds(5)), (std::vector<int>{0, 79}));
  ASSERT_TRUE(brltty_.Send("LnUp"));
  EXPECT_EQ(KeysWithin(2, std::chrono::seconds(5)), (std::vector<int>{0, 72}));
}

TEST_F(BrlttyTest, LongRowIsCutToTheDisplay) {
  ASSERT_TRUE(OpenDisplay()) << brltty_.Log();
  const std::string row = "TEMPO 12:05 JOGADAS 37 FIM DO JOGO AGORA";
  const std::string cells = braille::BrailleTranslate(row);
  ASSERT_GT(cells.size(), static_cast<std::size_t>(kCells));
  braille::ShowBrailleLine(row);
  std::vector<std::uint8_t> want;
  for (std::size_t i = 0; i < kCells; ++i)
    want.push_back(braille::CellDots(static_cast<std::uint8_t>(cells[i])));
  EXPECT_TRUE(Shows(want));
}

volatile sig_atomic_t pipeSignals = 0;
void CountPipeSignal(int) {
  pipeSignals = pipeSignals + 1;
}

TEST_F(BrlttyTest, BrlttyGoingAwayLeavesTheProgramRunning) {
  ASSERT_TRUE(OpenDisplay()) << brltty_.Log();
  braille::ShowBrailleLine("abc");
  EXPECT_TRUE(Shows(Expected("abc")));
  brltty_.Stop();
  // A write to the closed connection must not raise SIGPIPE, which would
  // end the program.
  struct sigaction count {
  }, previous{};
  count.sa_handler = &CountPipeSignal;
  sigaction(SIGPIPE, &count, &previous);
  pipeSignals = 0;
  for (int i = 0; i < 5; ++i) {
    braille::ShowBrailleLine("abc");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(pipeSignals, 0);
}

std::string ScreenRow(int row) {
  std::string text;
  for (int column = 0; column < kCells; ++column) text += console::CellChar(column, row);
  return text;
}

// The status row as the game writes it; the time just before.
Clock::time_point WriteStatus() {
  const Clock::time_point at = Clock::now();
  console::CursorTo(9, 20);
  console::Write(W("Número de jogadas: ") + std::to_string(game::MoveCount));
  return at;
}

// The display follows the screen: the newest row reaches it at once, however
// many rows the shuffle wrote before.
TEST_F(BrlttyTest, StatusRowReachesTheDisplayDuringAndAfterTheShuffle) {
  console::EnsureConsoleWindow();
  ASSERT_TRUE(console::BrailleDisplayOpen) << brltty_.Log();
  game::Playing = false;
  game::InitBoard();
  game::MoveCount = 0;
  // Half a shuffle, then the status.
  for (int i = 0; i < 100; ++i)
    game::MoveTile(game::ShuffleKeys[static_cast<int>(platform::RandomReal() * 4)]);
  Clock::time_point at = WriteStatus();
  const auto during = brltty_.ShownAfter(Expected(ScreenRow(19)), at, std::chrono::seconds(10));
  ASSERT_TRUE(during) << "never shown";
  game::ShuffleBoard();
  at = WriteStatus();
  const auto after = brltty_.ShownAfter(Expected(ScreenRow(19)), at, std::chrono::seconds(10));
  ASSERT_TRUE(after) << "never shown";
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  std::printf(
      "status row shown %.1f ms (during the shuffle) and %.1f ms (after it) after written\n",
      ms(*during), ms(*after));
  EXPECT_LT(*during, std::chrono::milliseconds(500));
  EXPECT_LT(*after, std::chrono::milliseconds(500));
}

// Seconds for `shuffles` shuffles of the game's board on a fresh console,
// with brltty's display attached or without a display; -1 when the display
// is not as asked. The console runs on the simulated window, or in an SDL
// window when `sdl` is set (an X server must be there).
double ShuffleSeconds(bool display, int shuffles, bool sdl = false) {
  platform::sim::Install();
  platform::InstallBackends(sdl ? platform::MakeRealClock() : nullptr,
                            sdl ? platform::sdl::MakeWindowBackend() : nullptr, nullptr,
                            display ? platform::brlapi::MakeBrailleBackend() : nullptr);
  console::ResetForTests();
  console::ScreenColumns = kCells;
  console::ConsoleStartup();
  console::EnsureConsoleWindow();
  if (console::BrailleDisplayOpen != display) return -1;
  game::Playing = false;
  game::InitBoard();
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < shuffles; ++i) game::ShuffleBoard();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct ShuffleTimes {
  double without = 0, with = 0;  // seconds per shuffle
};

// Rounds taken in turn with and without the display, so that a change of
// the machine's load falls on both; the median round of each, so that one
// round a busy machine held back does not decide.
ShuffleTimes MeasureShuffles(int rounds, int shuffles, bool sdl) {
  std::vector<double> without, with;
  for (int round = 0; round < rounds; ++round) {
    const double a = ShuffleSeconds(false, shuffles, sdl);
    const double b = ShuffleSeconds(true, shuffles, sdl);
    if (a < 0 || b < 0) return {-1, -1};
    without.push_back(a / shuffles);
    with.push_back(b / shuffles);
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  return {median(without), median(with)};
}

void Report(const char* where, const ShuffleTimes& t) {
  std::printf("one shuffle %s: %.3f ms without a display, %.3f ms with (%+.1f %%)\n", where,
              t.without * 1000, t.with * 1000, (t.with / t.without - 1) * 100);
}

// Writing to the display never holds the game back. The simulated window
// draws almost for free, so there the bound only catches writes that wait.
TEST_F(BrlttyTest, ShuffleTakesNoLongerWithTheDisplayAttached) {
  const ShuffleTimes t = MeasureShuffles(7, 10, false);
  ASSERT_GE(t.with, 0) << brltty_.Log();
  Report("on the simulated window", t);
  EXPECT_LT(t.with, t.without * 2 + 0.005);
}

// A sanitizer build pays for its checks in the writer thread and the row
// translation, which a window shuffle does not otherwise do; the bound still
// catches writes that wait for brltty (thousands of times slower).
#if defined(__SANITIZE_ADDRESS__)
constexpr double kWindowMargin = 3.0;
#else
constexpr double kWindowMargin = 1.5;
#endif

// In a real window, as the game runs: the target is 10 %; the margin leaves
// room for a loaded machine (rounds vary by about 15 %, and a sanitizer
// build under load much more). A shuffle in the window costs about 0.2 ms
// (input comes from the video thread, not from the X server on every look
// at the messages), so the display's own fixed cost (about 0.1 ms of
// translation and hand-over per shuffle) gets a floor of half a
// millisecond, still far below one write that waits for brltty.
TEST_F(BrlttyTest, ShuffleInAWindowTakesNoLongerWithTheDisplayAttached) {
  sdltest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start());
  platform::internal::SetSimulatedExit(true);
  const ShuffleTimes t = MeasureShuffles(7, 4, true);
  platform::InstallBackends(nullptr, platform::null::MakeWindowBackend(), nullptr, nullptr);
  ASSERT_GE(t.with, 0) << brltty_.Log();
  Report("in an SDL window", t);
  EXPECT_LT(t.with, t.without * kWindowMargin + 0.0005);
}

TEST(BrlapiWithoutBrltty, OpenAnswersNoDisplay) {
  // A BrlAPI socket nobody listens on.
  setenv("BRLAPI_HOST", ":999", 1);
  platform::sim::Install();
  platform::InstallBackends(nullptr, nullptr, nullptr, platform::brlapi::MakeBrailleBackend());
  console::ResetForTests();
  console::ConsoleStartup();
  console::EnsureConsoleWindow();
  EXPECT_FALSE(console::BrailleDisplayOpen);
  EXPECT_EQ(braille::CellCount(), 0);
  unsetenv("BRLAPI_HOST");
}

}  // namespace
