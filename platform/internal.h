// Core state hooks for the backends; not for subsystem code.
#pragma once
#include <functional>
#include <mutex>

#include "platform/types.h"

namespace platform::internal {

// Empties the queue, forgets the window, its procedure, the update region,
// the drawing-context state, the exit routines and the hooks. Registered
// window messages stay.
void ResetCoreState();

// true: ExitProgram throws ProgramEnded (the simulated platform);
// false: it ends the process.
void SetSimulatedExit(bool simulated);

// Called on the main thread for every message PeekMessage removes, after it
// left the queue (the simulated keyboard state follows the messages).
void SetRemovedMessageHook(std::function<void(const Msg&)> hook);

}  // namespace platform::internal
