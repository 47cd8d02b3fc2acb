/*
 * Runs the mbrola program as a child process behind a set of C-style functions. Start spawns it
 * with three pipes; write_MBR feeds it lines, Pump collects its samples and error messages, and
 * Take hands the samples out. Sync sends a marker to learn when all earlier input has become
 * sound. Everything works on the one global synth without a lock, so calls must not overlap. An
 * init function has to succeed before lines are written, and again after the process has died.
 */
#include "platform/mbrola/mbrola.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/files.h"

extern char** environ;

namespace platform::mbrola {

namespace {

// After a flush, mbrola is sent a zero-length phoneme that no voice has: its
// warning on standard error comes after every sample of the flushed input.
constexpr const char* kSyncName = "zzsync";
// Also bounds start-up, since Start uses the same round trip to see that the database was loaded.
constexpr int kSyncTimeoutMs = 20000;

// What init_Phone returns as void*; the caller owns it until close_Phone. The pitch list holds
// (position, frequency) pairs in the order they were appended.
struct Phone {
  std::string name;
  float length = 0;
  std::vector<std::pair<float, float>> pitch;
};

struct Synth {
  pid_t pid = 0;
  // This side's pipe ends; -1 means closed, and the other functions test for that.
  int in = -1, out = -1, err = -1;
  std::string database;  // POSIX path
  int frequency = 16000;
  std::vector<std::uint8_t> bytes;  // samples read from the process, not yet handed out
  std::size_t taken = 0;            // bytes of `bytes` handed out
  bool pending = false;             // input written since the last flush
  std::string errLine;
  unsigned syncCount = 0;
  bool syncSeen = false;
  int unknown = 0;
};

Synth synth;
int noError = 0;
int requestedFrequency = 0;
float volume = 1.0f;
int lastError = kNoError;
std::string lastErrorText;
std::function<void()> writeHook;

void SetError(int code, const std::string& text) {
  lastError = code;
  lastErrorText = text;
}

// Setting the descriptor to -1 makes a second call harmless and keeps a reused number from being
// closed by mistake.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Blocks until the child has ended and its status is collected, so no zombie stays. Clearing pid
// keeps a later kill from reaching an unrelated process that got the same number.
void Reap(bool kill) {
  if (synth.pid <= 0) return;
  if (kill) ::kill(synth.pid, SIGKILL);
  int status = 0;
  while (::waitpid(synth.pid, &status, 0) < 0 && errno == EINTR) {
  }
  synth.pid = 0;
}

bool Alive() {
  if (synth.pid <= 0 || synth.in < 0) return false;
  int status = 0;
  // This check also collects the status of a child that has ended, so pid must be cleared here.
  // ECHILD means the status was already collected elsewhere.
  const pid_t r = ::waitpid(synth.pid, &status, WNOHANG);
  if (r == synth.pid || (r < 0 && errno == ECHILD)) {
    synth.pid = 0;
    return false;
  }
  return true;
}

// Leaves synth.bytes alone, so samples read before the end can still be taken. The database name
// stays as well, so later writes report kProcessDied and not kNotStarted.
void MarkDead() {
  CloseFd(synth.in);
  CloseFd(synth.out);
  CloseFd(synth.err);
  Reap(true);
  SetError(kProcessDied, "mbrola: the synthesizer process ended");
}

// Marker warnings stop here: the current number releases Sync, and a late one from an earlier sync
// is ignored. Any other non-empty line becomes the error text, while the error code stays as it
// was.
void ErrorLine(const std::string& line) {
  if (line.find(kSyncName) != std::string::npos) {
    if (line.find(kSyncName + std::to_string(synth.syncCount)) != std::string::npos)
      synth.syncSeen = true;
    return;
  }
  if (line.find("unknown") != std::string::npos) ++synth.unknown;
  if (!line.empty()) lastErrorText = line;
}

// Moves what the process has written into the sample buffer and the error
// lines; waits up to timeoutMs for something to arrive. False when the
// process is gone.
bool Pump(int timeoutMs) {
  if (synth.out < 0) return false;
  pollfd fds[2] = {{synth.out, POLLIN, 0}, {synth.err, POLLIN, 0}};
  const int n = ::poll(fds, synth.err >= 0 ? 2 : 1, timeoutMs);
  // An interrupted poll counts as nothing having arrived, not as the end of the process.
  if (n < 0) return errno == EINTR;
  std::uint8_t chunk[65536];
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    const ssize_t got = ::read(synth.out, chunk, sizeof chunk);
    if (got > 0) {
      // The buffer is emptied only once all of it has been handed out, so `taken` stays a valid
      // offset.
      if (synth.taken > 0 && synth.taken == synth.bytes.size()) {
        synth.bytes.clear();
        synth.taken = 0;
      }
      synth.bytes.insert(synth.bytes.end(), chunk, chunk + got);
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      return false;
    }
  }
  if (synth.err >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
    char text[4096];
    const ssize_t got = ::read(synth.err, text, sizeof text);
    if (got > 0) {
      // A message may be split over several reads; errLine keeps the unfinished part until its
      // newline arrives.
      for (ssize_t i = 0; i < got; ++i) {
        if (text[i] == '\n') {
          ErrorLine(synth.errLine);
          synth.errLine.clear();
        } else {
          synth.errLine += text[i];
        }
      }
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      // Losing standard error does not end the process for Pump, since samples can still come.
      // Sync does give up, as its marker could no longer be seen.
      CloseFd(synth.err);
    }
  }
  return true;
}

// Writes all of `text`, reading the process's output meanwhile so that it
// never blocks on a full pipe.
bool WriteAll(std::string_view text) {
  // With SIGPIPE blocked, writing to a process that has gone returns an error instead of ending
  // the whole program.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  bool ok = true;
  while (!text.empty()) {
    pollfd fds[2] = {{synth.in, POLLOUT, 0}, {synth.out, POLLIN, 0}};
    if (::poll(fds, 2, 1000) < 0 && errno != EINTR) {
      ok = false;
      break;
    }
    if (fds[0].revents & (POLLERR | POLLHUP)) {
      ok = false;
      break;
    }
    if (fds[0].revents & POLLOUT) {
      const ssize_t put = ::write(synth.in, text.data(), text.size());
      if (put < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        ok = false;
        break;
      }
      // The pipe is non-blocking and may take only part of the text; the rest waits for the next
      // round.
      text.remove_prefix(static_cast<std::size_t>(put));
    }
    if (fds[1].revents & (POLLIN | POLLHUP) && !Pump(0)) {
      ok = false;
      break;
    }
    // Checked in each full round, so that a dead child cannot keep the loop waiting for room in
    // the pipe.
    if (!Alive()) {
      ok = false;
      break;
    }
  }
  // A broken pipe raised SIGPIPE for this thread; take it back.
  sigset_t pending;
  // Must happen before the old mask returns, or the pending signal would be delivered at that
  // moment.
  sigpending(&pending);
  if (sigismember(&pending, SIGPIPE)) {
    timespec zero{0, 0};
    sigtimedwait(&block, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

// Flushes the input and waits until every sample of it has been read.
bool Sync() {
  ++synth.syncCount;
  synth.syncSeen = false;
  // The third sync sends "#", "zzsync3 0" and "#" on separate lines. Start does not reset the
  // count, so the numbers keep rising across restarts.
  const std::string marker =
      "#\n" + std::string(kSyncName) + std::to_string(synth.syncCount) + " 0\n#\n";
  if (!WriteAll(marker)) {
    MarkDead();
    return false;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kSyncTimeoutMs);
  while (!synth.syncSeen) {
    // Waits in slices of 50 ms to look at the deadline in between. A closed error pipe ends the
    // wait at once.
    if (std::chrono::steady_clock::now() > deadline || !Pump(50) ||
        (synth.err < 0 && !synth.syncSeen)) {
      MarkDead();
      return false;
    }
  }
  // Samples and warnings travel through separate pipes, so the marker can be seen while samples
  // are still unread. This empties the sample pipe until nothing is ready.
  while (Pump(0)) {
    pollfd probe{synth.out, POLLIN, 0};
    if (::poll(&probe, 1, 0) <= 0) break;
  }
  synth.pending = false;
  return true;
}

// Close-on-exec keeps the child from inheriting the original descriptors. If it held the write end
// of its own input, it would never see the end of that input, on which Stop relies.
bool MakePipe(int fds[2]) {
  return ::pipe2(fds, O_CLOEXEC) == 0;
}

// Gives the process 500 ms to end by itself and kills it after that. The database name is left for
// the caller to clear.
void Stop() {
  if (synth.pid > 0) {
    CloseFd(synth.in);  // mbrola ends at the end of its input
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(synth.pid, &status, WNOHANG) == synth.pid) {
        synth.pid = 0;
        break;
      }
      // Output is still read here, since a child blocked on a full pipe could not finish.
      Pump(10);
    }
  }
  CloseFd(synth.in);
  CloseFd(synth.out);
  CloseFd(synth.err);
  Reap(true);
  synth.bytes.clear();
  synth.taken = 0;
  synth.pending = false;
  synth.errLine.clear();
}

int Start(const char* databasePath, const char* renameList, const char* cloneList) {
  Stop();
  synth.unknown = 0;
  if (databasePath == nullptr) {
    SetError(kBadArgument, "mbrola: no database given");
    return kBadArgument;
  }
  std::string path = MapPath(databasePath);
  DatabaseInfo info;
  if (!ReadDatabaseHeader(path, info)) {
    SetError(kNoDatabase, "mbrola: " + path + " is not an MBROLA database");
    return kNoDatabase;
  }
  if (!path.empty() && path[0] == '-') path = "./" + path;  // never read as an option
  synth.database = path;
  synth.frequency = info.frequency;

  int in[2], out[2], err[2];
  if (!MakePipe(in)) return SetError(kNoProgram, "mbrola: no pipe"), kNoProgram;
  if (!MakePipe(out)) {
    ::close(in[0]), ::close(in[1]);
    return SetError(kNoProgram, "mbrola: no pipe"), kNoProgram;
  }
  if (!MakePipe(err)) {
    ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
    return SetError(kNoProgram, "mbrola: no pipe"), kNoProgram;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not carry close-on-exec, so the child keeps exactly these as its
  // standard streams.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> args{"mbrola", "-e"};
  if (renameList && *renameList) args.insert(args.end(), {"-R", renameList});
  if (cloneList && *cloneList) args.insert(args.end(), {"-C", cloneList});
  args.insert(args.end(), {path, "-", "-"});
  // argv points into the strings of args, so args must not change from here until the spawn.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself and does not report it through errno, hence
  // strerror(rc) below.
  const int rc = posix_spawnp(&pid, "mbrola", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(in[1]), ::close(out[0]), ::close(err[0]);
    SetError(kNoProgram, std::string("mbrola: cannot start the program: ") + std::strerror(rc));
    return kNoProgram;
  }
  // From here synth owns these ends. They become non-blocking, so that a read or write cannot
  // stall once poll has returned.
  synth.pid = pid;
  synth.in = in[1];
  synth.out = out[0];
  synth.err = err[0];
  ::fcntl(synth.out, F_SETFL, O_NONBLOCK);
  ::fcntl(synth.err, F_SETFL, O_NONBLOCK);
  ::fcntl(synth.in, F_SETFL, O_NONBLOCK);
  // The database is read before the first line: a round trip shows it took.
  if (!Sync()) {
    // Copied first, because SetError replaces lastErrorText.
    const std::string why = lastErrorText;
    SetError(kNoDatabase, "mbrola: the synthesizer did not start with " + path +
                              (why.empty() ? "" : ": " + why));
    return kNoDatabase;
  }
  // Drops any sound from the start-up round trip, so the first read begins with the caller's own
  // input.
  synth.bytes.clear();
  synth.taken = 0;
  SetError(kNoError, "");
  return 0;
}

std::size_t Available() {
  return synth.bytes.size() - synth.taken;
}

// Takes up to `wanted` samples, with the volume ratio applied.
int Take(short* buffer, int wanted) {
  if (wanted <= 0 || buffer == nullptr) return 0;
  // Asks the process only when less than one sample is buffered, and does not wait: the result may
  // be below `wanted`, or 0. With 7 bytes buffered and 10 samples wanted, 3 are returned and the
  // odd byte waits for its other half.
  if (Available() < 2 && synth.out >= 0) {
    while (Pump(0)) {
      pollfd probe{synth.out, POLLIN, 0};
      if (::poll(&probe, 1, 0) <= 0) break;
    }
  }
  const std::size_t n = std::min<std::size_t>(Available() / 2, static_cast<std::size_t>(wanted));
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = synth.bytes.data() + synth.taken + 2 * i;
    int s = static_cast<std::int16_t>(p[0] | (p[1] << 8));
    // Volume is applied on reading, so a change also affects sound already synthesised. At ratio
    // 2, a sample of 20000 becomes 40000 and is clamped to 32767.
    if (volume != 1.0f) s = static_cast<int>(std::lround(s * volume));
    buffer[i] = static_cast<short>(std::clamp(s, -32768, 32767));
  }
  synth.taken += 2 * n;
  if (synth.taken == synth.bytes.size()) {
    synth.bytes.clear();
    synth.taken = 0;
  }
  return static_cast<int>(n);
}

// Cuts the text to fit and always ends it with a zero when there is a buffer: "mbrola" with length
// 4 gives "mbr" and returns 3.
int CopyText(const std::string& text, char* buffer, int length) {
  if (buffer == nullptr || length <= 0) return 0;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(length - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// Runs the program without arguments and takes the word after "MBROLA " from its output. The
// answer is kept for later calls, even "unknown" when the program could not be run; only a failed
// pipe is tried again.
std::string ProgramVersion() {
  static std::string version;
  if (!version.empty()) return version;
  int out[2];
  if (!MakePipe(out)) return "unknown";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  // Without this the program would share the caller's standard input and could wait on it.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  char name[] = "mbrola";
  char* argv[] = {name, nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "mbrola", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  if (rc == 0) {
    char chunk[1024];
    ssize_t got;
    while ((got = ::read(out[0], chunk, sizeof chunk)) > 0) text.append(chunk, got);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  ::close(out[0]);
  const std::size_t at = text.find("MBROLA ");
  if (at != std::string::npos) {
    const std::size_t start = at + 7;
    const std::size_t end = text.find_first_of(" \n", start);
    version = text.substr(start, end - start);
  } else {
    version = "unknown";
  }
  return version;
}

}  // namespace

int init_MBR(const char* databasePath) {
  return Start(databasePath, nullptr, nullptr);
}

int init_rename_MBR(const char* databasePath, const char* renameList, const char* cloneList) {
  return Start(databasePath, renameList, cloneList);
}

int write_MBR(const char* line) {
  if (line == nullptr) return SetError(kBadArgument, "mbrola: no line"), kBadArgument;
  if (synth.database.empty()) return SetError(kNotStarted, "mbrola: not initialised"), kNotStarted;
  // Runs before the check for life, so whatever the hook does to the process shows in this same
  // call.
  if (writeHook) writeHook();
  if (!Alive()) {
    MarkDead();
    return kProcessDied;
  }
  // Line ends at the back are removed first, so they do not turn into spaces: "a 80\n_ 50\n" is
  // sent as "a 80 _ 50" and one newline.
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::replace(text.begin(), text.end(), '\n', ' ');  // one call, one line
  std::replace(text.begin(), text.end(), '\r', ' ');
  text += '\n';
  if (!WriteAll(text)) {
    MarkDead();
    return kProcessDied;
  }
  synth.pending = true;
  return 0;
}

// A closed input covers both a process that ended and one that was never started; the code changes
// but the error text stays.
int flush_MBR() {
  if (synth.in < 0) return lastError = kProcessDied;
  return Sync() ? 0 : kProcessDied;
}

int read_MBR(short* buffer, int wanted) {
  return Take(buffer, wanted);
}

int readtype_MBR(void* buffer, int wanted, int type) {
  if (type == LIN16) return Take(static_cast<short*>(buffer), wanted);
  if (type != LIN8) return SetError(kBadArgument, "mbrola: sample type not offered"), -1;
  std::vector<short> samples(static_cast<std::size_t>(std::max(wanted, 0)));
  const int n = Take(samples.data(), wanted);
  auto* out = static_cast<std::uint8_t*>(buffer);
  // Keeps the high byte and shifts it to unsigned: -32768 gives 0, 0 gives 128 and 32767 gives
  // 255.
  for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((samples[i] >> 8) + 128);
  return n;
}

void close_MBR() {
  Stop();
  // With no database name, later writes report kNotStarted.
  synth.database.clear();
}

void reset_MBR() {
  // Input still inside the process is played out first; otherwise its samples would turn up after
  // the reset.
  if (synth.pending && synth.in >= 0) Sync();
  synth.bytes.clear();
  synth.taken = 0;
  synth.pending = false;
}

int lastError_MBR() {
  return lastError;
}

int lastErrorStr_MBR(char* buffer, int length) {
  return CopyText(lastErrorText, buffer, length);
}

void setNoError_MBR(int value) {
  noError = value;
}

int getNoError_MBR() {
  return noError;
}

void setFreq_MBR(int frequency) {
  requestedFrequency = frequency;
}

int getFreq_MBR() {
  return synth.frequency;
}

void setVolumeRatio_MBR(float ratio) {
  // A negative ratio or NaN fails this test and leaves the old volume in place.
  if (ratio >= 0) volume = ratio;
}

float getVolumeRatio_MBR() {
  return volume;
}

void getVersion_MBR(char* buffer, int length) {
  CopyText(ProgramVersion(), buffer, length);
}

int getDatabaseInfo_MBR(char* buffer, int length, int index) {
  if (index != 0 || synth.database.empty()) return -1;
  // Reads the header from disk again, so the call fails if the file has since gone.
  DatabaseInfo info;
  if (!ReadDatabaseHeader(synth.database, info)) return -1;
  return CopyText(synth.database + ": MBROLA database " + info.version + ", " +
                      std::to_string(info.frequency) + " Hz, " +
                      std::to_string(info.diphones.size()) + " diphones",
                  buffer, length);
}

void setParser_MBR(void*) {}

void* init_Phone(const char* name, float length) {
  auto* phone = new Phone;
  phone->name = name ? name : "";
  phone->length = length;
  return phone;
}

void reset_Phone(void* phone) {
  if (phone) static_cast<Phone*>(phone)->pitch.clear();
}

void close_Phone(void* phone) {
  delete static_cast<Phone*>(phone);
}

void appendf0_Phone(void* phone, float position, float frequency) {
  if (phone) static_cast<Phone*>(phone)->pitch.emplace_back(position, frequency);
}

// The casts drop the signatures, so a caller must cast a pointer back to the function's exact type
// before calling it.
std::vector<LibraryExport> Exports() {
  auto fn = [](auto f) { return reinterpret_cast<FARPROC>(f); };
  return {
      {"init_MBR", fn(&init_MBR)},
      {"init_rename_MBR", fn(&init_rename_MBR)},
      {"write_MBR", fn(&write_MBR)},
      {"flush_MBR", fn(&flush_MBR)},
      {"read_MBR", fn(&read_MBR)},
      {"readtype_MBR", fn(&readtype_MBR)},
      {"close_MBR", fn(&close_MBR)},
      {"reset_MBR", fn(&reset_MBR)},
      {"lastError_MBR", fn(&lastError_MBR)},
      {"lastErrorStr_MBR", fn(&lastErrorStr_MBR)},
      {"setNoError_MBR", fn(&setNoError_MBR)},
      {"getNoError_MBR", fn(&getNoError_MBR)},
      {"setFreq_MBR", fn(&setFreq_MBR)},
      {"getFreq_MBR", fn(&getFreq_MBR)},
      {"setVolumeRatio_MBR", fn(&setVolumeRatio_MBR)},
      {"getVolumeRatio_MBR", fn(&getVolumeRatio_MBR)},
      {"getVersion_MBR", fn(&getVersion_MBR)},
      {"getDatabaseInfo_MBR", fn(&getDatabaseInfo_MBR)},
      {"setParser_MBR", fn(&setParser_MBR)},
      {"init_Phone", fn(&init_Phone)},
      {"reset_Phone", fn(&reset_Phone)},
      {"close_Phone", fn(&close_Phone)},
      {"appendf0_Phone", fn(&appendf0_Phone)},
  };
}

// Walks PATH as a shell would: in "/usr/bin::/opt" the empty middle entry means the current
// folder. The last entry has no colon after it, which ends the loop.
bool ProgramAvailable() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    if (::access((dir + "/mbrola").c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

namespace testing {

int ProcessId() {
  // 0 when no process is running or its end has been noticed.
  return synth.pid;
}

int UnknownDiphones() {
  return synth.unknown;
}

void SetWriteHook(std::function<void()> hook) {
  writeHook = std::move(hook);
}

}  // namespace testing

}  // namespace platform::mbrola
