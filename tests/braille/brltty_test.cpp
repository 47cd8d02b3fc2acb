// The display driver over BrlAPI with a real brltty: the test plays the
// display of brltty's virtual driver over a Unix socket.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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
#include "platform/backend.h"
#include "platform/brlapi/brlapi.h"
#include "platform/sim/sim.h"
#include "platform/text.h"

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
    // A BrlAPI socket number of our own.
    apiNumber_ = 200 + getpid() % 700;
    while (std::filesystem::exists("/var/lib/BrlAPI/" + std::to_string(apiNumber_)))
      apiNumber_ = 200 + (apiNumber_ - 199) % 700;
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
    const auto end = Clock::now() + within;
    for (;;) {
      for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
        const std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        if (line.rfind("Braille \"", 0) == 0) return ParseDots(line.substr(9));
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{display_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
      char buffer[4096];
      const ssize_t n = read(display_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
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

  std::string dir_, host_, pending_;
  int apiNumber_ = 0;
  int listener_ = -1, display_ = -1;
  pid_t pid_ = -1;
};

std::vector<std::uint8_t> Expected(const std::string& row) {
  std::string cells = braille::BrailleTranslate(row);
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
