/*
 * Keeps a 3 by 3 sliding puzzle in shared globals and draws it on the console. A move key picks
 * the tile beside the hole; the swap then changes the tiles, the hole's position and the move
 * count together and redraws. InitBoard has to fill the board before it is shuffled, and Playing
 * decides whether moves make any sound.
 */
#include "game/board.h"

#include <string>

#include "console/screen.h"
#include "platform/keycodes.h"
#include "platform/misc.h"
#include "speech/recorded.h"

namespace game {

// Indexed from 0, whereas HoleRow and HoleColumn count from 1, hence the subtractions in
// SwapIntoHole and MoveTile.
std::array<std::array<char, 3>, 3> Board;
int HoleRow = 3;
int HoleColumn = 3;
int MoveCount = 0;
bool Playing = false;

namespace {

constexpr int kBoardColumn = 14;
constexpr int kBoardTopRow = 9;

void EdgeSignal() {
  if (!Playing) return;
  for (int i = 0; i < 3; ++i) speech::PlayBeep();
}

// Expects a neighbour of the hole inside the board, as checked by MoveTile. Refused keys never get
// here, so they are not counted.
void SwapIntoHole(int row, int column) {
  char& tile = Board[row - 1][column - 1];
  char& hole = Board[HoleRow - 1][HoleColumn - 1];
  const char moved = tile;
  hole = moved;
  tile = ' ';
  DrawBoard();
  HoleRow = row;
  HoleColumn = column;
  ++MoveCount;
}

std::string BoardRowText(int row) {
  std::string line = "| ";
  for (int column = 0; column < 3; ++column) {
    line += Board[row][column];
    line += column < 2 ? " | " : " |";
  }
  return line;
}

void WriteAt(int row, const std::string& text) {
  console::CursorTo(kBoardColumn, row);
  console::Write(text);
}

}  // namespace

void InitBoard() {
  for (int i = 0; i < 9; ++i) Board[i / 3][i % 3] = SolvedBoard[i];
  HoleRow = 3;
  HoleColumn = 3;
  ShowTitle();
}

void ShowTitle() {
  console::SetBackground(6);
  console::SetForeground(14);
  console::ClearScreen();
  console::SetBackground(1);
  const char* rows[] = {"", "          J O G O    Q U E L T A", "",
                        "  Use as setinhas para mover o numero", "          para o buraco"};
  for (const char* text : rows) {
    console::ClearLineEnd();
    console::WriteLn(text);
  }
  console::ClearLineEnd();
  console::SetBackground(6);
  console::SetForeground(15);
  DrawBoard();
}

void DrawBoard() {
  WriteAt(kBoardTopRow, "+-----------+");
  WriteAt(kBoardTopRow + 1, BoardRowText(0));
  WriteAt(kBoardTopRow + 2, "+---+---+---+");
  WriteAt(kBoardTopRow + 3, BoardRowText(1));
  WriteAt(kBoardTopRow + 4, "+---+---+---+");
  WriteAt(kBoardTopRow + 5, BoardRowText(2));
  WriteAt(kBoardTopRow + 6, "+-----------+");
}

void MoveTile(int key) {
  // The tile that slides into the hole is its neighbour on the side the
  // arrow points away from.
  struct Move {
    int key, rowStep, columnStep;
    const char* prompt;
  };
  using namespace platform::keycode;
  static constexpr Move kMoves[] = {{Up, 1, 0, "qtCIMA"},
                                    {Down, -1, 0, "qtBAIXO"},
                                    {Left, 0, 1, "qtESQUER"},
                                    {Right, 0, -1, "qtDIREIT"}};
  for (const Move& m : kMoves) {
    if (m.key != key) continue;
    const int row = HoleRow + m.rowStep, column = HoleColumn + m.columnStep;
    // With the hole in row 3, Up asks for row 4: the board stays as it is.
    if (row < 1 || row > 3 || column < 1 || column > 3) {
      EdgeSignal();
      return;
    }
    const char moved = Board[row - 1][column - 1];
    SwapIntoHole(row, column);
    if (Playing) {
      speech::PlayPrompt(m.prompt);
      speech::SpeakChar(moved);
    }
    return;
  }
}

bool IsSolved() {
  for (int i = 0; i < 9; ++i)
    if (Board[i / 3][i % 3] != SolvedBoard[i]) return false;
  return true;
}

// Legal moves from the solved order keep the puzzle solvable. Keys refused at an edge still use up
// a round, so fewer than 200 slides may happen.
void ShuffleBoard() {
  platform::Randomize();
  for (int i = 0; i < 200; ++i) {
    // A random 0.6 gives 2.4, cut to index 2.
    const int index = static_cast<int>(platform::RandomReal() * 4);
    MoveTile(ShuffleKeys[index]);
  }
}

}  // namespace game
