// The WAV player on the real backends: the console's SDL window receives
// the device's buffer-done messages, SDL's disk driver plays the sound to
// a file in real time.
#include "speech/player.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "console/input.h"
#include "platform/sdl/sdl.h"
#include "tests/platform_sdl/console_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Noise(std::size_t n) {
  Bytes b(n);
  std::uint32_t x = 88172645u;
  for (auto& s : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s = static_cast<std::uint8_t>(1 + x % 120);
  }
  return b;
}

void WriteWav(const std::string& path, const Bytes& samples) {
  auto le = [](Bytes& out, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  Bytes w = {'R', 'I', 'F', 'F'};
  le(w, static_cast<std::uint32_t>(36 + samples.size()), 4);
  for (char c : std::string("WAVEfmt ")) w.push_back(static_cast<std::uint8_t>(c));
  le(w, 16, 4);
  le(w, 1, 2);      // PCM
  le(w, 1, 2);      // mono
  le(w, 11025, 4);  // rate
  le(w, 11025, 4);  // bytes per second
  le(w, 1, 2);      // block
  le(w, 8, 2);      // bits
  for (char c : std::string("data")) w.push_back(static_cast<std::uint8_t>(c));
  le(w, static_cast<std::uint32_t>(samples.size()), 4);
  w.insert(w.end(), samples.begin(), samples.end());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(w.data()), static_cast<std::streamsize>(w.size()));
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Contains(const Bytes& all, const Bytes& part) {
  return std::search(all.begin(), all.end(), part.begin(), part.end()) != all.end();
}

class SdlPlayerTest : public SdlConsoleTest {
 protected:
  void SetUp() override {
    const std::string base = ::testing::TempDir() + "tirvan-player-" + std::to_string(getpid());
    output_ = base + ".raw";
    wav_ = base + ".wav";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
    SdlConsoleTest::SetUp();
    speech::PlayerStartup();
  }
  void TearDown() override {
    speech::PlayerShutdown();  // closes the device: the file is complete
    SdlConsoleTest::TearDown();
    std::remove(output_.c_str());
    std::remove(wav_.c_str());
  }
  std::unique_ptr<platform::AudioBackend> MakeAudio() override {
    return platform::sdl::MakeAudioBackend();
  }

  std::string output_, wav_;
};

TEST_F(SdlPlayerTest, AWaveFilePlaysToTheDevice) {
  const Bytes samples = Noise(11025 * 2);  // two seconds, three ring pieces
  WriteWav(wav_, samples);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(speech::PlayWaveFile(wav_), 0);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  EXPECT_GE(ms, 1900);  // it waited for the sound to be heard
  EXPECT_EQ(speech::BuffersInFlight, 0);
  speech::PlayerShutdown();
  const Bytes out = ReadFile(output_);
  // The full pieces arrive unchanged, one after the other (the player ends
  // the last, short piece on silence).
  EXPECT_TRUE(Contains(out, Bytes(samples.begin(), samples.begin() + 2 * 8192)));
  EXPECT_TRUE(Contains(out, Bytes(samples.begin() + 2 * 8192, samples.end() - 1)));
}

TEST_F(SdlPlayerTest, AKeyCutsPlaybackShort) {
  const Bytes samples = Noise(11025 * 5);  // five seconds
  WriteWav(wav_, samples);
  std::atomic<bool> stop{false};
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    if (!stop) sdltest::PushPress(SDLK_x, SDL_SCANCODE_X, 0, "x");
  });
  const auto start = std::chrono::steady_clock::now();
  const int result = speech::PlayWaveFile(wav_);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  stop = true;
  typist.join();
  EXPECT_EQ(result, 0);
  EXPECT_LT(ms, 3000);
  EXPECT_EQ(speech::BuffersInFlight, 0);
  // The key is still there for the program.
  ASSERT_TRUE(console::KeyWaiting());
  EXPECT_EQ(console::TakeKey(), 'x');

  speech::PlayerShutdown();
  const Bytes out = ReadFile(output_);
  EXPECT_LT(out.size(), samples.size());
  EXPECT_TRUE(Contains(out, Bytes(samples.begin(), samples.begin() + 2000)));
  EXPECT_FALSE(Contains(out, Bytes(samples.end() - 2000, samples.end() - 1)));
}

}  // namespace
