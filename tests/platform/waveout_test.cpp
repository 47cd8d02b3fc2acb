// The wave-out contract (waveout_contract.h) on the native sound backends:
// the simulated device, the capture device, SDL audio on its disk driver and
// SDL audio without any driver (the silent real-time player).
#include "platform/waveout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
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
  // Clock and audio are both moved out of the same capture object, so they stay a matched pair;
  // Remove ends that capture after each test.
  static void Install() {
    headless::Capture c = headless::MakeCapture();
    InstallBackends(std::move(c.clock), null::MakeWindowBackend(), std::move(c.audio),
                    null::MakeBrailleBackend());
  }
  static void Remove() { headless::FinishCapture(); }
};

struct SdlDiskBackend {
  // The process id keeps test processes that run side by side from writing to the same file. An
  // unset or empty TMPDIR falls back to /tmp.
  static std::string File() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/tirvan-waveout-" + std::to_string(getpid()) +
           ".raw";
  }
  // SDL picks its driver and output file from these variables, so they must be set before the
  // backend is made and opens the device.
  static void Install() {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", File().c_str(), 1);
    InstallBackends(MakeRealClock(), null::MakeWindowBackend(), sdl::MakeAudioBackend(),
                    null::MakeBrailleBackend());
  }
  static void Remove() {
    // SDL's audio shuts down with its backend; the next test starts afresh.
    InstallBackends(nullptr, nullptr, null::MakeAudioBackend(), nullptr);
    // The file goes last, since the disk driver may hold it open until the backend has been
    // replaced.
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

namespace {

using namespace platform;

// A device that takes long to open (SDL's open waits while the video
// starts, 20 to 60 ms, or longer on a slow sound server) holds up only the
// caller that opens it: the queue calls its backend and its players with no
// lock held. Here the first stream's device blocks, in its Open or in its
// player's Queued, until the test lets it go; meanwhile another thread opens,
// writes, resets and closes a second stream.
class BlockingAudio final : public AudioBackend {
 public:
  enum class Where { kOpen, kQueued };
  explicit BlockingAudio(Where where) : where_(where) {}
  unsigned NumDevs() override { return 1; }
  unsigned DevCaps(unsigned, std::string& name) override {
    name = "blocking";
    return MMSYSERR_NOERROR;
  }
  unsigned Open(WaveStream& stream, std::unique_ptr<WavePlayer>& player) override {
    const bool first = opens_++ == 0;
    if (first && where_ == Where::kOpen) Block();
    player = std::make_unique<Player>(first && where_ == Where::kQueued ? this : nullptr);
    (void)stream;
    return MMSYSERR_NOERROR;
  }
  bool PlaySoundImage(const std::uint8_t*, std::size_t, bool) override { return true; }
  void StopSound() override {}
  void Beep() override {}

  std::promise<void> blocked, release;

 private:
  struct Player final : WavePlayer {
    explicit Player(BlockingAudio* blocking) : blocking_(blocking) {}
    void Queued(const WaveHeader&) override {
      if (blocking_) std::exchange(blocking_, nullptr)->Block();
    }
    BlockingAudio* blocking_;
  };
  void Block() {
    blocked.set_value();
    release.get_future().wait();
  }
  const Where where_;
  std::atomic<int> opens_{0};
};

TEST(WaveOutLocks, ADeviceThatBlocksHoldsUpNoOtherStream) {
  for (const auto where : {BlockingAudio::Where::kOpen, BlockingAudio::Where::kQueued}) {
    SCOPED_TRACE(where == BlockingAudio::Where::kOpen ? "in Open" : "in Queued");
    auto owned = std::make_unique<BlockingAudio>(where);
    BlockingAudio& audio = *owned;
    InstallBackends(MakeRealClock(), null::MakeWindowBackend(), std::move(owned),
                    null::MakeBrailleBackend());
    std::vector<std::uint8_t> samples(1000, 128);
    WaveHeader first{samples.data(), static_cast<std::uint32_t>(samples.size())};
    HWAVEOUT a = 0;
    std::thread blocked([&] {
      ASSERT_EQ(waveOutOpen(a, WAVE_MAPPER, waveout_contract::Mono8(), waveout_contract::kWindow),
                MMSYSERR_NOERROR);
      waveOutPrepareHeader(a, &first);
      EXPECT_EQ(waveOutWrite(a, &first), MMSYSERR_NOERROR);
    });
    audio.blocked.get_future().wait();

    auto other = std::async(std::launch::async, [&] {
      WaveHeader second{samples.data(), static_cast<std::uint32_t>(samples.size())};
      HWAVEOUT b = 0;
      if (waveOutGetNumDevs() != 1) return false;
      if (waveOutOpen(b, WAVE_MAPPER, waveout_contract::Mono8(), waveout_contract::kWindow) !=
          MMSYSERR_NOERROR)
        return false;
      waveOutPrepareHeader(b, &second);
      if (waveOutWrite(b, &second) != MMSYSERR_NOERROR) return false;
      if (waveOutReset(b) != MMSYSERR_NOERROR || !(second.flags & WHDR_DONE)) return false;
      waveOutUnprepareHeader(b, &second);
      return waveOutClose(b) == MMSYSERR_NOERROR;
    });
    const bool done = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(done) << "the second stream waited for the first one's device";
    audio.release.set_value();
    blocked.join();
    EXPECT_TRUE(other.get());
    waveOutReset(a);
    waveOutUnprepareHeader(a, &first);
    EXPECT_EQ(waveOutClose(a), MMSYSERR_NOERROR);
    InstallBackends(nullptr, nullptr, null::MakeAudioBackend(), nullptr);
  }
}

}  // namespace
