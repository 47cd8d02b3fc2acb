// What every fuzz target shares: a scratch tree of its own process, the
// system put back to its start-up state, and inputs cut into files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// /tmp/tirvan-fuzz-<pid>: drive C (c/, with c/windows), the per-user
// settings folder (config/Tirvan, through $XDG_CONFIG_HOME) and the registry
// file (registry.reg). Made on first use, removed when the process ends.
const std::string& Scratch();
std::string DriveC();
std::string SettingsFolder();
std::string RegistryFile();

// Puts a new file with the bytes in place (its folders are made).
void WriteFile(const std::string& path, std::string_view bytes);
void RemoveFile(const std::string& path);
// A file of the source tree (the shipped data), whole; empty when missing.
std::string SourceFile(const std::string& relative);

// The speech data under drive C where the shipped settings look for it: the
// shipped rule and exception files, a small diphone database and a few
// recordings. No settings file.
void WriteSpeechData();

// A fresh simulated platform, console and speech layer, as the program has
// them when it starts.
void ResetSystem();

// The input as text, cut at lines that hold only "----" into at most
// `count` parts (the last one keeps any further separators). Missing parts
// are empty.
std::vector<std::string_view> Parts(const std::uint8_t* data, std::size_t size, std::size_t count);
// The lines of a text without their "\n" (a last line without one counts).
std::vector<std::string_view> Lines(std::string_view text);

}  // namespace fuzz
