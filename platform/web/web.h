// The browser page (the web build): the console grid as text of the page
// with a live region for the screen reader, Web Audio fed by the wave-out
// queue, the page's keyboard and mouse, and waits that give the page its
// turn (Asyncify). Nothing here uses threads: sound is fed and input is
// read whenever the program waits.
#pragma once
#include <memory>

#include "platform/backend.h"

namespace platform::web {

bool Available();  // true when built for the browser
std::unique_ptr<ClockBackend> MakeClock();
std::unique_ptr<WindowBackend> MakeWindowBackend();
std::unique_ptr<AudioBackend> MakeAudioBackend();

}  // namespace platform::web
