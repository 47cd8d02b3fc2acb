// A small data set whose every recording is a run of one sample value, so
// that what the simulated device heard can be read back as file names.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace fixture {

struct DataSet {
  std::filesystem::path driveC;
  std::filesystem::path configHome;  // XDG_CONFIG_HOME of the run
};

// Writes the prompts, shared recordings, letter files, number words, a
// one-unit diphone database and the settings file under a fresh folder.
// extraIni is appended to the settings file.
DataSet MakeDataSet(const std::string& extraIni = {}, bool withDiphones = true);

// The names heard, in order: recordings by name ("qtCIMA", "_53", "_vinte"),
// generated sounds as "beep" and "tick".
std::vector<std::string> HeardNames();

}  // namespace fixture
