// The whole game on the simulated platform: scripted keys, checked by what
// was shown and what was heard.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <queue>
#include <string>
#include <vector>

#include "console/screen.h"
#include "game/board.h"
#include "game/flow.h"
#include "game/program.h"
#include "platform/misc.h"
#include "platform/sim/sim.h"
#include "platform/text.h"
#include "platform/types.h"
#include "speech/startup.h"
#include "tests/e2e/sound_fixture.h"
#include "tests/support/runtime.h"

namespace sim = platform::sim;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

constexpr platform::COLORREF kWhite = platform::Rgb(255, 255, 255);
constexpr platform::COLORREF kRed = platform::Rgb(255, 0, 0);
constexpr platform::COLORREF kBrown = platform::Rgb(68, 34, 34);

// ended stays false when the program's calls return normally. endedAt is in milliseconds of the
// virtual clock and means something only when ended is true.
struct ProgramRun {
  bool ended = false;
  std::uint64_t endedAt = 0;
};

// Each test calls Start first, because it installs the simulated platform that the script and the
// screen reads use. Scripted steps run while the program is running, so they can read the game's
// globals in the middle of play; what the globals hold after RunProgram is the state at the end.
class Game : public ::testing::Test {
 protected:
  void Start(const sim::Options& options = {}, const std::string& extraIni = {},
             bool withDiphones = true) {
    // The data set comes first: the environment variable and the simulated drive both take their
    // paths from it.
    data_ = fixture::MakeDataSet(extraIni, withDiphones);
    setenv("XDG_CONFIG_HOME", data_.configHome.c_str(), 1);
    sim::Install(options, data_.driveC.string());
    testsupport::ResetRuntime();
    // These globals outlive a test within one process, so a count or a playing flag left by the
    // test before would leak into this one.
    game::MoveCount = 0;
    game::Playing = false;
  }

  // Runs the program until it ends; the script must end it.
  ProgramRun RunProgram() {
    // The program ends by throwing ProgramEnded, which is caught here so that the test can go on
    // to its checks. Other exceptions pass through and fail the test.
    ProgramRun run;
    try {
      game::ProgramStart();
      game::RunQuelta();
    } catch (const platform::ProgramEnded&) {
      run.ended = true;
      run.endedAt = sim::Now();
    }
    return run;
  }

  void TearDown() override {
    // Removes the parent folder, so whatever was made beside drive C goes too. The path is empty
    // when Start did not get as far as making the data set.
    if (!data_.driveC.empty()) std::filesystem::remove_all(data_.driveC.parent_path());
  }

  // Takes rows counted from 1, while sim::RowText counts from 0: Row(20) is RowText(19). Tests
  // that call RowText directly use the lower number.
  static std::string Row(int row1) { return sim::RowText(row1 - 1); }

  fixture::DataSet data_;
};

// The moves that solve the current board, as key codes (BFS over states).
std::vector<int> Solution() {
  // The board becomes nine characters, row by row, so a cell's index is row * 3 + column. Call
  // this once the shuffle is done; a board already solved gives no keys.
  std::string start;
  for (auto& row : game::Board)
    for (char c : row) start += c;
  const std::string goal = game::SolvedBoard;
  std::map<std::string, std::pair<std::string, int>> from;
  std::queue<std::string> open;
  open.push(start);
  // Marks the start as seen, so it is not queued again. Its key 0 is not read, since the walk back
  // stops on reaching the start.
  from[start] = {"", 0};
  while (!open.empty()) {
    std::string s = open.front();
    open.pop();
    if (s == goal) break;
    const int hole = static_cast<int>(s.find(' '));
    // With the hole last, in "12345678 ", r and c are 2. Key 80 then takes the tile at row 1,
    // column 2, the 6, and gives "12345 786"; key 72 would need row 3 and is skipped.
    const int r = hole / 3, c = hole % 3;
    // key → the tile that slides into the hole
    const std::array<std::array<int, 3>, 4> moves{
        {{72, r + 1, c}, {80, r - 1, c}, {75, r, c + 1}, {77, r, c - 1}}};
    for (auto [key, tr, tc] : moves) {
      // Row and column are checked apart because the flat index would wrap: right of column 2 in
      // row 0 is index 3, a cell of the next row.
      if (tr < 0 || tr > 2 || tc < 0 || tc > 2) continue;
      std::string t = s;
      std::swap(t[hole], t[tr * 3 + tc]);
      // The search goes breadth first, so the first way found to a state is a shortest one and
      // must not be overwritten.
      if (from.count(t)) continue;
      from[t] = {s, key};
      open.push(t);
    }
  }
  std::vector<int> keys;
  // Walks from the goal back to the start, which yields the last key first; hence the reversal
  // below. It relies on the goal having been reached, which holds for a board made by legal moves,
  // since each can be undone.
  for (std::string s = goal; s != start; s = from[s].first) keys.push_back(from[s].second);
  std::reverse(keys.begin(), keys.end());
  return keys;
}

// Turns the key codes of Solution into the virtual keys that sim::Press takes. Only 72, 80, 75 and
// 77 come in, so the default stands for 77.
int ArrowVk(int code) {
  switch (code) {
    case 72:
      return platform::VK_UP;
    case 80:
      return platform::VK_DOWN;
    case 75:
      return platform::VK_LEFT;
    default:
      return platform::VK_RIGHT;
  }
}

// A tile is heard under its character code, not its digit: '1' gives "_49". Take the list while
// the board to be read is in place, since it is built from the live board.
std::vector<std::string> BoardCellsAsHeard() {
  std::vector<std::string> names;
  for (auto& row : game::Board)
    for (char c : row) names.push_back(c == ' ' ? "_traco" : "_" + std::to_string(int(c)));
  return names;
}

// Both ends are clamped, so sounds that were not made give a short or empty list and a readable
// mismatch instead of a read past the end. From 5 names, from 3 and n 4 give the last two.
std::vector<std::string> Slice(const std::vector<std::string>& v, std::size_t from, std::size_t n) {
  return {v.begin() + std::min(from, v.size()), v.begin() + std::min(from + n, v.size())};
}

// Returns v.size() when the name is not found, so callers compare the result with the size. The
// start is clamped, which lets a failed search's result serve as the start of the next one.
std::size_t IndexOf(const std::vector<std::string>& v, const std::string& name,
                    std::size_t from = 0) {
  auto it = std::find(v.begin() + std::min(from, v.size()), v.end(), name);
  return static_cast<std::size_t>(it - v.begin());
}

}  // namespace

class Answer : public Game, public ::testing::WithParamInterface<char> {};

TEST_P(Answer, OnlyCapitalOrSmallSShowsTheInstructions) {
  const char key = GetParam();
  Start();
  // Each delay counts from the step before. The closing Escape is needed because RunProgram comes
  // back only when the game ends.
  sim::Script({{500, [key] { sim::Type(std::string(1, key)); }},
               {500, [] { sim::Press(platform::VK_RETURN); }},
               {500, [] { sim::Press(platform::VK_ESCAPE); }}});
  const ProgramRun run = RunProgram();
  ASSERT_TRUE(run.ended);
  const auto heard = fixture::HeardNames();
  // An ASSERT, because the checks below index the third and fourth sounds directly.
  ASSERT_GE(heard.size(), 4u);
  EXPECT_THAT(Slice(heard, 0, 2), ElementsAre("qtMUSINI", "qtDESEJA"));
  if (key == 'x') {
    // No letter file and no prompt of that name in the data: the letter
    // plays as unknown and the prompt is silent.
    EXPECT_EQ(heard[2], "_unknown");
    EXPECT_NE(heard[3], "x");
  } else {
    // The typed key is heard twice, first as a letter under its character code and then as a
    // prompt named after it: 'n' gives "_110", "n".
    EXPECT_THAT(Slice(heard, 2, 2),
                ElementsAre("_" + std::to_string(int(key)), std::string(1, key)));
  }
  // Comparing with shown checks both directions: S and s must bring the instructions and the
  // ticking, the other keys must bring neither.
  const bool shown = key == 'S' || key == 's';
  EXPECT_EQ(IndexOf(heard, "qtINSTR") < heard.size(), shown);
  EXPECT_EQ(IndexOf(heard, "tick") < heard.size(), shown);
}

INSTANTIATE_TEST_SUITE_P(Keys, Answer, ::testing::Values('n', 'N', 'S', 's', 'x'));

TEST_F(Game, InstructionScreenMatchesTheText) {
  Start();
  std::vector<std::string> rows;
  sim::Script({{500, [] { sim::Type("S"); }},
               {500,
                [&rows] {
                  // Copied before the Enter that follows, while the instructions are still up.
                  // rows[0] is screen row 1, so the indexes below are one less than the row.
                  for (int r = 1; r <= 25; ++r) rows.push_back(sim::RowText(r - 1));
                }},
               {10, [] { sim::Press(platform::VK_RETURN); }},
               {500, [] { sim::Press(platform::VK_ESCAPE); }}});
  ASSERT_TRUE(RunProgram().ended);
  ASSERT_EQ(rows.size(), 25u);
  // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole row is erased and
  // an empty string is left.
  auto trimmed = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
  EXPECT_EQ(trimmed(rows[1]), "           J O G O    Q U E L T A");
  // 34 columns end exactly at the answer, so this also checks that the typed S is echoed after the
  // question.
  EXPECT_EQ(rows[3].substr(0, 34), W("       Deseja Instruções (s/n) ? S"));
  EXPECT_EQ(trimmed(rows[7]), "  O jogo usa um tabuleiro de 9 casas");
  EXPECT_EQ(trimmed(rows[9]), W("8 peças numeradas de 1 a 8."));
  EXPECT_EQ(trimmed(rows[18]), W("todas em ordem e a última com o buraco."));
  EXPECT_EQ(trimmed(rows[21]), W("traço e não buraco."));
  EXPECT_EQ(trimmed(rows[23]), "  Aperte ENTER para ver seu tempo.");
}

TEST_F(Game, IdleTwoSecondsReadsTheBoardAndAKeyStopsIt) {
  Start();
  std::vector<std::string> cells;
  std::size_t before = 0;
  // Added up, the steps come at 0.5 s, 1.5 s, 3.2 s and 3.3 s. The second falls before the reading
  // starts, so before is the index of the reading's first sound.
  sim::Script({{500, [] { sim::Type("n"); }},
               // Idle: the reading starts two seconds into the turn; a key
               // during the second row's pause silences the rest.
               {1000,
                [&] {
                  cells = BoardCellsAsHeard();
                  before = fixture::HeardNames().size();
                }},
               {1700, [] { sim::Type("x"); }},
               {100, [] { sim::Press(platform::VK_ESCAPE); }}});
  ASSERT_TRUE(RunProgram().ended);
  const auto heard = fixture::HeardNames();
  ASSERT_GE(heard.size(), before + 5);
  EXPECT_THAT(Slice(heard, before, 5), ElementsAre("beep", "beep", cells[0], cells[1], cells[2]));
  EXPECT_EQ(heard[before + 5], "qtMUSINI");  // nothing more of the board
}

TEST_F(Game, IdleReadingCoversAllNineCellsRowByRow) {
  Start();
  std::vector<std::string> cells;
  std::size_t before = 0;
  // Escape comes three seconds after the snapshot, which leaves room for the rest of the idle wait
  // and for all three rows.
  sim::Script({{500, [] { sim::Type("n"); }},
               {1000,
                [&] {
                  cells = BoardCellsAsHeard();
                  before = fixture::HeardNames().size();
                }},
               {3000, [] { sim::Press(platform::VK_ESCAPE); }}});
  ASSERT_TRUE(RunProgram().ended);
  const auto heard = fixture::HeardNames();
  std::vector<std::string> expected{"beep", "beep"};
  expected.insert(expected.end(), cells.begin(), cells.end());
  EXPECT_THAT(Slice(heard, before, 11), ElementsAreArray(expected));
  // Checks the expected list itself: a board captured before it was laid out would not have
  // exactly one hole.
  EXPECT_EQ(std::count(cells.begin(), cells.end(), "_traco"), 1);
}

struct TimeCase {
  int elapsedSeconds;
  std::vector<std::string> spoken;  // between qtTEMPO and qtTENTAT
};

class EnterSpeaksTime : public Game, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(EnterSpeaksTime, HoursMinutesAndSeconds) {
  const TimeCase& c = GetParam();
  Start();
  std::size_t before = 0;
  // Play starts about 0.55 s in, within second 0 of the virtual clock, so
  // Enter during second n reads n seconds.
  const std::uint64_t enterAt = static_cast<std::uint64_t>(c.elapsedSeconds) * 1000 + 700;
  sim::Script({{500, [] { sim::Type("n"); }}});
  // sim::At takes a time on the virtual clock, not a delay after the previous step. before is
  // taken just ahead of Enter, so the search below skips earlier sounds.
  sim::At(enterAt, [&] {
    before = fixture::HeardNames().size();
    sim::Press(platform::VK_RETURN);
  });
  // Five seconds let the spoken time, the count and the beeps finish before the end.
  sim::At(enterAt + 5000, [] { sim::Press(platform::VK_ESCAPE); });
  ASSERT_TRUE(RunProgram().ended);
  const auto heard = fixture::HeardNames();
  // If qtTEMPO is missing, from is the size, and so is to; the ASSERT then stops the test before
  // to - from - 1 could wrap below zero.
  const std::size_t from = IndexOf(heard, "qtTEMPO", before);
  const std::size_t to = IndexOf(heard, "qtTENTAT", from);
  ASSERT_LT(to, heard.size());
  EXPECT_THAT(Slice(heard, from + 1, to - from - 1), ElementsAreArray(c.spoken));
  // The move count (0) follows, then two beeps.
  EXPECT_THAT(Slice(heard, to + 1, 3), ElementsAre("_zero", "beep", "beep"));
}

// 65 is 1 min 5 s, 3617 is 1 h 0 min 17 s and 8460 is 2 h 21 min 0 s. Hours are spoken only when
// there are some, minutes even at zero, and zero takes the singular MINUTO. Hours use the feminine
// uma and duas, and 21 is joined with "_e".
INSTANTIATE_TEST_SUITE_P(
    Cases, EnterSpeaksTime,
    ::testing::Values(
        TimeCase{5, {"_zero", "_MINUTO", "_cinco", "_SEGUNDS"}},
        TimeCase{65, {"_um", "_MINUTO", "_cinco", "_SEGUNDS"}},
        TimeCase{125, {"_dois", "_MINUTOS", "_cinco", "_SEGUNDS"}},
        TimeCase{3600 + 17, {"_uma", "_HORA", "_zero", "_MINUTO", "_dezeset", "_SEGUNDS"}},
        TimeCase{7200 + 60 * 21,
                 {"_duas", "_HORAS", "_vinte", "_e", "_um", "_MINUTOS", "_zero", "_SEGUNDS"}}));

TEST_F(Game, BlockedMoveBeepsThreeTimesAndChangesNothing) {
  Start();
  std::string boardBefore, screenBefore, boardAfter, screenAfter;
  // The two start out different, so the comparison fails if the snapshots were never taken.
  int movesBefore = -1, movesAfter = -2;
  std::size_t heardBefore = 0;
  auto snapshot = [](std::string& board, std::string& screen, int& moves) {
    board.clear();
    screen.clear();
    for (auto& row : game::Board)
      for (char c : row) board += c;
    for (int r = 0; r < 25; ++r) screen += sim::RowText(r);
    moves = game::MoveCount;
  };
  int blockedVk = 0;
  sim::Script({{500, [] { sim::Type("n"); }},
               {300,
                [&] {
                  snapshot(boardBefore, screenBefore, movesBefore);
                  heardBefore = fixture::HeardNames().size();
                  // Up is blocked with the hole on the last row, Down on the
                  // first, Left on the last column, Right on the first.
                  blockedVk = game::HoleRow == 3      ? platform::VK_UP
                              : game::HoleRow == 1    ? platform::VK_DOWN
                              : game::HoleColumn == 3 ? platform::VK_LEFT
                                                      : platform::VK_RIGHT;
                  sim::Press(blockedVk);
                }},
               {300, [&] { snapshot(boardAfter, screenAfter, movesAfter); }},
               {10, [] { sim::Press(platform::VK_ESCAPE); }}});
  ASSERT_TRUE(RunProgram().ended);
  EXPECT_EQ(boardAfter, boardBefore);
  EXPECT_EQ(movesAfter, movesBefore);
  // The clock line may tick; the rest of the screen stays.
  EXPECT_EQ(screenAfter.substr(0, 20 * 40), screenBefore.substr(0, 20 * 40));
  const auto heard = fixture::HeardNames();
  // The fourth name is the closing tune: right behind the three beeps, it shows that the blocked
  // key caused no other sound.
  EXPECT_THAT(Slice(heard, heardBefore, 4), ElementsAre("beep", "beep", "beep", "qtMUSINI"));
}

TEST_F(Game, CounterReadsZeroAfterTheShuffleAndShiftHMovesUp) {
  Start();
  std::string statusAtStart;
  std::string before, after;
  bool upPossible = false;
  int movesAfter = -1;
  sim::Script({{500, [] { sim::Type("n"); }},
               {300,
                [&] {
                  statusAtStart = Row(20);
                  // Read before the key is typed, since the move changes HoleRow. Up slides the
                  // tile below into the hole, so it needs a row beneath the hole.
                  upPossible = game::HoleRow < 3;
                  before = std::string(game::Board[0].begin(), game::Board[0].end()) +
                           std::string(game::Board[1].begin(), game::Board[1].end()) +
                           std::string(game::Board[2].begin(), game::Board[2].end());
                  // The character code of 'H' is 72, the same number as the game's code for the up
                  // key.
                  sim::Type("H");
                }},
               {300,
                [&] {
                  after = std::string(game::Board[0].begin(), game::Board[0].end()) +
                          std::string(game::Board[1].begin(), game::Board[1].end()) +
                          std::string(game::Board[2].begin(), game::Board[2].end());
                  movesAfter = game::MoveCount;
                }},
               {10, [] { sim::Press(platform::VK_ESCAPE); }}});
  ASSERT_TRUE(RunProgram().ended);
  // The shuffle's moves are counted as well, so a zero here shows that the count is cleared before
  // play begins.
  EXPECT_EQ(statusAtStart.substr(8, 20), W("Número de jogadas: 0"));
  if (upPossible) {
    const int hole = static_cast<int>(before.find(' '));
    // Index + 3 is the cell one row down: with the hole at 4, the tile from 7 must now be at 4 and
    // the hole at 7.
    EXPECT_EQ(after[hole], before[hole + 3]);
    EXPECT_EQ(after[hole + 3], ' ');
    EXPECT_EQ(movesAfter, 1);
  } else {
    EXPECT_EQ(after, before);
  }
}

TEST_F(Game, SolvingMoveCongratulatesAndEndsAfterAKeyAndTwoSeconds) {
  Start();
  std::uint64_t lastKeyAt = 0;
  std::vector<sim::Cell> banner;
  std::string bannerText;
  std::vector<int> keys;
  sim::Script({{500, [] { sim::Type("n"); }}, {300, [&] {
                                                 // The solution depends on the shuffle, so the keys
                                                 // can be worked out and scheduled only from inside
                                                 // the running game. At 400 ms apart they stay well
                                                 // below the two idle seconds that would start the
                                                 // board reading.
                                                 keys = Solution();
                                                 std::uint64_t t = sim::Now();
                                                 for (int k : keys) {
                                                   t += 400;
                                                   // k is captured by value because the key is pressed
                                                   // long after this loop has ended.
                                                   sim::At(t, [k] { sim::Press(ArrowVk(k)); });
                                                 }
                                                 // After the win is announced: look, then a key
                                                 // ends it.
                                                 sim::At(t + 3000, [&] {
                                                   // The banner's text is 25 characters long, from
                                                   // column 7 counted from 0; the loop below takes the
                                                   // colours of the same cells. This step runs after
                                                   // the enclosing one has returned, so it may write
                                                   // only to variables of the test itself.
                                                   bannerText = sim::RowText(22).substr(7, 25);
                                                   for (int c = 7; c < 32; ++c)
                                                     banner.push_back(sim::CellAt(c, 22));
                                                   lastKeyAt = sim::Now();
                                                   sim::Type("x");
                                                 });
                                               }}});
  const ProgramRun run = RunProgram();
  ASSERT_TRUE(run.ended);
  // Without keys there would have been no winning move, and the checks below would not be about
  // one.
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(bannerText, W("Parabéns, você conseguiu."));
  for (const auto& cell : banner) {
    EXPECT_EQ(cell.fg, kWhite);
    EXPECT_EQ(cell.bg, kRed);
  }
  // The end must follow the key by two seconds, with up to half a second allowed for the program's
  // own waiting.
  EXPECT_GE(run.endedAt, lastKeyAt + 2000);
  EXPECT_LT(run.endedAt, lastKeyAt + 2500);
  const auto heard = fixture::HeardNames();
  const std::size_t fim = IndexOf(heard, "qtMUSFIM");
  ASSERT_LT(fim, heard.size());
  EXPECT_EQ(heard[fim + 1], "qtPARAB");
  EXPECT_EQ(heard[fim + 2], "qtTEMPO");
  EXPECT_LT(IndexOf(heard, "qtTENTAT", fim), heard.size());
  // The board is a global and keeps its last state after the program has ended.
  EXPECT_TRUE(game::IsSolved());
}

// The parameter is false for Escape and true for the right mouse button; both must end the game in
// the same way.
class EndKey : public Game, public ::testing::WithParamInterface<bool> {};

TEST_P(EndKey, EscapeOrRightClickPlaysTheTuneAndEnds) {
  const bool click = GetParam();
  Start();
  std::uint64_t at = 0;
  sim::Script({{500, [] { sim::Type("n"); }}, {300, [&] {
                                                 at = sim::Now();
                                                 if (click)
                                                   sim::Click(platform::VK_RBUTTON);
                                                 else
                                                   sim::Press(platform::VK_ESCAPE);
                                               }}});
  const ProgramRun run = RunProgram();
  ASSERT_TRUE(run.ended);
  const auto heard = fixture::HeardNames();
  // The opening plays the same tune, so finding the name somewhere would prove nothing; it has to
  // be the last sound.
  EXPECT_EQ(heard.back(), "qtMUSINI");
  EXPECT_GE(run.endedAt, at + 2000);
}

INSTANTIATE_TEST_SUITE_P(Both, EndKey, ::testing::Values(false, true));

struct ClockCase {
  platform::TimeOfDay start;  // of the program; play begins ~0.6 s later
  int readAfterSeconds;
  std::string shown;
};

class StatusClock : public Game, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(StatusClock, ElapsedTimeAcrossTheHourAndMidnight) {
  const ClockCase& c = GetParam();
  sim::Options options;
  // The start time must be set before Start, which hands the options to the simulated platform.
  options.start = c.start;
  Start(options);
  std::string shown;
  sim::Script({{200, [] { sim::Type("n"); }}});
  // The extra half second reads the clock between two ticks, not right on one.
  sim::At(static_cast<std::uint64_t>(c.readAfterSeconds) * 1000 + 500, [&] {
    shown = sim::RowText(20).substr(8, 15);
    sim::Press(platform::VK_ESCAPE);
  });
  ASSERT_TRUE(RunProgram().ended);
  EXPECT_EQ(shown, c.shown);
}

// 3580 s is 59 min 40 s and takes the clock from 10:00:30 to 11:00:10, where the minutes are lower
// than at the start. The second case runs from 23:59:50 to 00:00:20, where the whole time of day
// is lower.
INSTANTIATE_TEST_SUITE_P(Cases, StatusClock,
                         ::testing::Values(ClockCase{{10, 0, 30, 0}, 3580, "Tempo: 00:59:40"},
                                           ClockCase{{23, 59, 50, 0}, 30, "Tempo: 00:00:30"}));

TEST_F(Game, WithoutADiphoneDatabaseStartUpReportsAndEndsAfterEnter) {
  Start({}, {}, /*withDiphones=*/false);
  std::string row1, row2;
  sim::Script({{500, [&] {
                  row1 = sim::RowText(0);
                  row2 = sim::RowText(1);
                  sim::Press(platform::VK_RETURN);
                }}});
  const ProgramRun run = RunProgram();
  ASSERT_TRUE(run.ended);
  auto trimmed = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
  EXPECT_EQ(trimmed(row1), W("Erro de inicialização: 1"));
  EXPECT_EQ(trimmed(row2), "Banco de dados de voz: DIFONES2");
  // Not even the opening tune is heard: the error comes before any sound.
  EXPECT_TRUE(fixture::HeardNames().empty());
}

// The move rule from the solved board, one move at a time: what moves, where
// the hole goes, what is counted, drawn and heard.
struct MoveCase {
  // 72 is up, 80 down, 75 left and 77 right, each naming the way the tile slides, so the hole goes
  // the opposite way.
  int key;
  bool playing;
  const char* board;  // after the move
  // The hole's row and column count from 1. moves is also the flag for whether something moved: at
  // 0 the test expects a solved board and an untouched screen.
  int holeRow, holeColumn, moves;
  std::vector<std::string> heard;
};

class MoveRule : public Game, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveRule, FromTheSolvedBoard) {
  const MoveCase& c = GetParam();
  Start();
  // Does the set-up by hand instead of through RunQuelta, which would shuffle. InitBoard leaves
  // the solved board drawn, so cases that move nothing also find it on the screen.
  game::ProgramStart();
  console::ScreenColumns = 40;
  speech::StartSpeech(0, "c:\\zemlar\\som\\quelta");
  game::InitBoard();
  EXPECT_TRUE(game::IsSolved());
  game::MoveCount = 0;
  game::Playing = c.playing;
  // Leaves out whatever was heard during start-up, so the case's list covers this one move only.
  const std::size_t heardBefore = fixture::HeardNames().size();
  const std::string screenBefore = [] {
    std::string s;
    for (int r = 1; r <= 25; ++r) s += Row(r);
    return s;
  }();
  game::MoveTile(c.key);
  std::string board;
  for (auto& row : game::Board) board += std::string(row.begin(), row.end());
  EXPECT_EQ(board, c.board);
  EXPECT_EQ(game::HoleRow, c.holeRow);
  EXPECT_EQ(game::HoleColumn, c.holeColumn);
  EXPECT_EQ(game::MoveCount, c.moves);
  EXPECT_EQ(game::IsSolved(), c.moves == 0);
  // The board as drawn at column 14, rows 10, 12 and 14.
  for (int r = 0; r < 3; ++r) {
    // Builds for example "| 1 | 2 | 3 |", 13 characters, to match the 13 read from offset 13,
    // which is column 14.
    std::string line = "| ";
    for (int col = 0; col < 3; ++col)
      line += std::string(1, c.board[r * 3 + col]) + (col < 2 ? " | " : " |");
    EXPECT_EQ(Row(10 + 2 * r).substr(13, 13), line);
  }
  if (c.moves == 0) {
    std::string screenAfter;
    for (int r = 1; r <= 25; ++r) screenAfter += Row(r);
    EXPECT_EQ(screenAfter, screenBefore);
  }
  const auto heard = fixture::HeardNames();
  // Taking everything to the end makes the list exact: an extra sound fails the case.
  EXPECT_THAT(Slice(heard, heardBefore, heard.size()), ElementsAreArray(c.heard));
}

// Down slides the 6 from above the hole, heard as the direction and then "_54", the code of '6'.
// With playing false the same move is made and counted but silent, and so is a blocked one. 81 is
// no move key and is ignored without a beep.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveRule,
    ::testing::Values(MoveCase{72, true, "12345678 ", 3, 3, 0, {"beep", "beep", "beep"}},
                      MoveCase{75, true, "12345678 ", 3, 3, 0, {"beep", "beep", "beep"}},
                      MoveCase{80, true, "12345 786", 2, 3, 1, {"qtBAIXO", "_54"}},
                      MoveCase{77, true, "1234567 8", 3, 2, 1, {"qtDIREIT", "_56"}},
                      MoveCase{80, false, "12345 786", 2, 3, 1, {}},
                      MoveCase{72, false, "12345678 ", 3, 3, 0, {}},
                      MoveCase{81, true, "12345678 ", 3, 3, 0, {}}));

TEST_F(Game, ShuffleKeepsTheBoardWholeAndIsSilent) {
  Start();
  game::ProgramStart();
  console::ScreenColumns = 40;
  speech::StartSpeech(0, "c:\\zemlar\\som\\quelta");
  game::InitBoard();
  game::MoveCount = 0;
  const std::size_t heardBefore = fixture::HeardNames().size();
  game::ShuffleBoard();
  std::string board;
  for (auto& row : game::Board) board += std::string(row.begin(), row.end());
  // The blank sorts before the digits, so this one comparison shows that each tile and the hole
  // are there exactly once.
  std::string sorted = board;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, " 12345678");
  // Turns the row and column, counted from 1, into the flat index: row 2, column 3 gives 5. The
  // stored hole position must agree with the board, because moves are worked out from it.
  EXPECT_EQ(static_cast<int>(board.find(' ')), (game::HoleRow - 1) * 3 + game::HoleColumn - 1);
  // A range and not a fixed number, since blocked moves are not counted and the directions vary.
  EXPECT_GT(game::MoveCount, 0);
  EXPECT_LE(game::MoveCount, 200);
  // Start left Playing false, which keeps the moves silent.
  EXPECT_EQ(fixture::HeardNames().size(), heardBefore);
  // The last real move is on the screen.
  for (int r = 0; r < 3; ++r) EXPECT_EQ(Row(10 + 2 * r).substr(15, 1), board.substr(r * 3, 1));
}
