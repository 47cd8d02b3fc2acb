// Fixture of the tests of the speech layer over a diphone voice: the diphone
// fixture's files, a settings folder with Tirvan.ini naming the voice's
// folders, the console and the speech layer as loaded, and what the
// simulated sound device heard.
#pragma once
#include <string>

#include "tests/diphone/fixture.h"

namespace diphone_test {

// What the wave-out device is handed for one sound of 8-bit mono samples:
// pieces of 8192 bytes, a short last piece ending in 128 and padded with
// 128 to 256 bytes.
Bytes AsPlayed(const Bytes& sound);
// Everything the simulated device was given, in order.
Bytes HeardBytes();
Runs HeardRuns();

class VoiceTest : public DiphoneTest {
 protected:
  void SetUp() override;

  // A fresh simulated platform; the console and the speech layer as loaded.
  void Reinstall();
  // Tirvan.ini in the settings folder. The default names both folders.
  void WriteSettings(const std::string& text);
  std::string FolderSettings() const;

  std::filesystem::path settings_;  // the settings folder
};

}  // namespace diphone_test
