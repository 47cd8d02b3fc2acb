// Reading the synthesizer's data files whole.
#pragma once
#include <cstddef>
#include <string>

namespace diphone {

// The most one index, rule or exception file may hold.
constexpr std::size_t kMaxDataFileBytes = 16u << 20;

// The whole contents of a data file. False when it is missing, not a
// regular file (a folder, a device), cannot be read to its end or holds
// more than kMaxDataFileBytes.
bool ReadDataFile(const std::string& path, std::string& bytes);

}  // namespace diphone
