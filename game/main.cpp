// quelta: the talking sliding-tile puzzle.
#include "game/flow.h"
#include "game/program.h"
#include "platform/backend.h"

int main() {
  if (!platform::StartRealPlatform()) return 1;
  game::ProgramStart();
  game::RunQuelta();
}
