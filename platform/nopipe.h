// Keeps a write to a connection that its peer closed from raising SIGPIPE
// (which would end the program): blocked in this thread while the guard
// lives, and a SIGPIPE raised meanwhile is taken back.
#pragma once
#include <signal.h>

namespace platform {

class NoPipeSignal {
 public:
  NoPipeSignal();
  ~NoPipeSignal();
  NoPipeSignal(const NoPipeSignal&) = delete;
  NoPipeSignal& operator=(const NoPipeSignal&) = delete;

 private:
  sigset_t pipe_, previous_;
  bool wasPending_ = false;
};

}  // namespace platform
