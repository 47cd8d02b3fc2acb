// Test support: puts the speech layer back to its state when loaded. Call
// after platform::sim::Install and the console's reset.
#pragma once
#include <cstdint>

namespace speech::testing {

// All of the below, then SpeechLoad (which runs the player's start-up).
void Reset();

void ResetPlayer();                 // forgets the device (the platform was reinstalled)
void ResetRecorded();               // folders to their load-time values
void ResetDispatcher();             // ServerType 5, no drivers registered
const std::uint8_t* TickSamples();  // the 256 tick samples

}  // namespace speech::testing
