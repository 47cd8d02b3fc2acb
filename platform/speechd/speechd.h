// The system's SAPI 5 style voices over the user's Speech Dispatcher
// (libspeechd): the desktop's system voices as a screen reader uses them.
// A voice connects to a running Speech Dispatcher (SPEECHD_ADDRESS, else
// the user's default socket, started on demand in a desktop session).
#pragma once
#include <memory>

#include "platform/voices.h"

namespace platform::speechd {

std::unique_ptr<Sapi5Backend> MakeSapi5Backend();

}  // namespace platform::speechd
