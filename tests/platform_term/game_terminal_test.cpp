// The game in a real terminal, where the terminal itself is put to the
// test: a pane smaller than the screen, SIGTERM, Ctrl+C. (Playing in the
// pane is tests/e2e_real's.) quelta runs with the default data set.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/platform_term/tmux_pane.h"

namespace {

using tmux_pane::Lines;
using tmux_pane::Quote;

constexpr char kTitle[] = "J O G O    Q U E L T A";

class GameInTerminal : public tmux_pane::ShellPane {
 protected:
  bool StartGame() {
    RunInShell(Quote(QUELTA_PATH));
    return ScreenShows(kTitle) && ScreenShows("Deseja Instruções (s/n) ?");
  }

  // The board as shown: the three rows of "| a | b | c |", blank for the
  // hole; empty when no board is on the screen.
  std::vector<std::string> Board() {
    std::vector<std::string> rows;
    for (const std::string& line : Lines(Screen())) {
      const std::size_t at = line.find("| ");
      if (at == std::string::npos || line.size() < at + 13) continue;
      std::string row;
      for (int c = 0; c < 3; ++c) row += line[at + 2 + 4 * c];
      rows.push_back(row);
    }
    return rows;
  }
};

TEST_F(GameInTerminal, SmallerTerminalClipsAndRepaints) {
  ASSERT_TRUE(StartGame()) << Screen();
  Keys("n");
  ASSERT_TRUE(ScreenShows("Número de jogadas: 0")) << Screen();
  const std::vector<std::string> board = Board();
  ASSERT_EQ(board.size(), 3u);

  // 30 x 12 shows the top-left of the 40 x 25 screen, cut at the edge.
  Tmux("resize-window -t t -x 30 -y 12");
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> lines = Lines(Screen());
    return lines.size() == 12 && lines[1].rfind("          J O G O    Q U E L", 0) == 0;
  })) << Screen();
  EXPECT_EQ(Screen().find("Número"), std::string::npos) << Screen();

  Tmux("resize-window -t t -x 80 -y 30");
  ASSERT_TRUE(ScreenShows("Número de jogadas: 0")) << Screen();
  EXPECT_TRUE(ScreenShows(kTitle));
  EXPECT_EQ(Board(), board) << Screen();
  for (const std::string& line : Lines(Screen())) EXPECT_LE(line.size(), 40u) << line;

  Keys("Escape");
  ExpectRestored("0", kTitle);
}

TEST_F(GameInTerminal, SigtermRestoresTheTerminal) {
  ASSERT_TRUE(StartGame()) << Screen();
  const pid_t pid = ShellChild();
  ASSERT_NE(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ExpectRestored("143", kTitle);
}

// Ctrl+Z (and a SIGTSTP from outside) gives the terminal back to the shell
// as it was; fg takes it again, redraws and the keys work.
TEST_F(GameInTerminal, SuspendAndResumeKeepTheTerminal) {
  // Alone on its command line: a stopped command would let the shell go on
  // with the rest of a list.
  Type("cd " + Quote(dir_.string()) + "; stty -g > before");
  Type(Quote(QUELTA_PATH));
  ASSERT_TRUE(ScreenShows("Deseja Instruções (s/n) ?")) << Screen();
  Keys("n");
  ASSERT_TRUE(ScreenShows("Número de jogadas: 0")) << Screen();
  const pid_t pid = ShellChild();
  ASSERT_NE(pid, 0);

  for (int moves = 1; moves <= 2; ++moves) {
    SCOPED_TRACE(moves == 1 ? "Ctrl+Z" : "SIGTSTP");
    if (moves == 1)
      Keys("C-z");
    else
      ASSERT_EQ(kill(pid, SIGTSTP), 0);
    ASSERT_TRUE(ScreenShows("Stopped")) << Screen();
    EXPECT_EQ(Flag("alternate_on"), "0");
    EXPECT_EQ(Flag("cursor_flag"), "1");
    EXPECT_EQ(Flag("mouse_standard_flag"), "0");
    EXPECT_EQ(Flag("mouse_sgr_flag"), "0");
    const std::string stopped = "stopped" + std::to_string(moves);
    Type("stty -g > " + stopped + "; clear");
    ASSERT_TRUE(WaitFor([&] { return !tmux_pane::ReadFile(dir_ / stopped).empty(); }));
    EXPECT_EQ(tmux_pane::ReadFile(dir_ / stopped), tmux_pane::ReadFile(dir_ / "before"));

    Type("fg");
    ASSERT_TRUE(ScreenShows("Número de jogadas: " + std::to_string(moves - 1))) << Screen();
    EXPECT_TRUE(ScreenShows(kTitle));
    EXPECT_EQ(Flag("alternate_on"), "1");
    // An arrow moves a tile (the hole is somewhere: one of the four does).
    bool moved = false;
    for (const char* arrow : {"Up", "Down", "Left", "Right"}) {
      Keys(arrow);
      if ((moved =
               ScreenShows("Número de jogadas: " + std::to_string(moves), std::chrono::seconds(3))))
        break;
    }
    ASSERT_TRUE(moved) << Screen();
  }

  Keys("Escape");
  ASSERT_TRUE(WaitFor([&] { return Flag("alternate_on") == "0"; })) << Screen();
  Type("echo rc=$?; stty -g > after");
  ExpectRestored("0", kTitle);
}

// With the terminal gone (the tmux server killed, SIGHUP ignored), the game
// ends instead of running on a dead terminal.
TEST_F(GameInTerminal, LostTerminalEndsTheGame) {
  RunInShell("sh -c " + Quote("trap '' HUP; exec " + Quote(QUELTA_PATH)));
  ASSERT_TRUE(ScreenShows("Deseja Instruções (s/n) ?")) << Screen();
  const pid_t pid = ShellChild();
  ASSERT_NE(pid, 0);
  Tmux("kill-server");
  const auto running = [pid] {
    const std::string stat = tmux_pane::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
  };
  EXPECT_TRUE(WaitFor([&] { return !running(); }, std::chrono::seconds(10)));
  if (running()) kill(pid, SIGKILL);
}

TEST_F(GameInTerminal, CtrlCEndsTheGame) {
  ASSERT_TRUE(StartGame()) << Screen();
  Keys("n");
  ASSERT_TRUE(ScreenShows("Número de jogadas: 0")) << Screen();
  Keys("C-c");
  ExpectRestored("0", kTitle);
}

}  // namespace
