/*
 * Keeps the current utterance's token in one atomic pointer, through which the speech code asks
 * whether to stop and a stop from another thread wakes the speaking one.
 */
#include "speech/stop.h"

#include "console/input.h"
#include "console/window.h"
#include "platform/messages.h"
#include "platform/types.h"

namespace speech {

namespace {

std::atomic<StopToken*> g_current{nullptr};

void WakeSpeakingThread() {
  platform::PostMessage(console::ConsoleWindow(), platform::WM_SERVER_SPEAKING, 0, 0);
}

}  // namespace

SpeakingUnder::SpeakingUnder(StopToken& token) : previous_(g_current.exchange(&token)) {
  StopToken::waker.store(&WakeSpeakingThread);
}

SpeakingUnder::~SpeakingUnder() {
  // Puts back the token that was current before, so nested objects must end in reverse order.
  g_current.store(previous_);
}

bool StopWanted() {
  StopToken* token = g_current.load(std::memory_order_acquire);
  if (console::KeyWaiting()) {
    if (token != nullptr) token->Stop();
    return true;
  }
  return token != nullptr && token->Stopped();
}

bool UtteranceStopped() {
  StopToken* token = g_current.load(std::memory_order_acquire);
  return token != nullptr && token->Stopped();
}

}  // namespace speech
