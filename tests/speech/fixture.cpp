/*
 * Builds small WAV images in memory and gives each speech test its own temporary drive C and
 * settings folder. Little-endian fields and chunks are appended to a byte vector, which can then
 * be written to disk for the player to read. What the simulated device received is read back as
 * sizes or as one run of bytes. SetUp makes the folders and sets XDG_CONFIG_HOME before Restart
 * installs the simulated platform and resets the runtime.
 */
#include "tests/speech/fixture.h"

#include <cstdlib>
#include <fstream>

#include "tests/support/runtime.h"

namespace speech_test {

namespace fs = std::filesystem;

void AppendU32(Bytes& image, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) image.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

static void AppendU16(Bytes& image, std::uint32_t v) {
  image.push_back(static_cast<std::uint8_t>(v));
  image.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The id must have at least four characters; a terminating zero is not written.
static void AppendId(Bytes& image, const char* id) {
  for (int i = 0; i < 4; ++i) image.push_back(static_cast<std::uint8_t>(id[i]));
}

// No pad byte follows contents of odd length, so the next chunk then starts at an odd offset.
void AppendChunk(Bytes& image, const char* id, const Bytes& contents) {
  AppendId(image, id);
  AppendU32(image, static_cast<std::uint32_t>(contents.size()));
  image.insert(image.end(), contents.begin(), contents.end());
}

Bytes WavPrefix(int rate, int channels, int bits) {
  Bytes image;
  AppendId(image, "RIFF");
  AppendU32(image, 0);  // the players do not look at the RIFF size
  AppendId(image, "WAVE");
  Bytes format;
  // Format tag 1 is plain PCM.
  AppendU16(format, 1);
  AppendU16(format, channels);
  AppendU32(format, rate);
  AppendU32(format, rate * channels * (bits / 8));
  AppendU16(format, channels * (bits / 8));
  AppendU16(format, bits);
  AppendChunk(image, "fmt ", format);
  return image;
}

Bytes WavImage(int rate, int channels, int bits, const Bytes& samples) {
  Bytes image = WavPrefix(rate, channels, bits);
  AppendChunk(image, "data", samples);
  return image;
}

Bytes Filled(std::size_t n, std::uint8_t value) {
  return Bytes(n, value);
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

void WriteWav(const fs::path& path, int rate, int channels, int bits, const Bytes& samples) {
  WriteBytes(path, WavImage(rate, channels, bits, samples));
}

std::vector<std::size_t> HeardSizes() {
  std::vector<std::size_t> sizes;
  for (const auto& played : platform::sim::Heard()) sizes.push_back(played.bytes.size());
  return sizes;
}

Bytes HeardBytes() {
  Bytes all;
  for (const auto& played : platform::sim::Heard())
    all.insert(all.end(), played.bytes.begin(), played.bytes.end());
  return all;
}

void SpeechTest::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "speech_test_XXXXXX").string();
  // mkdtemp writes the chosen name over the six X's, so it needs the string's own writable buffer.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  driveC_ = root_ / "c";
  config_ = root_ / "config";
  settings_ = config_ / "Tirvan";
  fs::create_directories(driveC_ / "windows");
  fs::create_directories(settings_);
  setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  Restart(options_);
}

void SpeechTest::TearDown() {
  // With an error code remove_all does not throw, so a failed clean-up does not fail the test.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void SpeechTest::Restart(const platform::sim::Options& options) {
  options_ = options;
  platform::sim::Install(options_, driveC_.string());
  testsupport::ResetRuntime();
}

void SpeechTest::WriteSettings(const std::string& text) {
  // The unnamed stream closes at the end of this statement, so the file is complete before Restart
  // has it read.
  std::ofstream(settings_ / "Tirvan.ini") << text;
  Restart(options_);
}

void SpeechTest::WriteWindowsSettings(const std::string& text) {
  // There is no restart here, unlike in WriteSettings: a test that needs the runtime reset with
  // this text in place must call Restart or WriteSettings afterwards.
  std::ofstream(driveC_ / "windows" / "Tirvan.ini") << text;
}

}  // namespace speech_test
