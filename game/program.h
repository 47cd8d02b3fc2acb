// What runs when the program starts, before the game's own main sequence.
#pragma once

namespace game {

// Console start-up, the speech layer's load and the WAV player's start-up.
void ProgramStart();

}  // namespace game
