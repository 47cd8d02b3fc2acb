// The game in a real terminal, where the terminal itself is put to the
// test: a pane smaller than the screen, SIGTERM, Ctrl+C. (Playing in the
// pane is tests/e2e_real's.) quelta runs with the default data set.
#include <gtest/gtest.h>
#include <signal.h>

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

TEST_F(GameInTerminal, CtrlCEndsTheGame) {
  ASSERT_TRUE(StartGame()) << Screen();
  Keys("n");
  ASSERT_TRUE(ScreenShows("Número de jogadas: 0")) << Screen();
  Keys("C-c");
  ExpectRestored("0", kTitle);
}

}  // namespace
