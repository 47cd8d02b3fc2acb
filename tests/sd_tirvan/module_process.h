// sd_tirvan as Speech Dispatcher runs it: a child process spoken to on its
// standard input, every line it writes collected with the time it came.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sdtirvan::testing {

using Clock = std::chrono::steady_clock;

struct OutLine {
  Clock::time_point at;
  std::string text;                   // without its LF; an AUDIO line is cut after "705-AUDIO"
  std::vector<std::int16_t> samples;  // the samples of a 705-AUDIO line
  int rate = 0;                       // and the sample rate of its event
};

class ModuleProcess {
 public:
  // Starts <build>/bin/sd_tirvan with a home of its own (no user settings).
  ModuleProcess();
  ~ModuleProcess();
  ModuleProcess(const ModuleProcess&) = delete;
  ModuleProcess& operator=(const ModuleProcess&) = delete;

  pid_t Pid() const { return pid_; }
  void Send(const std::string& text);
  // The time the last Send finished writing.
  Clock::time_point SentAt() const { return sentAt_; }

  // Waits for a line equal to text at index from or later; its index, or -1
  // when none came within limit.
  int WaitFor(const std::string& text, std::size_t from, std::chrono::milliseconds limit);
  std::vector<OutLine> Lines();
  std::size_t Count();

  // INIT, then SET with these lines ("synthesis_voice=tirvan-mbrola", ...).
  void InitAndSet(const std::vector<std::string>& settings);
  // SET with these lines; waits for its reply.
  void Set(const std::vector<std::string>& settings);
  // Sends a message command (SPEAK, CHAR, KEY) with its body; the index of
  // its "200 OK SPEAKING", or -1.
  int Message(const std::string& command, const std::string& body);
  // Speaks a message to its end; the index of its END/STOP line, or -1.
  int SpeakToEnd(const std::string& command, const std::string& body,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));

  // The samples of every 705 event between two line indexes, and their rate.
  std::vector<std::int16_t> Samples(std::size_t from, std::size_t to);
  int SampleRate();

 private:
  void Read();

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string home_;
  std::thread reader_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<OutLine> lines_;
  int rate_ = 0;
  bool ended_ = false;
  Clock::time_point sentAt_;
};

// Context switches of every thread of a process so far (each one a wake-up).
long long WakeUps(pid_t pid);

// Milliseconds between two times.
long long Ms(Clock::time_point from, Clock::time_point to);

// The level in dB full scale of samples (root mean square); −200 for silence.
double LevelDb(const std::vector<std::int16_t>& samples);
// Samples at the start that are below threshold in magnitude.
std::size_t LeadingSilence(const std::vector<std::int16_t>& samples, int threshold = 300);

}  // namespace sdtirvan::testing
