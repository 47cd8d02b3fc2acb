// Backend modules: found beside the program, loaded when chosen, and a
// program maps a backend's libraries only when it runs that backend.
#include "platform/modules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/audio.h"

namespace platform {
namespace {

// Collects standard output alone and drops the exit status; a command that cannot be started gives
// an empty string. Callers redirect standard error themselves.
std::string Output(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// Without the variable, fala is expected in the folder of the running test program, which
// /proc/self/exe links to.
std::string Fala() {
  const char* build = std::getenv("TIRVAN_BUILD_DIR");
  if (build) return std::string(build) + "/bin/fala";
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "fala").string();
}

// Sets a variable for the test's length.
class ScopedEnv {
 public:
  // The old value is copied before setenv, since the pointer from getenv may not survive the
  // change. The name is kept as a pointer, so it has to outlive the object, as a string literal
  // does.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    had_ = std::getenv(name) != nullptr;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    // A variable that was set but empty is restored as empty, and one that was unset is removed
    // again; old_ alone could not tell them apart.
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(Modules, TheSdlBackendsLoadFromTheProgramsPrefix) {
  // SDL's dummy driver provides a device on machines without sound hardware, so NumDevs can be
  // expected to be at least 1.
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  const AudioModule* audio = LoadAudioModule("sdl-audio");
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(LoadAudioModule("sdl-audio"), audio);  // loaded once
  std::unique_ptr<AudioBackend> backend = audio->make();
  ASSERT_NE(backend, nullptr);
  EXPECT_GE(backend->NumDevs(), 1u);
  backend.reset();

  const WindowModule* window = LoadWindowModule("sdl-window");
  ASSERT_NE(window, nullptr);
  ScopedEnv display("DISPLAY", ":987");  // no server there
  EXPECT_FALSE(window->available());
}

// Both loaders fail on the same name, but the message appears once: what has been reported is
// remembered by name, across the two kinds of module.
TEST(Modules, AMissingModuleIsReportedOnce) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(LoadAudioModule("no-such-module"), nullptr);
  EXPECT_EQ(LoadWindowModule("no-such-module"), nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string line = "tirvan: cannot load the no-such-module backend";
  ASSERT_NE(err.find(line), std::string::npos) << err;
  // The search starts one character after the first hit, so finding nothing means the line was
  // printed exactly once.
  EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos) << err;
}

TEST(Modules, AProgramMapsSdlOnlyWhenItPlaysThroughIt) {
  struct Case {
    const char* arguments;
    bool sdl;
  } cases[] = {
      {"--phonemes casa", false},
      {"--wav /dev/null casa", false},
      {"--silent casa", false},
      {"casa", true},  // the sound device
  };
  for (const Case& c : cases) {
    // LD_DEBUG=libs makes the dynamic loader write the libraries it handles to standard error. The
    // order of the redirections matters: standard error goes to the pipe first, and then standard
    // output alone is discarded.
    const std::string out =
        Output("env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy LD_DEBUG=libs " + Fala() +
               " " + c.arguments + " 2>&1 >/dev/null");
    // Proves that the loader's trace was captured. Without it, the checks for absent libraries
    // would pass on empty text.
    ASSERT_NE(out.find("calling init"), std::string::npos) << c.arguments << ": " << out;
    EXPECT_EQ(out.find("libSDL2") != std::string::npos, c.sdl) << c.arguments;
    // When sdl is true the condition below is false whatever was loaded, because SDL may bring
    // these libraries in itself. When it is false, a single hit fails the test.
    for (const char* other : {"libX11", "libpulse", "libasound", "libwayland", "libfontconfig"})
      EXPECT_EQ(out.find(other) != std::string::npos && !c.sdl, false)
          << c.arguments << " " << other;
    // Backends fala does not run: no Braille, no system voices.
    for (const char* never : {"libbrlapi", "libespeak-ng", "libspeechd"})
      EXPECT_EQ(out.find(never), std::string::npos) << c.arguments << " " << never;
    // Load errors start with this prefix, so a module that failed to load cannot pass for one that
    // was not wanted.
    EXPECT_EQ(out.find("tirvan: "), std::string::npos) << c.arguments << ": " << out;
  }
}

}  // namespace
}  // namespace platform
