// quelta on the terminal backend inside a tmux pane: keys go in with
// send-keys, the screen comes back with capture-pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/sound_fixture.h"
#include "tests/e2e_real/process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2ereal::Quote;
using e2ereal::ReadFile;

class QueltaTerminal : public tmux_pane::ShellPane {
 protected:
  void SetUp() override {
    data_ = fixture::MakeDataSet();
    ShellPane::SetUp();
  }
  void TearDown() override {
    ShellPane::TearDown();
    std::error_code ec;
    fs::remove_all(data_.driveC.parent_path(), ec);
  }
  // The game's data, and no sound card.
  std::string ShellEnvironment() override {
    return "TIRVAN_DRIVE_C=" + Quote(data_.driveC.string()) +
           " XDG_CONFIG_HOME=" + Quote(data_.configHome.string()) + " SDL_AUDIODRIVER=dummy";
  }
  std::vector<std::string> Lines() { return tmux_pane::Lines(Screen()); }

  // A line of the pane that holds exactly this text (the command line
  // itself also holds "done" and "rc=").
  bool ShowsLine(const std::string& text, std::chrono::milliseconds limit) {
    return WaitFor(
        [&] {
          const auto lines = Lines();
          return std::find(lines.begin(), lines.end(), text) != lines.end();
        },
        limit);
  }

  // The move counter on row 20, or -1 when it is not shown.
  int MoveCount() {
    const auto lines = Lines();
    const std::string label = "        Número de jogadas: ";
    if (lines.size() < 20 || lines[19].rfind(label, 0) != 0) return -1;
    const std::string rest = lines[19].substr(label.size());
    const std::size_t digits = rest.find_first_not_of("0123456789");
    if (digits == 0 ||
        (digits != std::string::npos && rest.find_first_not_of(' ', digits) != std::string::npos))
      return -1;
    return std::stoi(rest.substr(0, digits));
  }

  // The board's seven rows (9-15) from column 14, 13 characters each.
  std::vector<std::string> Board() {
    std::vector<std::string> board;
    const auto lines = Lines();
    for (std::size_t row = 8; row < 15 && row < lines.size(); ++row) {
      // Each tile row holds ASCII only, so bytes are columns.
      board.push_back(lines[row].size() >= 26 ? lines[row].substr(13, 13) : lines[row]);
    }
    return board;
  }

  fixture::DataSet data_;
};

TEST_F(QueltaTerminal, PlaysInThePaneAndLeavesTheTerminalAsItWas) {
  const std::string quelta = e2ereal::QueltaPath().string();
  Type("cd " + Quote(dir_.string()) + "; stty -g > before; " + Quote(quelta) +
       "; echo rc=$?; stty -g > after; stty -a > settings; echo done");
  ASSERT_TRUE(ScreenShows("Deseja Instruções (s/n) ?")) << Screen();
  EXPECT_EQ(Flag("alternate_on"), "1");
  // The blue band in 24-bit colour.
  EXPECT_NE(Tmux("capture-pane -p -e -t t").find("48;2;0;0;255"), std::string::npos);

  Keys("n");
  // Play begins once the shuffle is over: the counter shows 0.
  ASSERT_TRUE(WaitFor([&] { return MoveCount() == 0; }, 15s)) << Screen();
  ASSERT_TRUE(ScreenShows("        Tempo: 00:00:0")) << Screen();
  const auto lines = Lines();
  ASSERT_GE(lines.size(), 25u);
  EXPECT_EQ(lines[1], "          J O G O    Q U E L T A");
  EXPECT_EQ(lines[3], "  Use as setinhas para mover o numero");
  EXPECT_EQ(lines[4], "          para o buraco");
  const std::string coloured = Tmux("capture-pane -p -e -t t");
  EXPECT_NE(coloured.find("48;2;68;34;34"), std::string::npos) << "brown screen";
  EXPECT_NE(coloured.find("38;2;255;255;0"), std::string::npos) << "yellow text";

  // The board: its frame at column 14, digits 1-8 once each and one hole.
  std::vector<std::string> board = Board();
  ASSERT_EQ(board.size(), 7u);
  EXPECT_EQ(board[0], "+-----------+");
  EXPECT_EQ(board[2], "+---+---+---+");
  EXPECT_EQ(board[4], "+---+---+---+");
  EXPECT_EQ(board[6], "+-----------+");
  // "| d | d | d |" with a digit or the hole in each cell.
  auto tileRow = [](const std::string& row) {
    if (row.size() != 13) return false;
    for (std::size_t i = 0; i < 13; ++i) {
      const char c = row[i];
      const bool ok = i % 4 == 0   ? c == '|'
                      : i % 4 == 2 ? c == ' ' || (c >= '1' && c <= '8')
                                   : c == ' ';
      if (!ok) return false;
    }
    return true;
  };
  std::string tiles;
  for (int row : {1, 3, 5}) {
    EXPECT_TRUE(tileRow(board[row])) << "'" << board[row] << "'";
    for (int col : {2, 6, 10}) tiles += board[row][col];
  }
  std::string sorted = tiles;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, " 12345678");
  EXPECT_EQ(Lines()[13].substr(0, 13), std::string(13, ' ')) << "nothing left of the board";

  // Keys go in within the first two seconds of a turn: later the board is
  // read aloud and its beeps drop waiting keys.
  // Up slides the tile below the hole into it; from the bottom row Down
  // slides the one above.
  const auto hole = tiles.find(' ');
  const bool bottom = hole >= 6;
  Keys(bottom ? "Down" : "Up");
  ASSERT_TRUE(WaitFor([&] { return MoveCount() == 1; }, 1500ms)) << Screen();
  std::string movedTiles;
  for (int row : {1, 3, 5})
    for (int col : {2, 6, 10}) movedTiles += Board()[row][col];
  const auto newHole = bottom ? hole - 3 : hole + 3;
  EXPECT_EQ(movedTiles.find(' '), newHole) << Screen();
  EXPECT_EQ(movedTiles[hole], tiles[newHole]) << Screen();

  // "M" (77) moves like Right, "K" (75) like Left: the tile beside the hole.
  const bool left = newHole % 3 == 0;
  Keys(left ? "K" : "M");
  ASSERT_TRUE(WaitFor([&] { return MoveCount() == 2; }, 1500ms)) << Screen();
  std::string after;
  for (int row : {1, 3, 5})
    for (int col : {2, 6, 10}) after += Board()[row][col];
  EXPECT_EQ(after.find(' '), left ? newHole + 1 : newHole - 1) << Screen();

  // Escape: the closing tune, two seconds, then the shell again.
  const auto escape = std::chrono::steady_clock::now();
  Keys("Escape");
  ASSERT_TRUE(ShowsLine("done", 8s)) << Screen();
  EXPECT_GE(std::chrono::steady_clock::now() - escape, 1900ms);
  EXPECT_TRUE(ShowsLine("rc=0", 1s)) << Screen();
  EXPECT_EQ(Flag("alternate_on"), "0");
  EXPECT_EQ(Flag("cursor_flag"), "1");
  EXPECT_EQ(Flag("mouse_standard_flag"), "0");
  EXPECT_EQ(Flag("mouse_sgr_flag"), "0");
  EXPECT_EQ(ReadFile(dir_ / "before"), ReadFile(dir_ / "after"));
  // Echo and line editing are on again ("echo", not "-echo").
  const std::string settings = ReadFile(dir_ / "settings");
  std::vector<std::string> flags;
  std::string word;
  for (char c : settings + " ") {
    if (c == ' ' || c == ';' || c == '\n') {
      if (!word.empty()) flags.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  EXPECT_NE(std::find(flags.begin(), flags.end(), "echo"), flags.end()) << settings;
  EXPECT_NE(std::find(flags.begin(), flags.end(), "icanon"), flags.end()) << settings;
  EXPECT_EQ(Screen().find("Número de jogadas"), std::string::npos) << Screen();
  // The shell still echoes and takes lines.
  Type("echo still-$((40+2))");
  EXPECT_TRUE(ScreenShows("still-42")) << Screen();
}

TEST_F(QueltaTerminal, ShowsTheInstructionsInUtf8) {
  Type("cd " + Quote(dir_.string()) + "; " + Quote(e2ereal::QueltaPath().string()) +
       "; echo rc=$?");
  ASSERT_TRUE(ScreenShows("Deseja Instruções (s/n) ?")) << Screen();
  Keys("S");
  ASSERT_TRUE(ScreenShows("Aperte ENTER para ver seu tempo.")) << Screen();
  const auto lines = Lines();
  ASSERT_GE(lines.size(), 24u);
  EXPECT_EQ(lines[3], "       Deseja Instruções (s/n) ? S");
  EXPECT_EQ(lines[9], "8 peças numeradas de 1 a 8.");
  EXPECT_EQ(lines[17], "  O objetivo do jogo é deixar as peças");
  EXPECT_EQ(lines[18], "todas em ordem e a última com o buraco.");
  EXPECT_EQ(lines[20], "  Por questões de ritmo a máquina fala");
  EXPECT_EQ(lines[21], "traço e não buraco.");
  EXPECT_EQ(lines[23], "  Aperte ENTER para ver seu tempo.");

  // Any key goes on to the board and the game.
  Keys("Enter");
  ASSERT_TRUE(WaitFor([&] { return MoveCount() == 0; }, 15s)) << Screen();
  EXPECT_EQ(Board()[0], "+-----------+");
  Keys("Escape");
  ASSERT_TRUE(ShowsLine("rc=0", 8s)) << Screen();
  EXPECT_EQ(Flag("alternate_on"), "0");
}

}  // namespace
