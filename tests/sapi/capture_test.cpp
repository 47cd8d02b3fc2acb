// fala's capture device with two handles open, as the WAV player and the
// espeak-ng engine have them: each plays in its own format, and a reset
// returns only its own buffers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/headless/headless.h"
#include "platform/null/null.h"
#include "tests/platform_term/tmux_pane.h"

namespace sapi_test {
namespace {

namespace fs = std::filesystem;
namespace hl = platform::headless;

platform::WaveFormat Format(std::uint32_t rate, std::uint16_t bits) {
  platform::WaveFormat f;
  f.samplesPerSec = rate;
  f.bitsPerSample = bits;
  f.blockAlign = static_cast<std::uint16_t>(bits / 8);
  f.avgBytesPerSec = rate * f.blockAlign;
  return f;
}

TEST(CaptureTest, TwoHandlesEachInItsOwnFormat) {
  const fs::path wav = fs::temp_directory_path() / ("capture_test_" + std::to_string(getpid()));
  hl::Capture c = hl::MakeCapture({wav.string()});
  ASSERT_TRUE(c.audio);
  platform::InstallBackends(std::move(c.clock), platform::null::MakeWindowBackend(),
                            std::move(c.audio), platform::null::MakeBrailleBackend());
  platform::HWAVEOUT player = 0, engine = 0;
  ASSERT_EQ(platform::waveOutOpen(player, -1, Format(11025, 8), 0), platform::MMSYSERR_NOERROR);
  ASSERT_EQ(platform::waveOutOpen(engine, -1, Format(22050, 16), 0), platform::MMSYSERR_NOERROR);

  std::vector<std::uint8_t> eight(1102, 200);
  std::vector<std::uint8_t> sixteen;
  for (int i = 0; i < 2204; ++i) {  // 0.1 s of 8000
    sixteen.push_back(0x40);
    sixteen.push_back(0x1F);
  }
  platform::WaveHeader a{eight.data(), static_cast<std::uint32_t>(eight.size())};
  platform::WaveHeader b{sixteen.data(), static_cast<std::uint32_t>(sixteen.size())};
  platform::WaveHeader a2 = a;
  for (platform::WaveHeader* h : {&a, &a2}) platform::waveOutPrepareHeader(player, h);
  platform::waveOutPrepareHeader(engine, &b);
  ASSERT_EQ(platform::waveOutWrite(player, &a), platform::MMSYSERR_NOERROR);
  ASSERT_EQ(platform::waveOutWrite(engine, &b), platform::MMSYSERR_NOERROR);
  ASSERT_EQ(platform::waveOutWrite(player, &a2), platform::MMSYSERR_NOERROR);
  // The engine's reset gives back its own buffer; the player's stay queued.
  platform::waveOutReset(engine);
  EXPECT_FALSE(b.flags & platform::WHDR_INQUEUE);
  EXPECT_TRUE(a.flags & platform::WHDR_INQUEUE);
  EXPECT_TRUE(a2.flags & platform::WHDR_INQUEUE);
  ASSERT_EQ(hl::FinishCapture(), hl::CaptureEnd::Done);
  platform::InstallBackends(platform::MakeRealClock(), platform::null::MakeWindowBackend(),
                            platform::null::MakeAudioBackend(),
                            platform::null::MakeBrailleBackend());

  const std::string file = tmux_pane::ReadFile(wav);
  fs::remove(wav);
  ASSERT_GE(file.size(), 44u + 3 * 1102u);
  const std::string data = file.substr(44);
  // The file takes the first sound's format: 8-bit at 11025 Hz. The 16-bit
  // sound is converted (8000 of 32768 is 128 + 31), not read as bytes.
  EXPECT_EQ(data.substr(0, 1102), std::string(1102, char(200)));
  EXPECT_EQ(data.substr(1102, 1102), std::string(1102, char(159)));
  EXPECT_EQ(data.substr(2204, 1102), std::string(1102, char(200)));
}

}  // namespace
}  // namespace sapi_test
