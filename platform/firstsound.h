// Sound before the window. Bringing up SDL's video on an X display costs
// tens of milliseconds (its libraries, the input method and its compose
// table), more than everything the game does before its first sound, and a
// blind player waits for the sound, not for the window. So the SDL window
// starts its video in the background once the first sound is playing: the
// audio backend says when a device first plays (or when sound falls back
// to silence), and the window waits for that a short while at most.
#pragma once
#include <chrono>
#include <mutex>

namespace platform {

// The first sound is on its way; any thread, cheap after the first call.
void NoteSoundStarted();
// Waits until NoteSoundStarted or the limit; true when the sound started.
bool AwaitSoundStarted(std::chrono::milliseconds limit);

// Held while an SDL subsystem starts or stops and while an SDL audio
// device opens: the window and the sound start SDL from two threads. The
// last lock taken: held only around those SDL calls, with nothing of this
// system's called under it and no other lock taken inside it.
std::mutex& SdlSubsystemMutex();

namespace testing {
void ResetSoundStarted();
}  // namespace testing

}  // namespace platform
