// Test fixture of the speech tests: a temporary drive C and settings folder,
// tiny WAV files, the simulated platform and what it heard.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sim/sim.h"

namespace speech_test {

using Bytes = std::vector<std::uint8_t>;

// A canonical 44-byte-header RIFF WAVE file image.
Bytes WavImage(int rate, int channels, int bits, const Bytes& samples);
// RIFF/WAVE header, a 16-byte fmt chunk, then `rest` as it stands.
Bytes WavPrefix(int rate, int channels, int bits);
void AppendChunk(Bytes& image, const char* id, const Bytes& contents);
void AppendU32(Bytes& image, std::uint32_t v);
Bytes Filled(std::size_t n, std::uint8_t value);

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);
void WriteWav(const std::filesystem::path& path, int rate, int channels, int bits,
              const Bytes& samples);

// Sizes and bytes of every buffer the simulated device was given.
std::vector<std::size_t> HeardSizes();
Bytes HeardBytes();

class SpeechTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Installs the simulated platform with these options (SetUp uses the
  // defaults) and resets the console and the speech layer.
  void Restart(const platform::sim::Options& options);
  // Writes <settings folder>/Tirvan.ini, then restarts so the player reads it.
  void WriteSettings(const std::string& text);
  void WriteWindowsSettings(const std::string& text);

  std::filesystem::path root_;      // the temporary tree
  std::filesystem::path driveC_;    // drive C
  std::filesystem::path config_;    // XDG_CONFIG_HOME
  std::filesystem::path settings_;  // config_/Tirvan
  platform::sim::Options options_;
};

}  // namespace speech_test
