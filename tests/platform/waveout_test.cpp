// The wave-out contract (waveout_contract.h) on the native sound backends:
// the simulated device, the capture device, SDL audio on its disk driver and
// SDL audio without any driver (the silent real-time player).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/headless/headless.h"
#include "platform/messages.h"
#include "platform/null/null.h"
#include "platform/sdl/sdl.h"
#include "platform/sim/sim.h"
#include "tests/platform/waveout_contract.h"

namespace {

using namespace platform;

struct SimBackend {
  static void Install() { sim::Install(); }
  static void Remove() {}
};

struct CaptureBackend {
  static void Install() {
    headless::Capture c = headless::MakeCapture();
    InstallBackends(std::move(c.clock), null::MakeWindowBackend(), std::move(c.audio),
                    null::MakeBrailleBackend());
  }
  static void Remove() { headless::FinishCapture(); }
};

struct SdlDiskBackend {
  static std::string File() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/tirvan-waveout-" + std::to_string(getpid()) +
           ".raw";
  }
  static void Install() {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", File().c_str(), 1);
    InstallBackends(MakeRealClock(), null::MakeWindowBackend(), sdl::MakeAudioBackend(),
                    null::MakeBrailleBackend());
  }
  static void Remove() {
    // SDL's audio shuts down with its backend; the next test starts afresh.
    InstallBackends(nullptr, nullptr, null::MakeAudioBackend(), nullptr);
    std::remove(File().c_str());
  }
};

// No sound driver at all: SDL audio plays silently in real time.
struct SdlSilentBackend {
  static void Install() {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    InstallBackends(MakeRealClock(), null::MakeWindowBackend(), sdl::MakeAudioBackend(),
                    null::MakeBrailleBackend());
  }
  static void Remove() { InstallBackends(nullptr, nullptr, null::MakeAudioBackend(), nullptr); }
};

using Backends = ::testing::Types<SimBackend, CaptureBackend, SdlDiskBackend, SdlSilentBackend>;
class BackendNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    if (std::is_same_v<T, SimBackend>) return "Sim";
    if (std::is_same_v<T, CaptureBackend>) return "Capture";
    if (std::is_same_v<T, SdlDiskBackend>) return "SdlDisk";
    return "SdlSilent";
  }
};
}  // namespace

namespace waveout_contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Native, WaveOutContract, Backends, BackendNames);
}  // namespace waveout_contract
