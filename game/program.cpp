#include "game/program.h"

#include "console/window.h"
#include "speech/player.h"
#include "speech/recorded.h"

namespace game {

void ProgramStart() {
  console::ConsoleStartup();
  speech::SpeechLoad();
  speech::PlayerStartup();
}

}  // namespace game
