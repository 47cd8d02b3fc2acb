// What runs when the program starts, before the game's own main sequence.
#pragma once

namespace game {

// Console start-up and the load of the speech layer (with the WAV player).
void ProgramStart();

}  // namespace game
