// The puzzle board: tiles, the move rule, the goal test, the shuffle and
// the board's picture.
#pragma once
#include <array>

namespace game {

extern std::array<std::array<char, 3>, 3> Board;  // [row][column], row 1 first
extern int HoleRow;                               // 1..3
extern int HoleColumn;                            // 1..3
extern int MoveCount;
extern bool Playing;

inline constexpr char SolvedBoard[] = "12345678 ";
inline constexpr int ShuffleKeys[4] = {72, 80, 77, 75};

void InitBoard();
void ShowTitle();
void DrawBoard();
void MoveTile(int key);
bool IsSolved();
void ShuffleBoard();

}  // namespace game
