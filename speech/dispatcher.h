// The speech server dispatcher: the four server operations routed by kind
// (TIPOSAPI: 3 rule TTS, 4 SAPI 4, 54 SAPI 5 second variant, other SAPI 5).
#pragma once
#include <string>

namespace speech {

// What a speech server supplies. A missing operation answers false / does
// nothing.
struct ServerDriver {
  bool (*start)(int voice, int rate, int pitch) = nullptr;
  void (*speak)(const std::string& text) = nullptr;
  bool (*busy)(int mode) = nullptr;
  void (*stop)() = nullptr;
};

// The server a kind routes to.
enum class ServerClass { RuleTts, Sapi4, Sapi5Late, Sapi5 };
ServerClass ServerClassOf(int kind);
// A server driver plugs itself in here (before the speech start-up).
void RegisterServer(ServerClass server, const ServerDriver& driver);

int ServerType();  // 5 until ServerStart
// Sets ServerType and starts that server; once started, waits until it is idle.
bool ServerStart(int voice, int rate, int pitch, int kind);
void ServerSpeak(const std::string& text);
// Dispatches pending messages, then asks the server. Mode 1: text not yet
// finished with; mode 0: also sound still playing.
bool ServerBusy(int mode);
void ServerStop();
// Message 2980 to the console window: wakes a thread in WaitMessage. The
// servers post it while they speak.
void PostServerWakeUp();

}  // namespace speech
