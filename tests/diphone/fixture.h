// Fixture of the diphone and speech start-up tests: a temporary drive C and
// settings folder, a small diphone database, rule and exception files and
// letter recordings written by the test, the simulated platform and what it
// heard.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace diphone_test {

using Bytes = std::vector<std::uint8_t>;
// A sound as runs of one value: {value, count}.
using Runs = std::vector<std::pair<int, std::size_t>>;

Bytes Filled(std::size_t n, std::uint8_t value);
Bytes FromRuns(const Runs& runs);
Runs ToRuns(const Bytes& bytes);
// What the wave-out device is handed for one sound of 8-bit mono samples:
// pieces of 8192 bytes, a short last piece ending in 128 and padded with
// 128 to 256 bytes.
Bytes AsPlayed(const Bytes& sound);
// Everything the simulated device was given, in order.
Bytes HeardBytes();
Runs HeardRuns();

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);
// An 8-bit mono 11025-Hz RIFF WAVE file image.
Bytes WavImage(const Bytes& samples);

struct Unit {
  std::string name;  // as stored (upper case)
  Bytes samples;
};
// One 15-byte index record.
Bytes IndexRecord(const std::string& name, std::uint32_t length, std::uint32_t position);

class DiphoneTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A fresh simulated platform; the console and the speech layer as loaded.
  void Reinstall();
  // Tirvan.ini in the settings folder. The default names both folders.
  void WriteSettings(const std::string& text);
  std::string FolderSettings() const;
  // DIFONES2.IND (sorted) and DIFONES2.DIF from the units.
  void WriteDatabase(std::vector<Unit> units);
  void WriteRules(const std::string& text);
  void WriteExceptions(const std::string& text);
  void WriteLetter(int code, const Bytes& samples);
  // Writes the default files (no units, no rules, no exceptions) where
  // missing.
  void WriteDefaults();
  // WriteDefaults, then starts the synthesizer; returns its result.
  int Start();

  std::filesystem::path root_;
  std::filesystem::path driveC_;
  std::filesystem::path settings_;  // the settings folder
  std::filesystem::path letters_;
  std::filesystem::path difones_;
};

}  // namespace diphone_test
