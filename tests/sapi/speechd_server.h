// A private Speech Dispatcher for tests: its own configuration, socket and
// logs in a temporary folder, audio to ALSA's null device (no sound card).
// Two output modules: "espeak-ng" (with espeak-ng's Portuguese voices
// only), and "said", a generic module whose
// speaking takes real time (two seconds per text that is not blank) and
// which writes every text it gets, with its voice and rate, to a file. A
// text with "trava" in it never ends (a module whose sound is stuck).
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace sapi_test {

struct Said {
  std::string voice, rate, text;  // rate as the module hears it: −1.00 .. 1.00
};

class SpeechdServer {
 public:
  // Starts speech-dispatcher with this default output module and sets
  // SPEECHD_ADDRESS for the clients of this process.
  // extraVoices: more names of "said" voices (language pt-BR), after its
  // own lento and slowen.
  explicit SpeechdServer(const std::string& defaultModule,
                         const std::vector<std::string>& extraVoices = {});
  ~SpeechdServer();
  SpeechdServer(const SpeechdServer&) = delete;
  SpeechdServer& operator=(const SpeechdServer&) = delete;

  bool Running() const { return pid_ > 0; }
  // Ends the server (its clients see their connection close).
  void Stop();
  // Kills the server at once (SIGKILL), as a crash would.
  void Kill();
  const std::string& Error() const { return error_; }
  std::string Address() const { return "unix_socket:" + (dir_ / "sock").string(); }
  const std::filesystem::path& Folder() const { return dir_; }
  // Every text the "said" module received, in order.
  std::vector<Said> SaidTexts() const;
  void ClearSaid() const;
  // Waits (real time, at most timeoutMs) until the "said" module has
  // received n texts.
  bool WaitSaid(std::size_t n, int timeoutMs) const;

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::string error_;
};

}  // namespace sapi_test
