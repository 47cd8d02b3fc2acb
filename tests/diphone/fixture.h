// Fixture of the diphone tests: a temporary drive C, a small diphone
// database, rule and exception files and letter recordings written by the
// test, and a sink that keeps what the synthesizer produced. Only the
// platform is installed (simulated): the synthesizer needs no speech layer.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "diphone/synth.h"
#include "platform/sink.h"

namespace diphone_test {

using Bytes = std::vector<std::uint8_t>;
// A sound as runs of one value: {value, count}.
using Runs = std::vector<std::pair<int, std::size_t>>;

Bytes Filled(std::size_t n, std::uint8_t value);
Bytes FromRuns(const Runs& runs);
Runs ToRuns(const Bytes& bytes);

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

  // DIFONES2.IND (sorted) and DIFONES2.DIF from the units.
  void WriteDatabase(std::vector<Unit> units);
  void WriteRules(const std::string& text);
  void WriteExceptions(const std::string& text);
  void WriteLetter(int code, const Bytes& samples);
  // Writes the default files (no units, no rules, no exceptions) where
  // missing.
  void WriteDefaults();
  // The fixture's folders, the default timing and the collecting sink.
  diphone::Setup FixtureSetup();
  // WriteDefaults, then starts the synthesizer with FixtureSetup; its result.
  int Start();

  // Everything the sink was given, joined, and as runs.
  Bytes Samples() const { return sink_.Samples(); }
  Runs SampleRuns() const { return ToRuns(Samples()); }

  std::filesystem::path root_;
  std::filesystem::path driveC_;
  std::filesystem::path letters_;
  std::filesystem::path difones_;
  platform::CollectingSink sink_;
};

}  // namespace diphone_test
