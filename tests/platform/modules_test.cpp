// Backend modules: found beside the program, loaded when chosen, and a
// program maps a backend's libraries only when it runs that backend.
#include "platform/modules.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/audio.h"

namespace platform {
namespace {

// Returns what the command writes to stdout; stderr is included only where the command redirects
// it. The exit status is dropped and a failed popen gives an empty string, so callers must first
// look for text that proves the command ran.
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

std::string Program(const char* name) {
  // TIRVAN_BUILD_DIR wins when set: with /b, Program("fala") is /b/bin/fala. Otherwise the program
  // is expected in the folder of the running test executable.
  const char* build = std::getenv("TIRVAN_BUILD_DIR");
  if (build) return std::string(build) + "/bin/" + name;
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

std::string Fala() {
  return Program("fala");
}

// Sets a variable for the test's length.
class ScopedEnv {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object; the string literals
  // used here do.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    // Tells an unset variable from one set to an empty string: old_ is empty for both, but the
    // destructor removes the first and restores the second.
    had_ = std::getenv(name) != nullptr;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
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
  // Set before the module is loaded, so that SDL picks its dummy driver and the test needs no
  // sound card.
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

TEST(Modules, AMissingModuleIsReportedOnce) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(LoadAudioModule("no-such-module"), nullptr);
  // The message names the backend but not its kind, so this second failure would print the very
  // same line if it were reported again.
  EXPECT_EQ(LoadWindowModule("no-such-module"), nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string line = "tirvan: cannot load the no-such-module backend";
  ASSERT_NE(err.find(line), std::string::npos) << err;
  // Searching from one past the first match finds a second copy; the assertion above guarantees
  // that there is a first.
  EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos) << err;
}

// A module built for another table refuses the program's and says so; the
// table it was built for it takes.
TEST(Modules, AModuleRefusesATableOfAnotherVersionOrSize) {
  struct Case {
    const char* module;
    const char* symbol;
    std::uint32_t version, size;
    bool accepted;
  } cases[] = {
      {"sdl-window", "tirvan_window_module", kModuleTableVersion + 1, sizeof(ModuleTable), false},
      {"sdl-window", "tirvan_window_module", kModuleTableVersion, sizeof(ModuleTable) - 8, false},
      {"sdl-audio", "tirvan_audio_module", kModuleTableVersion - 1, sizeof(ModuleTable), false},
      {"sdl-audio", "tirvan_audio_module", kModuleTableVersion, sizeof(ModuleTable), true},
  };
  for (const Case& c : cases) {
    const std::string file = std::string(TIRVAN_MODULE_DIR) + "/" + c.module + ".so";
    // Opened by path rather than through LoadAudioModule, so the test can call the entry point
    // itself with an altered table. RTLD_NOW makes an unresolved function fail here instead of at
    // its first call.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    auto entry = reinterpret_cast<const void* (*)(const ModuleTable*)>(::dlsym(handle, c.symbol));
    ASSERT_NE(entry, nullptr) << c.symbol;
    // A local copy: changing its version and size leaves the program's own table as it was.
    ModuleTable table = ProgramModuleTable();
    table.version = c.version;
    table.size = c.size;
    ::testing::internal::CaptureStderr();
    const void* got = entry(&table);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(got != nullptr, c.accepted) << c.module << " " << c.version << " " << c.size;
    if (c.accepted) {
      EXPECT_EQ(err, "");
    } else {
      // The module's own numbers come first, then those it was offered. If kModuleTableVersion
      // were 3, the first case would read "version 3" and then "version 4", with equal sizes.
      // Comparing the whole text also rules out further output.
      const std::string said =
          "tirvan: " + std::string(c.module) + ".so was built for module table version " +
          std::to_string(kModuleTableVersion) + " (" + std::to_string(sizeof(ModuleTable)) +
          " bytes); the program offers version " + std::to_string(c.version) + " (" +
          std::to_string(c.size) + " bytes): not loaded\n";
      EXPECT_EQ(err, said);
    }
    ::dlclose(handle);
  }
}

// The programs lend the modules their table, nothing by symbol.
TEST(Modules, ProgramsExportNoPlatformSymbols) {
  for (const char* program : {"quelta", "fala", "sd_tirvan"}) {
    const std::string path = Program(program);
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    const std::string symbols = Output("nm -D --defined-only " + path);
    // Output hides a failing nm, and an empty listing would pass the next check, so some weak
    // symbol must be seen first.
    ASSERT_NE(symbols.find(" W "), std::string::npos) << program << ": nm read nothing";
    // Mangled C++ names put a name's length before it, so whatever belongs to namespace platform
    // contains "8platform".
    EXPECT_EQ(symbols.find("8platform"), std::string::npos) << program << ":\n" << symbols;
  }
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
    // LD_DEBUG=libs makes the loader trace library loading on stderr. The order of the
    // redirections matters: stderr goes to the pipe first, then stdout alone is discarded.
    const std::string out =
        Output("env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy LD_DEBUG=libs " + Fala() +
               " " + c.arguments + " 2>&1 >/dev/null");
    ASSERT_NE(out.find("calling init"), std::string::npos) << c.arguments << ": " << out;
    EXPECT_EQ(out.find("libSDL2") != std::string::npos, c.sdl) << c.arguments;
    // These may appear in the case that plays through SDL, which can pull them in itself; in the
    // other cases finding one fails the test.
    for (const char* other : {"libX11", "libpulse", "libasound", "libwayland", "libfontconfig"})
      EXPECT_EQ(out.find(other) != std::string::npos && !c.sdl, false)
          << c.arguments << " " << other;
    // Backends fala does not run: no Braille, no system voices.
    for (const char* never : {"libbrlapi", "libespeak-ng", "libspeechd"})
      EXPECT_EQ(out.find(never), std::string::npos) << c.arguments << " " << never;
    EXPECT_EQ(out.find("tirvan: "), std::string::npos) << c.arguments << ": " << out;
  }
}

}  // namespace
}  // namespace platform
