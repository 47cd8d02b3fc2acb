/*
 * Runs the mbrola program as a child process behind a C-style call interface and talks to it over
 * three pipes. Start checks the database, spawns the process and proves it with a round trip;
 * write_MBR then sends lines, Sync writes a marker and pumps output until the reader has seen it,
 * and Take hands out the collected samples. The process and the error state are shared without a
 * lock, so calls must not overlap. After MarkDead the database path stays set, so later writes
 * report a dead process, not a missing initialisation.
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
#include "platform/mbrola/reader.h"

extern char** environ;

namespace platform::mbrola {

namespace {

// Waiting for the process goes in steps of kPollMs; kStallPolls steps in a
// row without a byte from it while it owes output (input written, a flush
// unanswered) mean it hangs or was stopped, and it is ended as a dead one.
constexpr int kPollMs = 100;
// 20 steps of 100 ms: about two seconds without a byte.
constexpr int kStallPolls = 20;
// A process that dies or hangs before its first round trip is started
// again up to this many times in all.
constexpr int kStartAttempts = 3;
constexpr int kExitWaitMs = 500;  // for the process to end at the end of its input

struct Phone {
  std::string name;
  float length = 0;
  std::vector<std::pair<float, float>> pitch;
};

struct Synth {
  // 0 when there is no child left to wait for; it is cleared as soon as the child is collected, so
  // that the id is not waited for or killed again.
  pid_t pid = 0;
  // This side's ends of the child's standard input, output and error; -1 when closed.
  int in = -1, out = -1, err = -1;
  std::string database;  // POSIX path
  std::string renameList, cloneList;
  int frequency = 16000;
  OutputReader reader;
  bool pending = false;  // input written since the last flush
  // Not reset by a restart, so the markers of a new process go on with new numbers.
  unsigned syncCount = 0;
};

Synth synth;
int noError = 0;
int requestedFrequency = 0;
// Kept across init, reset and close; it is applied when samples are taken, not when they arrive.
float volume = 1.0f;
int lastError = kNoError;
std::string lastErrorText;
std::function<void()> writeHook;

void SetError(int code, const std::string& text) {
  lastError = code;
  lastErrorText = text;
}

// Setting -1 makes a second call do nothing, which Stop needs when it runs after MarkDead.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Collects the child so that no zombie stays. The wait has no time limit, and one interrupted by a
// signal is repeated.
void Reap(bool kill) {
  if (synth.pid <= 0) return;
  if (kill) ::kill(synth.pid, SIGKILL);
  int status = 0;
  while (::waitpid(synth.pid, &status, 0) < 0 && errno == EINTR) {
  }
  synth.pid = 0;
}

// Asks without blocking: waitpid gives 0 while the child runs. When it has ended, this very call
// collects it, so pid must be cleared here; ECHILD means there is no such child any more. A closed
// input counts as dead too, since nothing can be sent.
bool Alive() {
  if (synth.pid <= 0 || synth.in < 0) return false;
  int status = 0;
  const pid_t r = ::waitpid(synth.pid, &status, WNOHANG);
  if (r == synth.pid || (r < 0 && errno == ECHILD)) {
    synth.pid = 0;
    return false;
  }
  return true;
}

// Why the process is given up, with its own last word when it said one.
void MarkDead(const std::string& why) {
  CloseFd(synth.in);
  Reap(true);
  // Its last words (mbrola's PANIC line) may still wait in the pipe.
  char text[4096];
  ssize_t got;
  // The descriptor is non-blocking, so the loop ends at an empty pipe as well as at a closed one.
  // The process is already killed and adds nothing more.
  while (synth.err >= 0 && (got = ::read(synth.err, text, sizeof text)) > 0)
    synth.reader.AddErrorText({text, static_cast<std::size_t>(got)});
  // Ends a last line that the process left without its newline.
  synth.reader.AddErrorText("\n");
  CloseFd(synth.out);
  CloseFd(synth.err);
  synth.pending = false;
  const std::string& said = synth.reader.LastLine();
  SetError(kProcessDied, "mbrola: " + why + (said.empty() ? "" : " (" + said + ")"));
}

// Gone means that the output pipe ended or polling or reading it failed. The end of the error pipe
// alone is not reported this way: Pump closes it and goes on.
enum class Pumped { Data, Nothing, Gone };

// Moves what the process has written into the reader; waits up to
// timeoutMs for something to arrive.
Pumped Pump(int timeoutMs) {
  if (synth.out < 0) return Pumped::Gone;
  pollfd fds[2] = {{synth.out, POLLIN, 0}, {synth.err, POLLIN, 0}};
  const int n = ::poll(fds, synth.err >= 0 ? 2 : 1, timeoutMs);
  // A signal during the wait is no sign of an end; the callers count it as a step without data.
  if (n < 0) return errno == EINTR ? Pumped::Nothing : Pumped::Gone;
  Pumped result = Pumped::Nothing;
  char chunk[65536];
  // A hang-up is read as well: bytes may still lie in the pipe after the writer has gone, and only
  // a read of 0 bytes proves the end.
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    const ssize_t got = ::read(synth.out, chunk, sizeof chunk);
    if (got > 0) {
      synth.reader.AddSamples({chunk, static_cast<std::size_t>(got)});
      result = Pumped::Data;
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      return Pumped::Gone;
    }
  }
  if (synth.err >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
    const ssize_t got = ::read(synth.err, chunk, sizeof chunk);
    if (got > 0) {
      synth.reader.AddErrorText({chunk, static_cast<std::size_t>(got)});
      result = Pumped::Data;
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      CloseFd(synth.err);
    }
  }
  return result;
}

// Everything the process has written by now.
void Drain() {
  // One Pump takes at most 64 KiB from each pipe, so it is repeated until a call brings nothing.
  while (Pump(0) == Pumped::Data) {
  }
}

// Writes all of `text`, reading the process's output meanwhile so that it
// never blocks on a full pipe. Empty, or why the process is given up.
std::string WriteAll(std::string_view text) {
  // Writing to a pipe whose reader has gone raises SIGPIPE, which by default ends the whole
  // program. While it is blocked, write fails with an error instead and the loop can report it.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  std::string failure;
  int idle = 0;
  while (!text.empty()) {
    pollfd fds[3] = {{synth.in, POLLOUT, 0}, {synth.out, POLLIN, 0}, {synth.err, POLLIN, 0}};
    const int n = ::poll(fds, synth.err >= 0 ? 3 : 2, kPollMs);
    if (n < 0 && errno != EINTR) {
      failure = "the synthesizer process cannot be reached";
      break;
    }
    bool progress = false;
    if (fds[0].revents & (POLLERR | POLLHUP)) {
      failure = "the synthesizer process ended";
      break;
    }
    if (fds[0].revents & POLLOUT) {
      const ssize_t put = ::write(synth.in, text.data(), text.size());
      // The input is non-blocking, so a write may take only a part: if 60 of 100 bytes are
      // accepted, the other 40 stay in text for the next round.
      if (put > 0) {
        text.remove_prefix(static_cast<std::size_t>(put));
        progress = true;
      } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
        failure = "the synthesizer process ended";
        break;
      }
    }
    if ((fds[1].revents | fds[2].revents) & (POLLIN | POLLHUP | POLLERR)) {
      const Pumped p = Pump(0);
      if (p == Pumped::Gone) {
        failure = "the synthesizer process ended";
        break;
      }
      progress = progress || p == Pumped::Data;
    }
    // Catches a child that has ended although the pipes did not show it in this round.
    if (!Alive()) {
      failure = "the synthesizer process ended";
      break;
    }
    // A byte moved in either direction restarts the count, so a long text may take longer than the
    // stall limit as long as something flows.
    idle = progress ? 0 : idle + 1;
    if (idle >= kStallPolls) {
      failure = "the synthesizer process stopped answering";
      break;
    }
  }
  // A broken pipe raised SIGPIPE for this thread; take it back.
  sigset_t pending;
  sigpending(&pending);
  if (sigismember(&pending, SIGPIPE)) {
    // Taken while still blocked, because restoring the old mask first would deliver it. The zero
    // timeout keeps this from waiting.
    timespec zero{0, 0};
    sigtimedwait(&block, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return failure;
}

// Flushes the input and waits until every sample of it has been read.
bool Sync() {
  ++synth.syncCount;
  synth.reader.ExpectSync(synth.syncCount);
  // With a count of 7 the process gets three lines: "#", the marker name joined with 7 and
  // followed by 0, and "#" again.
  const std::string marker =
      "#\n" + std::string(OutputReader::kSyncName) + std::to_string(synth.syncCount) + " 0\n#\n";
  if (const std::string failure = WriteAll(marker); !failure.empty()) {
    MarkDead(failure);
    return false;
  }
  int idle = 0;
  while (!synth.reader.SyncSeen()) {
    const Pumped p = Pump(kPollMs);
    // With the error pipe closed and the marker still unseen, the round trip is given up even if
    // the output pipe is open.
    if (p == Pumped::Gone || (synth.err < 0 && !synth.reader.SyncSeen())) {
      MarkDead("the synthesizer process ended");
      return false;
    }
    idle = p == Pumped::Data ? 0 : idle + 1;
    if (idle >= kStallPolls) {
      MarkDead("the synthesizer process stopped answering");
      return false;
    }
  }
  // The marker can be seen while samples still wait in the output pipe; they are taken in before
  // the flush counts as done.
  Drain();
  synth.pending = false;
  return true;
}

bool MakePipe(int fds[2]) {
  // Close-on-exec keeps these ends out of other child processes. A stray copy of the write end
  // would hold mbrola's input open after it is closed here.
  return ::pipe2(fds, O_CLOEXEC) == 0;
}

// Lets the process end by itself first and kills it when the time is up. The database path and the
// lists are kept, because Start calls this between attempts and spawns again from them.
void Stop() {
  if (synth.pid > 0) {
    CloseFd(synth.in);  // mbrola ends at the end of its input
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExitWaitMs);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(synth.pid, &status, WNOHANG) == synth.pid) {
        synth.pid = 0;
        break;
      }
      // Output is still read here, so a process blocked on a full pipe can finish. Once the pipe
      // is gone Pump returns at once, and the short sleep keeps the loop from spinning.
      if (Pump(10) == Pumped::Gone) ::usleep(2000);
    }
  }
  CloseFd(synth.in);
  CloseFd(synth.out);
  CloseFd(synth.err);
  // Does nothing when the loop above has already collected the process.
  Reap(true);
  synth.reader.Clear();
  synth.pending = false;
}

// One process for synth.database; empty, or why it could not be started.
std::string Spawn() {
  int in[2], out[2], err[2];
  if (!MakePipe(in)) return "no pipe";
  if (!MakePipe(out)) {
    ::close(in[0]), ::close(in[1]);
    return "no pipe";
  }
  if (!MakePipe(err)) {
    ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
    return "no pipe";
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not carry the close-on-exec flag, so they stay open in the new
  // program while the original pipe ends close.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> args{"mbrola", "-e"};
  if (!synth.renameList.empty()) args.insert(args.end(), {"-R", synth.renameList});
  if (!synth.cloneList.empty()) args.insert(args.end(), {"-C", synth.cloneList});
  // The two "-" stand for standard input and standard output in place of file names.
  args.insert(args.end(), {synth.database, "-", "-"});
  // These pointers lead into the strings of args, so args must not change from here until the
  // spawn.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "mbrola", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(in[1]), ::close(out[0]), ::close(err[0]);
    return std::string("cannot start the program: ") + std::strerror(rc);
  }
  // Stored only after a successful start, so a failure leaves no half-open pipes in synth. The
  // child's ends are closed on this side by now; a copy kept here would hide the end of its
  // output.
  synth.pid = pid;
  synth.in = in[1];
  synth.out = out[0];
  synth.err = err[0];
  ::fcntl(synth.out, F_SETFL, O_NONBLOCK);
  ::fcntl(synth.err, F_SETFL, O_NONBLOCK);
  ::fcntl(synth.in, F_SETFL, O_NONBLOCK);
  return {};
}

// Ends the running process before looking at the arguments, so a call with a bad path leaves no
// synthesizer running. Returns 0 or the code given to SetError.
int Start(const char* databasePath, const char* renameList, const char* cloneList) {
  Stop();
  synth.reader.ClearUnknown();
  synth.reader.ClearLastLine();
  synth.database.clear();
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
  synth.renameList = renameList ? renameList : "";
  synth.cloneList = cloneList ? cloneList : "";
  synth.frequency = info.frequency;
  std::string why;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    // A program that cannot be started at all is reported at once; only a failed round trip leads
    // to another attempt.
    if (const std::string failure = Spawn(); !failure.empty()) {
      synth.database.clear();
      SetError(kNoProgram, "mbrola: " + failure);
      return kNoProgram;
    }
    // The database is read before the first line: a round trip shows it took.
    if (Sync()) {
      // Drops what the trial round trip left in the reader, so that the first read begins with the
      // caller's own sound.
      synth.reader.Clear();
      SetError(kNoError, "");
      return 0;
    }
    why = lastErrorText;
    Stop();
  }
  // An empty path is what the other calls take as not initialised.
  synth.database.clear();
  SetError(kNoDatabase, "mbrola: the synthesizer did not start with " + path + " (" +
                            std::to_string(kStartAttempts) + " attempts): " + why);
  return kNoDatabase;
}

// Takes up to `wanted` samples, with the volume ratio applied.
int Take(short* buffer, int wanted) {
  if (wanted <= 0 || buffer == nullptr) return 0;
  // A sample has two bytes, so below that no whole one is ready and the pipe is looked at, without
  // waiting. With at least one ready the pipe is left alone, so a short count does not mean the
  // end of the sound.
  if (synth.reader.Available() < 2 && synth.out >= 0) Drain();
  return synth.reader.Take(buffer, wanted, volume);
}

// Cuts the text to fit and always ends it with a zero: "mbrola" into a buffer of 5 gives "mbro"
// and returns 4. The result does not tell whether something was cut.
int CopyText(const std::string& text, char* buffer, int length) {
  if (buffer == nullptr || length <= 0) return 0;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(length - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// Runs the program once without arguments and takes the word after "MBROLA " in what it prints.
// The result is kept, also an "unknown" from a failed start or unexpected text; only a failed pipe
// is tried again.
std::string ProgramVersion() {
  static std::string version;
  if (!version.empty()) return version;
  int out[2];
  if (!MakePipe(out)) return "unknown";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Both streams go into one pipe, so the text is found whichever of them it is printed to.
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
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
  // Runs before the check below, so a process that ends during the hook is noticed by this same
  // call.
  if (writeHook) writeHook();
  if (!Alive()) {
    MarkDead("the synthesizer process ended");
    return kProcessDied;
  }
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // "a 80\nb 50\r\n" has lost its line end by now and becomes "a 80 b 50", then gets a single
  // newline.
  std::replace(text.begin(), text.end(), '\n', ' ');  // one call, one line
  std::replace(text.begin(), text.end(), '\r', ' ');
  text += '\n';
  if (const std::string failure = WriteAll(text); !failure.empty()) {
    MarkDead(failure);
    return kProcessDied;
  }
  synth.pending = true;
  return 0;
}

int flush_MBR() {
  if (synth.database.empty()) return SetError(kNotStarted, "mbrola: not initialised"), kNotStarted;
  // Only the code is set; the text that MarkDead stored, with the reason, stays readable.
  if (synth.in < 0) return lastError = kProcessDied;
  return Sync() ? 0 : kProcessDied;
}

int read_MBR(short* buffer, int wanted) {
  return Take(buffer, wanted);
}

int readtype_MBR(void* buffer, int wanted, int type) {
  if (type == LIN16) return Take(static_cast<short*>(buffer), wanted);
  if (type != LIN8) return SetError(kBadArgument, "mbrola: sample type not offered"), -1;
  // Taken as 16-bit samples first and narrowed below; a negative count becomes an empty vector,
  // and Take then returns 0.
  std::vector<short> samples(static_cast<std::size_t>(std::max(wanted, 0)));
  const int n = Take(samples.data(), wanted);
  auto* out = static_cast<std::uint8_t*>(buffer);
  // Keeps the high byte and moves it to unsigned: -32768 becomes 0, 0 becomes 128 and 32767
  // becomes 255.
  for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((samples[i] >> 8) + 128);
  return n;
}

void close_MBR() {
  Stop();
  synth.database.clear();
}

void reset_MBR() {
  if (synth.database.empty()) return;
  // Input not yet flushed would still produce sound later and mix into the next utterance, so it
  // is played out first and then dropped with the rest.
  if (synth.pending && synth.in >= 0) Sync();
  synth.reader.Clear();
  synth.pending = false;
  // A process that ended since the last utterance shows here, before the
  // first line of the next one is lost to it.
  if (!Alive()) {
    MarkDead("the synthesizer process ended");
  } else {
    SetError(kNoError, "");
  }
}

int lastError_MBR() {
  return lastError;
}

int lastErrorStr_MBR(char* buffer, int length) {
  // Without an error the caller gets the last line the process printed, which may be a warning.
  return CopyText(lastError == kNoError ? synth.reader.LastLine() : lastErrorText, buffer, length);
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

// The rate from the header of the last database accepted by Start; 16000 before that.
int getFreq_MBR() {
  return synth.frequency;
}

void setVolumeRatio_MBR(float ratio) {
  // A negative ratio or a NaN fails the test and leaves the old volume.
  if (ratio >= 0) volume = ratio;
}

float getVolumeRatio_MBR() {
  return volume;
}

void getVersion_MBR(char* buffer, int length) {
  CopyText(ProgramVersion(), buffer, length);
}

int getDatabaseInfo_MBR(char* buffer, int length, int index) {
  // Index 0, the loaded database, is the only one there is. Its header is read again from the
  // file, so this fails when the file has gone since.
  if (index != 0 || synth.database.empty()) return -1;
  DatabaseInfo info;
  if (!ReadDatabaseHeader(synth.database, info)) return -1;
  return CopyText(synth.database + ": MBROLA database " + info.version + ", " +
                      std::to_string(info.frequency) + " Hz, " +
                      std::to_string(info.diphones.size()) + " diphones",
                  buffer, length);
}

void setParser_MBR(void*) {}

// The caller owns the result and gives it back through close_Phone. The name is copied, and a null
// name becomes an empty one.
void* init_Phone(const char* name, float length) {
  auto* phone = new Phone;
  phone->name = name ? name : "";
  phone->length = length;
  return phone;
}

// Clears only the pitch points; name and length stay.
void reset_Phone(void* phone) {
  if (phone) static_cast<Phone*>(phone)->pitch.clear();
}

void close_Phone(void* phone) {
  delete static_cast<Phone*>(phone);
}

// Points are kept in the order of the calls; they are neither sorted nor checked.
void appendf0_Phone(void* phone, float position, float frequency) {
  if (phone) static_cast<Phone*>(phone)->pitch.emplace_back(position, frequency);
}

std::vector<LibraryExport> Exports() {
  // Erases the signature so that all functions fit one table; a caller must cast back to the exact
  // type before calling.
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

bool ProgramAvailable() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty entry in PATH means the current directory: "/a::/b" tries /a, then ".", then /b.
    if (dir.empty()) dir = ".";
    if (::access((dir + "/mbrola").c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

namespace testing {

int ProcessId() {
  // 0 when no process is running or its end has already been noticed.
  return synth.pid;
}

int UnknownDiphones() {
  return synth.reader.UnknownDiphones();
}

void SetWriteHook(std::function<void()> hook) {
  writeHook = std::move(hook);
}

}  // namespace testing

}  // namespace platform::mbrola
