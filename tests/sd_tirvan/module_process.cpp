/*
 * Starts the speech module as a child process and talks to it over two pipes, as the speech server
 * would. A reader thread turns its output into time-stamped lines, with audio decoded, and appends
 * them to lines_; the test's thread sends commands and waits on cv_ for an answer. The mutex m_
 * guards lines_, rate_ and ended_, which both threads use. Calls that wait for an answer take the
 * line count before sending, so that an equal line from an earlier command is not mistaken for the
 * new one.
 */
#include "tests/sd_tirvan/module_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace sdtirvan::testing {

namespace fs = std::filesystem;

namespace {

// Without TIRVAN_BUILD_DIR the tests must be run from the build folder.
fs::path BuildDir() {
  const char* dir = std::getenv("TIRVAN_BUILD_DIR");
  return dir ? fs::path(dir) : fs::current_path();
}

// Undoes the escaping that keeps line breaks out of the audio: 7D 2A becomes 0A, and 7D 5D becomes
// 7D. The bytes then pair up low byte first, so 34 12 gives 0x1234. An odd byte at the end is
// dropped.
std::vector<std::int16_t> Unescape(std::string_view data) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == 0x7D && i + 1 < data.size()) {
      bytes.push_back(static_cast<std::uint8_t>(data[++i] ^ 0x20));
    } else {
      bytes.push_back(static_cast<std::uint8_t>(data[i]));
    }
  }
  std::vector<std::int16_t> samples;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    samples.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return samples;
}

}  // namespace

// Adds up the context switches of the threads alive now, as a running total; callers take the
// difference of two calls. A process that is gone gives 0.
long long WakeUps(pid_t pid) {
  long long total = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      // Matches both the voluntary and the nonvoluntary line.
      if (line.find("ctxt_switches:") != std::string::npos) {
        total += std::atoll(line.c_str() + line.find(':') + 1);
      }
    }
  }
  return total;
}

long long Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// RMS level relative to full scale: a constant 16384 gives about -6 dB. Silence and an empty list
// give -200, as the logarithm of zero is not finite.
double LevelDb(const std::vector<std::int16_t>& samples) {
  double sum = 0;
  for (std::int16_t s : samples) sum += static_cast<double>(s) * s;
  if (samples.empty() || sum == 0) return -200;
  return 20 * std::log10(std::sqrt(sum / samples.size()) / 32768.0);
}

// Returns the full length if no sample reaches the threshold.
std::size_t LeadingSilence(const std::vector<std::int16_t>& samples, int threshold) {
  std::size_t n = 0;
  while (n < samples.size() && std::abs(samples[n]) < threshold) ++n;
  return n;
}

ModuleProcess::ModuleProcess() {
  char dir[] = "/tmp/sd-tirvan-test-XXXXXX";
  if (::mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
  home_ = dir;
  int toChild[2], fromChild[2];
  // O_CLOEXEC keeps the child from inheriting our ends of the pipes. If it held the writing end of
  // its own input, closing in_ would never show it an end of input.
  if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    // HOME and XDG_CONFIG_HOME are replaced by the temporary folder, so the user's own settings do
    // not affect the tests.
    if (v.rfind("HOME=", 0) == 0 || v.rfind("XDG_CONFIG_HOME=", 0) == 0) continue;
    env.push_back(v);
  }
  env.push_back("HOME=" + home_);
  env.push_back("XDG_CONFIG_HOME=" + home_ + "/config");
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  const std::string program = (BuildDir() / "bin" / "sd_tirvan").string();
  std::string config = home_ + "/tirvan.conf";
  char* argv[] = {const_cast<char*>(program.c_str()), config.data(), nullptr};
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
  // Our copies of the child's pipe ends are closed next, or Read would never see the end of
  // output. After a failed spawn this makes Read finish at once, and waits return -1 instead of
  // running to their limit.
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
  ::signal(SIGPIPE, SIG_IGN);
  // Started last, since the thread reads out_ straight away.
  reader_ = std::thread([this] { Read(); });
}

ModuleProcess::~ModuleProcess() {
  ::close(in_);
  if (pid_ > 0) {
    // QUIT or the end of input ends it; a module that hangs is killed.
    for (int i = 0; i < 100; ++i) {
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The child is gone by now, so its end of the pipe is closed and read returns. out_ is closed
  // only after the join because the thread uses it until then.
  reader_.join();
  ::close(out_);
  std::error_code ec;
  fs::remove_all(home_, ec);
}

void ModuleProcess::Read() {
  std::string pending;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) break;
    // One time for the whole chunk: lines that arrive in the same read share it.
    const auto now = Clock::now();
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    // Taken after the read, so waiting for output does not block the other methods.
    std::lock_guard<std::mutex> lock(m_);
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      OutLine line{now, pending.substr(start, end - start), {}};
      static constexpr std::string_view kAudio = "705-AUDIO";
      if (line.text.rfind(kAudio, 0) == 0) {
        // The extra 1 skips the byte between the tag and the data. The text is then cut to the tag
        // alone, so callers can compare it.
        line.samples = Unescape(std::string_view(line.text).substr(kAudio.size() + 1));
        line.text = kAudio;
        line.rate = rate_;
      } else if (line.text.rfind("705-sample_rate=", 0) == 0) {
        // 16 is the length of "705-sample_rate=". The rate holds for the audio lines that follow,
        // until another one is told.
        rate_ = std::atoi(line.text.c_str() + 16);
      }
      lines_.push_back(std::move(line));
    }
    // Keeps an unfinished line for the next read: after "200 OK\n70" only "70" stays.
    pending.erase(0, start);
    cv_.notify_all();
  }
  std::lock_guard<std::mutex> lock(m_);
  ended_ = true;
  cv_.notify_all();
}

void ModuleProcess::Send(const std::string& text) {
  std::size_t at = 0;
  // write may take only part of the text, so the rest is sent again from at. A module that has
  // ended makes it fail, as SIGPIPE is ignored, and the loop stops.
  while (at < text.size()) {
    const ssize_t n = ::write(in_, text.data() + at, text.size() - at);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  sentAt_ = Clock::now();
}

// Gives the index of the first line at or after from that equals text exactly, or -1 on a timeout
// or when the output has ended. The lines are searched before ended_ is looked at, so an answer
// sent just before the end is still found.
int ModuleProcess::WaitFor(const std::string& text, std::size_t from,
                           std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(m_);
  int found = -1;
  cv_.wait_for(lock, limit, [&] {
    for (std::size_t i = from; i < lines_.size(); ++i) {
      if (lines_[i].text == text) {
        found = static_cast<int>(i);
        return true;
      }
    }
    return ended_;
  });
  return found;
}

// A copy, so the caller can read it without the lock while more lines arrive. Lines are only ever
// appended, so indexes from WaitFor stay valid.
std::vector<OutLine> ModuleProcess::Lines() {
  std::lock_guard<std::mutex> lock(m_);
  return lines_;
}

std::size_t ModuleProcess::Count() {
  std::lock_guard<std::mutex> lock(m_);
  return lines_.size();
}

void ModuleProcess::Set(const std::vector<std::string>& settings) {
  const std::size_t from = Count();
  // Setting volume to 0 sends "SET", "volume=0" and a closing line with a single dot.
  std::string block = "SET\n";
  for (const std::string& s : settings) block += s + "\n";
  Send(block + ".\n");
  WaitFor("203 OK SETTINGS RECEIVED", from, std::chrono::seconds(10));
}

void ModuleProcess::InitAndSet(const std::vector<std::string>& settings) {
  const std::size_t from = Count();
  Send("INIT\n");
  WaitFor("299 OK LOADED SUCCESSFULLY", from, std::chrono::seconds(30));
  Set(settings);
}

// Returns the index of the 200 line, or -1 if the module does not accept the message.
int ModuleProcess::Message(const std::string& command, const std::string& body) {
  const std::size_t from = Count();
  Send(command + "\n" + body + "\n.\n");
  return WaitFor("200 OK SPEAKING", from, std::chrono::seconds(10));
}

// The limit starts once the message is accepted. The search begins at that line, so the end of an
// earlier message does not count. A stop also counts as an end; the text of the returned line
// tells which it was.
int ModuleProcess::SpeakToEnd(const std::string& command, const std::string& body,
                              std::chrono::milliseconds limit) {
  const int speaking = Message(command, body);
  if (speaking < 0) return -1;
  const auto end = Clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return -1;
    std::unique_lock<std::mutex> lock(m_);
    int found = -1;
    cv_.wait_for(lock, left, [&] {
      for (std::size_t i = speaking; i < lines_.size(); ++i) {
        if (lines_[i].text == "702 END" || lines_[i].text == "703 STOP") {
          found = static_cast<int>(i);
          return true;
        }
      }
      return ended_;
    });
    return found;
  }
}

// Joins the audio of lines from up to but not including to; a to beyond the last line is cut
// there.
std::vector<std::int16_t> ModuleProcess::Samples(std::size_t from, std::size_t to) {
  std::lock_guard<std::mutex> lock(m_);
  std::vector<std::int16_t> all;
  for (std::size_t i = from; i < to && i < lines_.size(); ++i) {
    all.insert(all.end(), lines_[i].samples.begin(), lines_[i].samples.end());
  }
  return all;
}

// The rate told last, or its initial value before the first; audio lines keep the rate they came
// with.
int ModuleProcess::SampleRate() {
  std::lock_guard<std::mutex> lock(m_);
  return rate_;
}

}  // namespace sdtirvan::testing
