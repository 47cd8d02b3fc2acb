#include "game/program.h"

#include "console/window.h"
#include "speech/recorded.h"

namespace game {

void ProgramStart() {
  console::ConsoleStartup();
  speech::SpeechLoad();  // the tick, the flags and the WAV player
}

}  // namespace game
