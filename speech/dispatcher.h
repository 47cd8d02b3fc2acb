// Routing of the four server operations by server kind.
#pragma once
#include <string>

namespace speech {

int ServerType();
bool ServerStart(int kind, int rate);
void ServerSpeak(const std::string& text);
bool ServerBusy(int flags);
void ServerStop();

}  // namespace speech
