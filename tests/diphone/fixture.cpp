/*
 * Builds the synthesizer's input files (index, sample data, rules, exceptions, letter recordings)
 * in a temporary folder and starts the synthesizer on them. SetUp makes the folder tree and resets
 * the synthesizer's global state; a test then writes the files it cares about, and Start fills in
 * the missing ones before start-up. The sink handed over by FixtureSetup is a member of the
 * fixture, so TearDown shuts the synthesizer down while that sink still exists, and then deletes
 * the tree.
 */
#include "tests/diphone/fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/riff.h"
#include "platform/sim/sim.h"

namespace diphone_test {

namespace fs = std::filesystem;

Bytes Filled(std::size_t n, std::uint8_t value) {
  return Bytes(n, value);
}

Bytes FromRuns(const Runs& runs) {
  Bytes out;
  for (const auto& [value, count] : runs) out.insert(out.end(), count, std::uint8_t(value));
  return out;
}

Runs ToRuns(const Bytes& bytes) {
  Runs runs;
  for (std::uint8_t b : bytes) {
    if (!runs.empty() && runs.back().first == b) {
      ++runs.back().second;
    } else {
      runs.emplace_back(b, 1);
    }
  }
  return runs;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

static void Put32(Bytes& b, std::uint32_t v) {
  // Low byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
static void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}

Bytes WavImage(const Bytes& samples) {
  const auto header = platform::riff::WaveHeader(std::uint32_t(samples.size()), 11025, 1, 8);
  Bytes b(header.begin(), header.end());
  b.insert(b.end(), samples.begin(), samples.end());
  return b;
}

Bytes IndexRecord(const std::string& name, std::uint32_t length, std::uint32_t position) {
  Bytes r;
  // The length byte keeps the full name size, while the name field holds eight bytes padded with
  // zeros. 1 + 8 + 2 + 4 gives the 15 bytes; a length above 65535 would lose its high bits in
  // Put16.
  r.push_back(std::uint8_t(name.size()));
  for (std::size_t i = 0; i < 8; ++i) r.push_back(i < name.size() ? std::uint8_t(name[i]) : 0);
  Put16(r, length);
  Put32(r, position);
  return r;
}

void DiphoneTest::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "diphone_test_XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern holds
  // the real folder name afterwards.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  driveC_ = root_ / "c";
  letters_ = root_ / "letras";
  difones_ = root_ / "difones";
  fs::create_directories(driveC_ / "windows");
  fs::create_directories(letters_);
  fs::create_directories(difones_);
  platform::sim::Install({}, driveC_.string());
  diphone::DiphoneShutdown();
  diphone::SetDiphoneTiming(400, 0, 100);
  diphone::ResetStats();
}

void DiphoneTest::TearDown() {
  diphone::DiphoneShutdown();
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void DiphoneTest::WriteDatabase(std::vector<Unit> units) {
  // Compared as unsigned bytes: where char is signed, codes above 127 would otherwise sort before
  // the letters.
  std::sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) {
    return std::lexicographical_compare(
        a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
        [](char x, char y) { return std::uint8_t(x) < std::uint8_t(y); });
  });
  Bytes index, data;
  for (const Unit& u : units) {
    // data.size() is read before the samples are appended, so it is this unit's start: units of 10
    // and 5 samples get positions 0 and 10.
    const Bytes r =
        IndexRecord(u.name, std::uint32_t(u.samples.size()), std::uint32_t(data.size()));
    index.insert(index.end(), r.begin(), r.end());
    data.insert(data.end(), u.samples.begin(), u.samples.end());
  }
  WriteBytes(difones_ / "DIFONES2.IND", index);
  WriteBytes(difones_ / "DIFONES2.DIF", data);
}

void DiphoneTest::WriteRules(const std::string& text) {
  WriteFile(difones_ / "regras.rgr", text);
}

void DiphoneTest::WriteExceptions(const std::string& text) {
  WriteFile(difones_ / "portug.exc", text);
}

void DiphoneTest::WriteLetter(int code, const Bytes& samples) {
  WriteBytes(letters_ / ("_" + std::to_string(code) + ".wav"), WavImage(samples));
}

void DiphoneTest::WriteDefaults() {
  // Files the test has already written are left alone, so Start can follow any of the Write
  // methods.
  if (!fs::exists(difones_ / "DIFONES2.IND")) WriteDatabase({});
  if (!fs::exists(difones_ / "regras.rgr")) WriteRules("");
  if (!fs::exists(difones_ / "portug.exc")) WriteExceptions("");
}

diphone::Setup DiphoneTest::FixtureSetup() {
  diphone::Setup setup;
  setup.letterFolder = letters_.string();
  setup.diphoneFolder = difones_.string();
  setup.sink = &sink_;
  return setup;
}

int DiphoneTest::Start() {
  WriteDefaults();
  return diphone::DiphoneStartup(FixtureSetup());
}

}  // namespace diphone_test
