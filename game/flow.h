// The game from start-up to the end.
#pragma once
#include <string>

namespace game {

struct Clock {
  int hours = 0, minutes = 0, seconds = 0;
};

extern std::string SoundFolder;
extern Clock StartTime;
extern Clock Elapsed;  // as last computed by ElapsedTime

// The main sequence; ends the program through the console.
[[noreturn]] void RunQuelta();
void ShowInstructions();
void PlayTurn();
void ShowStatus();
Clock ElapsedTime();
void SpeakCell(char c);
void ReadBoardAloud();
void SpeakTimeAndMoves();

}  // namespace game
