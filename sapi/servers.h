// Plugs the two system-voice drivers into the speech server dispatcher:
// kind 4 the SAPI 4 voice, kind 54 the SAPI 5 voice by name, every other
// kind but 3 the SAPI 5 voice. The programs that want them call this
// before the speech start-up.
#pragma once

namespace sapi {

void RegisterSapiServers();
// The end of the program: the engines stop before the platform goes.
void ReleaseSapiServers();

}  // namespace sapi
