#include "tools/synth.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace mkvoice {
namespace fs = std::filesystem;

namespace {

// An empty PATH entry leaves the bare program name, which is looked up in the current directory.
// The loop condition includes dirs.size() so that an empty last entry, as in "/bin:", is tried
// too.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out);
}

}  // namespace

Voice FindVoice(bool requireMbrola) {
  Voice voice;
  const char* db = "/usr/share/mbrola/br4/br4";
  if (OnPath("mbrola") && fs::exists(db)) {
    voice.mbrola = true;
    voice.espeakVoice = "mb-br4";
    voice.mbrolaDatabase = db;
  } else {
    voice.espeakVoice = "pt-br";
    // An empty espeakVoice tells the caller that the required mbrola voice is absent.
    if (requireMbrola) voice.espeakVoice.clear();
  }
  return voice;
}

int RunStatus(const std::vector<std::string>& argv, std::string* output) {
  // Everything the child needs is made before fork: other threads may hold
  // the allocator's lock at that moment. The pipe closes on exec, so the
  // children of other threads do not keep it open.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return kNotRun;
  pid_t pid = fork();
  if (pid < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return kNotRun;
  }
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 2);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipeFds[1]);
  std::string out;
  char buffer[8192];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, std::size_t(n));
  close(pipeFds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return kNotRun;
  if (output) *output = std::move(out);
  // 127: execvp failed (the child's own exit above).
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return kNotRun;
  return WEXITSTATUS(status);
}

bool Run(const std::vector<std::string>& argv, std::string* output) {
  return RunStatus(argv, output) == 0;
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "mkvoice.XXXXXX").string();
  // mkdtemp fills in the X's in place. If it fails, path stays empty, which the destructor takes
  // as nothing to remove.
  if (mkdtemp(pattern.data())) path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path.empty()) fs::remove_all(path, ignored);
}

bool RenderPho(const Voice& voice, const std::string& pho, const std::string& scratch,
               Sound& sound) {
  std::string phoFile = scratch + ".pho", wavFile = scratch + ".wav";
  if (!WriteFile(phoFile, pho)) return false;
  // mbrola gives up on a few pitch values at some joins ("PANIC, check
  // your pitch", an exit code of its own, the same on every run); a slightly
  // different pitch goes through. A run that did not get that far (no
  // process, killed) is repeated with the same pitch: the next ratio would
  // give a different sound, and the data set would depend on the machine's
  // load.
  bool ok = false;
  int tries = 0;
  for (const char* ratio : {"1.0", "1.015", "0.985", "1.03"}) {
    int status;
    do {
      status =
          RunStatus({"mbrola", "-e", "-f", ratio, voice.mbrolaDatabase, phoFile, wavFile}, nullptr);
    } while (status == kNotRun && ++tries < 5);
    if (status == kNotRun) break;
    ok = status == 0 && ReadWav(wavFile, sound);
    if (ok || status == 0) break;  // a sound that cannot be read is no pitch problem
  }
  std::error_code ignored;
  fs::remove(phoFile, ignored);
  fs::remove(wavFile, ignored);
  return ok;
}

bool SpeakText(const Voice& voice, const std::string& text, const std::string& scratch,
               Sound& sound) {
  std::string textFile = scratch + ".txt";
  if (!WriteFile(textFile, text)) return false;
  std::string speed = std::to_string(voice.speed);
  bool ok;
  if (voice.mbrola) {
    std::string pho;
    // The phonemes arrive on standard output, so Run captures them. A successful exit with no
    // output still counts as failure.
    ok = Run({"espeak-ng", "-q", "-v", voice.espeakVoice, "-s", speed, "--pho", "-f", textFile},
             &pho) &&
         !pho.empty() && RenderPho(voice, pho, scratch, sound);
  } else {
    std::string wavFile = scratch + ".wav";
    ok = Run({"espeak-ng", "-v", voice.espeakVoice, "-s", speed, "-w", wavFile, "-f", textFile},
             nullptr) &&
         ReadWav(wavFile, sound);
    std::error_code ignored;
    fs::remove(wavFile, ignored);
  }
  std::error_code ignored;
  fs::remove(textFile, ignored);
  return ok;
}

}  // namespace mkvoice
