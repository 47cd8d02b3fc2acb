// The game in a real terminal: quelta runs in a tmux pane on the terminal
// backend, with the default data set.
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

TEST_F(GameInTerminal, PlaysAMoveAndEndsOnEscape) {
  ASSERT_TRUE(StartGame()) << Screen();
  EXPECT_EQ(Flag("alternate_on"), "1");
  // Title in yellow on blue, as the game's colours 14 on 1 are.
  const std::string coloured = ScreenWithColours();
  EXPECT_NE(coloured.find("\033[38;2;255;255;0m\033[48;2;0;0;255m"), std::string::npos) << coloured;

  Keys("n");
  ASSERT_TRUE(ScreenShows("Número de jogadas: 0")) << Screen();
  std::vector<std::string> before = Board();
  ASSERT_EQ(before.size(), 3u) << Screen();
  int holeRow = -1, holeCol = -1;
  for (int r = 0; r < 3; ++r) {
    const std::size_t c = before[r].find(' ');
    if (c != std::string::npos) holeRow = r, holeCol = static_cast<int>(c);
  }
  ASSERT_GE(holeRow, 0) << Screen();

  // Up moves the tile below the hole up; Down the tile above it down.
  const bool up = holeRow < 2;
  const int from = up ? holeRow + 1 : holeRow - 1;
  const char tile = before[from][holeCol];
  Keys(up ? "Up" : "Down");
  ASSERT_TRUE(ScreenShows("Número de jogadas: 1")) << Screen();
  std::vector<std::string> after = Board();
  ASSERT_EQ(after.size(), 3u) << Screen();
  EXPECT_EQ(after[holeRow][holeCol], tile) << Screen();
  EXPECT_EQ(after[from][holeCol], ' ') << Screen();

  Keys("Escape");
  ExpectRestored("0", kTitle);
}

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
