// The page's sound streams, fed whenever the program waits (platform/web
// has no threads): each takes its stream's bytes as Web Audio needs them,
// or in real time while the page is silent.
#pragma once

namespace platform::web {

void PumpSound();
bool SoundBusy();  // a stream has bytes to take: waits stay short

}  // namespace platform::web
