/*
 * Runs a private speech-dispatcher process for a test and reads back what its generic module was
 * asked to say. The constructor works in a fixed order: temporary folder, configuration and
 * script, reduced espeak-ng data, spawn, then a wait until the socket takes a connection. When the
 * folder, the data, the spawn or the wait fails, it leaves a text in error_ and returns early. The
 * script and the class meet only in files: said.txt gets the texts and stuck.pid the process of a
 * text that never ends. Kill and Stop both reap the child and set pid_ to -1, so either may follow
 * the other.
 */
#include "tests/sapi/speechd_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace sapi_test {
namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

// Tries a real connection, because a socket file on disk does not prove that a server is listening
// behind it.
bool Connectable(const fs::path& socket) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = socket.string();
  // The path must leave room for a closing zero byte; the zeroed addr supplies it after the copy.
  if (path.size() >= sizeof(addr.sun_path)) {
    ::close(fd);
    return false;
  }
  path.copy(addr.sun_path, path.size());
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}

// Links to every part of the installed espeak-ng-data but the voices.
bool ReducedEspeakData(const fs::path& to) {
  fs::path from;
  for (const char* candidate :
       {"/usr/lib/x86_64-linux-gnu/espeak-ng-data", "/usr/lib/aarch64-linux-gnu/espeak-ng-data",
        "/usr/share/espeak-ng-data"}) {
    // There is no break, so the last candidate that holds phontab wins.
    if (fs::exists(fs::path(candidate) / "phontab")) from = candidate;
  }
  if (from.empty()) return false;
  // Errors of the single steps are dropped here; the check at the end decides whether the result
  // is usable.
  std::error_code ec;
  fs::create_directories(to / "lang" / "roa", ec);
  fs::create_directories(to / "voices" / "!v", ec);
  for (const auto& entry : fs::directory_iterator(from, ec)) {
    const std::string name = entry.path().filename().string();
    // lang and voices become real folders of our own, since a link to the whole folder would bring
    // back every voice.
    if (name != "lang" && name != "voices") fs::create_symlink(entry.path(), to / name, ec);
  }
  for (const char* voice : {"lang/roa/pt-BR", "lang/roa/pt", "voices/!v/Alex"})
    fs::create_symlink(from / voice, to / voice, ec);
  // exists() follows links, so a pt-BR link that points at nothing makes this false.
  return fs::exists(to / "phontab") && fs::exists(to / "lang" / "roa" / "pt-BR");
}

}  // namespace

SpeechdServer::SpeechdServer(const std::string& defaultModule,
                             const std::vector<std::string>& extraVoices) {
  // A short folder: a socket path holds at most 107 bytes.
  std::string pattern = "/tmp/tirvan-sd-XXXXXX";
  // mkdtemp replaces the X letters inside the string itself, so pattern then names the new folder.
  if (mkdtemp(pattern.data()) == nullptr) {
    error_ = "mkdtemp failed";
    return;
  }
  dir_ = pattern;
  fs::create_directories(dir_ / "conf" / "modules");
  fs::create_directories(dir_ / "log");
  const fs::path said = dir_ / "said.txt";
  const fs::path script = dir_ / "said.sh";
  // The script gets voice, rate and text as its three arguments and appends them as one line with
  // bars between. exec replaces the shell but keeps its process id, so the number written to
  // stuck.pid becomes that of the sleep. The "trava" case comes first because such a text also
  // matches the second case. A blank text matches neither and ends at once.
  Write(script,
        "#!/bin/sh\n"
        "printf '%s|%s|%s\\n' \"$1\" \"$2\" \"$3\" >> '" +
            said.string() +
            "'\n"
            "case \"$3\" in *trava*) echo $$ > '" +
            (dir_ / "stuck.pid").string() +
            "'; exec sleep 120;; esac\n"
            "case \"$3\" in *[![:space:]]*) exec sleep 2;; esac\n");
  fs::permissions(script, fs::perms::owner_all);
  Write(dir_ / "conf" / "speechd.conf",
        "LogLevel 1\n"
        "DefaultRate 30\n"
        "DefaultLanguage \"pt-BR\"\n"
        "AudioOutputMethod \"alsa\"\n"
        "AudioALSADevice \"null\"\n"
        "AddModule \"said\" \"sd_generic\" \"said.conf\"\n"
        "AddModule \"espeak-ng\" \"sd_espeak-ng\" \"espeak-ng.conf\"\n"

        "DefaultModule \"" +
            defaultModule + "\"\n");
  Write(dir_ / "conf" / "modules" / "said.conf", "GenericExecuteSynth \"" + script.string() +
                                                     " \\'$VOICE\\' \\'$RATE\\' \\'$DATA\\'\"\n"
                                                     "GenericRateAdd 0\n"
                                                     "GenericRateMultiply 1\n"
                                                     "AddVoice \"pt-BR\" \"MALE1\" \"lento\"\n"
                                                     "AddVoice \"en\" \"FEMALE1\" \"slowen\"\n");
  // Opened for appending, so these lines follow the two voices already written.
  for (const std::string& name : extraVoices) {
    std::ofstream(dir_ / "conf" / "modules" / "said.conf", std::ios::app)
        << "AddVoice \"pt-BR\" \"MALE2\" \"" << name << "\"\n";
  }
  // A failed copy only sets ec; the setup goes on without the file.
  std::error_code ec;
  fs::copy_file("/etc/speech-dispatcher/modules/espeak-ng.conf",
                dir_ / "conf" / "modules" / "espeak-ng.conf", ec);

  // espeak-ng's data with only the Portuguese voices and one variant: the
  // module lists a handful of voices instead of thousands.
  const fs::path espeak = dir_ / "espeak";
  if (!ReducedEspeakData(espeak / "espeak-ng-data")) {
    error_ = "no espeak-ng-data found";
    return;
  }
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    // An inherited ESPEAK_DATA_PATH is left out, so the one added below is the only entry with
    // that name.
    if (std::string(*e).rfind("ESPEAK_DATA_PATH=", 0) != 0) environment.emplace_back(*e);
  }
  environment.push_back("ESPEAK_DATA_PATH=" + espeak.string());
  std::vector<char*> envp;
  // envp points into these strings: environment must be complete before this loop and must live
  // until the spawn.
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  // -s keeps the server in the foreground, so the spawned process is the server itself and pid_
  // can be waited for and killed.
  const std::string conf = (dir_ / "conf").string(), sock = (dir_ / "sock").string(),
                    log = (dir_ / "log").string(), pidFile = (dir_ / "pid").string();
  // -t: an orphaned server ends by itself a minute after its last client.
  std::vector<std::string> args = {"speech-dispatcher",
                                   "-s",
                                   "-C",
                                   conf,
                                   "-c",
                                   "unix_socket",
                                   "-S",
                                   sock,
                                   "-L",
                                   log,
                                   "-P",
                                   pidFile,
                                   "-t",
                                   "60"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = (dir_ / "log" / "server.out").string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Comes after the open: stderr copies descriptor 1 once that already leads to server.out.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc =
      posix_spawnp(&pid, "speech-dispatcher", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error_ = "cannot run speech-dispatcher";
    return;
  }
  pid_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls every 20 ms for up to 20 seconds. waitpid with WNOHANG notices a server that died early
  // and reaps it, hence pid_ = -1 there. On a timeout pid_ stays set, so that the destructor still
  // ends the process.
  while (!Connectable(dir_ / "sock")) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "speech-dispatcher ended at start";
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      error_ = "speech-dispatcher did not open its socket";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Reached only once the socket answers, so clients are not pointed at a server that failed to
  // start.
  setenv("SPEECHD_ADDRESS", Address().c_str(), 1);
}

// Leaves the folder and a stuck sleep alone; Stop, called by the destructor, deals with the sleep
// even when pid_ is already -1.
void SpeechdServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

void SpeechdServer::Stop() {
  // A stuck text's sleep outlives its module: it ends with the server.
  std::ifstream stuck(dir_ / "stuck.pid");
  pid_t sleeper = 0;
  if (stuck >> sleeper && sleeper > 0) {
    std::string comm;
    // The process id may have been reused since it was written, so it is killed only if its name
    // is still "sleep".
    std::ifstream(fs::path("/proc") / std::to_string(sleeper) / "comm") >> comm;
    if (comm == "sleep") kill(sleeper, SIGKILL);
  }
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  pid_t done = 0;
  // Gives the server 200 waits of 10 ms, about two seconds, to end on SIGTERM. done stays 0 while
  // it still runs, and then SIGKILL follows.
  for (int i = 0; i < 200 && (done = waitpid(pid_, &status, WNOHANG)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (done == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

SpeechdServer::~SpeechdServer() {
  unsetenv("SPEECHD_ADDRESS");
  // Must come before the folder is removed, because Stop reads stuck.pid from it.
  Stop();
  std::error_code ignored;
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

std::vector<Said> SpeechdServer::SaidTexts() const {
  std::vector<Said> said;
  std::ifstream in(dir_ / "said.txt");
  std::string line;
  while (std::getline(in, line)) {
    Said s;
    std::istringstream fields(line);
    std::getline(fields, s.voice, '|');
    std::getline(fields, s.rate, '|');
    std::getline(fields, s.text);
    said.push_back(s);
  }
  return said;
}

// The script appends with >>, which creates the file again at the next text.
void SpeechdServer::ClearSaid() const {
  std::error_code ignored;
  fs::remove(dir_ / "said.txt", ignored);
}

// n counts from the last ClearSaid, and more than n texts also satisfy it. The texts are counted
// before the clock is looked at, so a timeout of 0 still succeeds when they are already there.
bool SpeechdServer::WaitSaid(std::size_t n, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (SaidTexts().size() < n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace sapi_test
