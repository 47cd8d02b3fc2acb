// The terminal backend in a real terminal: term_echo runs in a tmux pane.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "tests/platform_term/tmux_pane.h"

namespace {

using tmux_pane::Quote;
using tmux_pane::ReadFile;
namespace fs = std::filesystem;

class TerminalTest : public tmux_pane::ShellPane {
 protected:
  // Starts term_echo; returns its process id once its window is shown.
  pid_t Start() {
    const std::string pidFile = (dir_ / "pid").string();
    RunInShell(Quote(TERM_ECHO_PATH) + " " + Quote(pidFile));
    if (!WaitFor([&] { return !ReadFile(pidFile).empty(); })) return 0;
    if (!ScreenShows("Olá, terminal!")) return 0;
    return static_cast<pid_t>(std::stol(ReadFile(pidFile)));
  }
  void ExpectRestored(const std::string& rc) { ShellPane::ExpectRestored(rc, "Olá, terminal!"); }
};

TEST_F(TerminalTest, DrawsInColourEchoesKeysAndRestoresOnEscape) {
  ASSERT_NE(Start(), 0) << Screen();
  EXPECT_EQ(Flag("alternate_on"), "1");
  EXPECT_EQ(Flag("mouse_sgr_flag"), "1");
  EXPECT_EQ(Flag("mouse_standard_flag"), "1");
  const std::string coloured = ScreenWithColours();
  EXPECT_NE(coloured.find("38;2;255;128;0"), std::string::npos) << coloured;
  EXPECT_NE(coloured.find("48;2;0;0;160"), std::string::npos) << coloured;
  EXPECT_TRUE(ScreenShows("screen 80x30"));
  EXPECT_TRUE(ScreenShows("focus in"));

  Keys("Up");
  EXPECT_TRUE(ScreenShows("down 38\n")) << Screen();
  Keys("C-Up");
  EXPECT_TRUE(ScreenShows("down 38 ctrl")) << Screen();
  Keys("S-F5");
  EXPECT_TRUE(ScreenShows("down 116 shift")) << Screen();
  Keys("x");
  EXPECT_TRUE(ScreenShows("down 88\nchar 120\n")) << Screen();
  Keys("C-h");  // Ctrl+Backspace in xterm: the character comes with Ctrl held
  EXPECT_TRUE(ScreenShows("down 8 ctrl\nchar 8 ctrl")) << Screen();
  Keys("M-a");
  EXPECT_TRUE(ScreenShows("sysdown 65 alt\nsyschar 97 alt")) << Screen();
  Tmux("send-keys -t t -l " + Quote("ç"));
  EXPECT_TRUE(ScreenShows("char 231")) << Screen();
  // A left click at column 10, row 5, then the wheel away from the user.
  Tmux("send-keys -t t -H 1b 5b 3c 30 3b 31 30 3b 35 4d");
  EXPECT_TRUE(ScreenShows("left 9,4 held")) << Screen();
  Tmux("send-keys -t t -H 1b 5b 3c 30 3b 31 30 3b 35 6d 1b 5b 3c 36 34 3b 31 3b 31 4d");
  EXPECT_TRUE(ScreenShows("wheel 120")) << Screen();

  // The caret is the terminal's cursor, at the start of the row below the
  // last line.
  std::istringstream rows(Screen());
  std::string row;
  int last = -1;
  for (int y = 0; std::getline(rows, row); ++y) {
    if (!row.empty()) last = y;
  }
  EXPECT_TRUE(WaitFor([&] { return Flag("cursor_flag") == "1"; }));
  EXPECT_EQ(Flag("cursor_x"), "0");
  EXPECT_EQ(Flag("cursor_y"), std::to_string(last + 1));

  Keys("Escape");
  ExpectRestored("0");
}

TEST_F(TerminalTest, LogScrollsByCopyingCells) {
  ASSERT_NE(Start(), 0) << Screen();
  for (int i = 0; i < 20; ++i) Keys("Down");
  ASSERT_TRUE(WaitFor([&] {
    const std::string s = Screen();
    std::size_t count = 0;
    for (std::size_t at = s.find("down 40"); at != std::string::npos;
         at = s.find("down 40", at + 1)) {
      ++count;
    }
    return count == 16;  // the log holds 16 lines
  })) << Screen();
  EXPECT_EQ(Screen().find("focus in"), std::string::npos) << "the first line scrolled away";
  Keys("Escape");
  ExpectRestored("0");
}

TEST_F(TerminalTest, ResizeRepaintsAndClips) {
  ASSERT_NE(Start(), 0) << Screen();
  Tmux("resize-window -t t -x 40 -y 12");
  EXPECT_TRUE(ScreenShows("screen 40x12")) << Screen();
  const std::string small = Screen();
  std::istringstream rows(small);
  std::string row;
  std::vector<std::string> lines;
  while (std::getline(rows, row)) lines.push_back(row);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("Olá, terminal!", 0), 0u) << small;
  EXPECT_EQ(lines[1].rfind("screen 40x12", 0), 0u) << small;
  Tmux("resize-window -t t -x 80 -y 30");
  EXPECT_TRUE(ScreenShows("screen 80x30")) << Screen();
  Keys("Escape");
  ExpectRestored("0");
}

TEST_F(TerminalTest, CtrlCEndsTheProgramInOrder) {
  ASSERT_NE(Start(), 0) << Screen();
  Keys("C-c");
  ExpectRestored("3");
}

TEST_F(TerminalTest, SecondCtrlCEndsABusyProgramAtOnce) {
  ASSERT_NE(Start(), 0) << Screen();
  Keys("b");
  ASSERT_TRUE(ScreenShows("down 66")) << Screen();
  Keys("C-c");
  Keys("C-c");
  // The shell drops the rest of a command line whose program died of
  // SIGINT; ask again once its prompt is back.
  ASSERT_TRUE(WaitFor([&] { return Flag("alternate_on") == "0"; }));
  ASSERT_TRUE(WaitFor([&] {
    const std::string s = Screen();
    return s.find("\n$ \n") != std::string::npos || s.find("\n$\n") != std::string::npos;
  })) << Screen();
  Type("echo rc=$?; stty -g > after");
  ExpectRestored("130");
}

TEST_F(TerminalTest, SigintFromOutsideEndsInOrder) {
  const pid_t pid = Start();
  ASSERT_NE(pid, 0) << Screen();
  ASSERT_EQ(kill(pid, SIGINT), 0);
  ExpectRestored("3");
}

// Each signal ends the program with the terminal restored: a request to
// end with its usual status (128 + number); a crash signal goes on to the
// handling installed before, under AddressSanitizer its report and status 1.
class SignalTest : public TerminalTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalTest, RestoresTheTerminal) {
  const int sig = GetParam();
  const bool crash = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE;
  const pid_t pid = Start();
  ASSERT_NE(pid, 0) << Screen();
  ASSERT_EQ(kill(pid, sig), 0);
#if defined(__SANITIZE_ADDRESS__)
  if (crash) {
    ExpectRestored("1");
    EXPECT_NE(Screen().find("AddressSanitizer"), std::string::npos) << Screen();
    return;
  }
#endif
  (void)crash;
  ExpectRestored(std::to_string(128 + sig));
}

INSTANTIATE_TEST_SUITE_P(EndAndCrash, SignalTest,
                         ::testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE));

TEST_F(TerminalTest, CrashRestoresTheTerminal) {
  ASSERT_NE(Start(), 0) << Screen();
  Keys("e");  // a line to standard error, kept while the screen is ours
  ASSERT_TRUE(ScreenShows("char 101")) << Screen();
  Keys("!");  // abort()
  ExpectRestored("134");
  EXPECT_NE(Screen().find("stray diagnostics"), std::string::npos) << Screen();
}

TEST_F(TerminalTest, StandardErrorShowsAfterTheScreen) {
  ASSERT_NE(Start(), 0) << Screen();
  Keys("e");
  ASSERT_TRUE(ScreenShows("char 101")) << Screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Screen().find("stray"), std::string::npos) << Screen();
  Keys("Escape");
  ExpectRestored("0");
  EXPECT_NE(Screen().find("stray diagnostics"), std::string::npos) << Screen();
}

TEST_F(TerminalTest, MessageBoxLineStaysOnTheMainScreen) {
  ASSERT_NE(Start(), 0) << Screen();
  Keys("m");
  ASSERT_TRUE(ScreenShows("char 109")) << Screen();
  EXPECT_EQ(Flag("alternate_on"), "1");
  EXPECT_TRUE(ScreenShows("Olá, terminal!"));
  Keys("Escape");
  ExpectRestored("0");
  EXPECT_NE(Screen().find("Aviso: caixa de mensagem é isto"), std::string::npos) << Screen();
}

}  // namespace
