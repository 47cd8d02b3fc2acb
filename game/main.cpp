// quelta: the talking sliding-tile puzzle.
#include "game/flow.h"
#include "game/program.h"
#include "platform/backend.h"
#include "sapi/servers.h"
#include "tts/driver.h"

int main() {
  // Backends must be installed first, since using a service without one ends the program.
  if (!platform::StartRealPlatform()) return 1;
  game::ProgramStart();
  tts::RegisterIlvarServer();
  sapi::RegisterSapiServers();
  game::RunQuelta();
}
