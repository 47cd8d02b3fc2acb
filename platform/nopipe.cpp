/*
 * Blocks SIGPIPE for the calling thread and notes whether one was already pending, so that only a
 * newer one is discarded.
 */
#include "platform/nopipe.h"

#include <pthread.h>

#include <ctime>

namespace platform {

NoPipeSignal::NoPipeSignal() {
  sigemptyset(&pipe_);
  sigaddset(&pipe_, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  sigset_t pending;
  sigpending(&pending);
  wasPending_ = sigismember(&pending, SIGPIPE) == 1;
}

NoPipeSignal::~NoPipeSignal() {
  if (!wasPending_) {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      // A zero timeout: take it without waiting, before unblocking would deliver it.
      const timespec none{};
      sigtimedwait(&pipe_, nullptr, &none);
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace platform
