/*
 * Routes start, speak, busy and stop calls to the speech server that is current. Servers register
 * a table of function pointers; the kind number given at start picks the table, and later calls go
 * through the same one until another start. A kind whose table was not registered fails to start,
 * speaks nothing and is not busy.
 */
#include "speech/dispatcher.h"

#include <array>

#include "console/input.h"
#include "console/window.h"
#include "platform/messages.h"
#include "platform/types.h"
#include "speech/testing.h"

namespace speech {

namespace {

constexpr int kStartServerType = 5;
constexpr int kIdlePollMs = 50;

int serverType = kStartServerType;
std::array<ServerDriver, 4> drivers{};

const ServerDriver& Current() {
  return drivers[static_cast<int>(ServerClassOf(serverType))];
}

}  // namespace

ServerClass ServerClassOf(int kind) {
  switch (kind) {
    case 3:
      return ServerClass::RuleTts;
    case 4:
      return ServerClass::Sapi4;
    case 54:
      return ServerClass::Sapi5Late;
    default:
      return ServerClass::Sapi5;
  }
}

void RegisterServer(ServerClass server, const ServerDriver& driver) {
  drivers[static_cast<int>(server)] = driver;
}

int ServerType() {
  return serverType;
}

bool ServerStart(int voice, int rate, int pitch, int kind) {
  // The kind is stored before the start is tried, so a failed start still leaves it current for
  // the other calls.
  serverType = kind;
  const ServerDriver& driver = Current();
  if (driver.start == nullptr || !driver.start(voice, rate, pitch)) return false;
  while (ServerBusy(1)) console::Pause(kIdlePollMs);
  return true;
}

void ServerSpeak(const std::string& text) {
  const ServerDriver& driver = Current();
  if (driver.speak != nullptr) driver.speak(text);
}

bool ServerBusy(int mode) {
  // Pumping comes first so that a loop that polls this function, like the one in ServerStart,
  // keeps the console's messages moving.
  console::PumpAllMessages();
  const ServerDriver& driver = Current();
  return driver.busy != nullptr && driver.busy(mode);
}

void ServerStop() {
  const ServerDriver& driver = Current();
  if (driver.stop != nullptr) driver.stop();
}

void PostServerWakeUp() {
  platform::PostMessage(console::ConsoleWindow(), platform::WM_SERVER_SPEAKING, 0, 0);
}

namespace testing {

void ResetDispatcher() {
  serverType = kStartServerType;
  drivers = {};
}

}  // namespace testing

}  // namespace speech
