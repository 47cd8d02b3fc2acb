/*
 * Predicts the bytes the wave device gets for a sound and joins the buffers the simulated device
 * heard, so tests can compare them. Setup points the configuration home under the test root, then
 * resets platform and runtime. It writes the settings file last, so that reset runs before the
 * fixture's settings exist.
 */
#include "tests/speech/voice_fixture.h"

#include <algorithm>
#include <cstdlib>

#include "platform/sim/sim.h"
#include "tests/support/runtime.h"

namespace diphone_test {

namespace fs = std::filesystem;

Bytes AsPlayed(const Bytes& sound) {
  Bytes out;
  for (std::size_t at = 0; at < sound.size(); at += 8192) {
    const std::size_t n = std::min<std::size_t>(8192, sound.size() - at);
    Bytes piece(sound.begin() + static_cast<long>(at), sound.begin() + static_cast<long>(at + n));
    if (n < 8192) {
      // Overwrites the last sample instead of appending: 300 bytes stay 300, while 100 become 99
      // samples and 157 bytes of 128. Exact multiples of 8192 pass unchanged.
      piece.back() = 128;
      if (piece.size() < 256) piece.resize(256, 128);
    }
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return out;
}

Bytes HeardBytes() {
  Bytes all;
  for (const auto& played : platform::sim::Heard())
    all.insert(all.end(), played.bytes.begin(), played.bytes.end());
  return all;
}

Runs HeardRuns() {
  return ToRuns(HeardBytes());
}

void VoiceTest::SetUp() {
  DiphoneTest::SetUp();
  const fs::path config = root_ / "config";
  settings_ = config / "Tirvan";
  fs::create_directories(settings_);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  Reinstall();
  WriteSettings(FolderSettings());
}

void VoiceTest::Reinstall() {
  platform::sim::Install({}, driveC_.string());
  testsupport::ResetRuntime();
}

std::string VoiceTest::FolderSettings() const {
  return "[TRADUTOR]\ndirLetras=" + letters_.string() + "\nDIRDIFONES=" + difones_.string() + "\n";
}

void VoiceTest::WriteSettings(const std::string& text) {
  WriteFile(settings_ / "Tirvan.ini", text);
}

}  // namespace diphone_test
