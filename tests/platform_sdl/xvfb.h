// A private X server for the window tests: Xvfb on a free display number.
#pragma once
#include <sys/types.h>

#include <string>

namespace sdltest {

class Xvfb {
 public:
  // Starts Xvfb with a 1024×768×24 screen and points DISPLAY at it.
  // Fails the running test (and returns false) when it cannot.
  bool Start();
  void Stop();
  ~Xvfb() { Stop(); }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace sdltest
