/*
 * Gives the fuzz targets a private file tree to work in and cuts their input into pieces. The
 * first call that needs a scratch path builds the tree, points the configuration folder and the
 * registry file into it and books its removal at exit; later calls reuse that root. Parts and
 * Lines return views into the caller's bytes, so those must outlive the result.
 */
#include "fuzz/harness.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/registry.h"
#include "platform/sim/sim.h"
#include "tests/support/runtime.h"

#ifndef TIRVAN_SOURCE_DIR
#error "TIRVAN_SOURCE_DIR must name the source tree"
#endif

namespace fuzz {

namespace fs = std::filesystem;

namespace {

// Outlives every static object, so that the exit routine can use it.
const std::string* g_root = nullptr;

void RemoveScratch() {
  std::error_code ignored;
  fs::remove_all(*g_root, ignored);
}

std::string MakeScratch() {
  // The process number keeps fuzzers running side by side apart; a tree left under the same number
  // is removed first.
  std::string root = "/tmp/tirvan-fuzz-" + std::to_string(::getpid());
  std::error_code ignored;
  fs::remove_all(root, ignored);
  fs::create_directories(root + "/c/windows");
  fs::create_directories(root + "/config/Tirvan");
  ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  platform::SetRegistryFile(root + "/registry.reg");
  return root;
}

}  // namespace

const std::string& Scratch() {
  if (g_root == nullptr) {
    // g_root is set only after MakeScratch returns, so MakeScratch must build its paths from its
    // own root: calling DriveC there would recurse without end.
    g_root = new std::string(MakeScratch());
    std::atexit(RemoveScratch);
  }
  return *g_root;
}

std::string DriveC() {
  return Scratch() + "/c";
}

std::string SettingsFolder() {
  return Scratch() + "/config/Tirvan";
}

std::string RegistryFile() {
  return Scratch() + "/registry.reg";
}

void WriteFile(const std::string& path, std::string_view bytes) {
  fs::create_directories(fs::path(path).parent_path());
  // A new file put in place of the old one: settings files are cached while
  // their identity, size and times stay the same, and two inputs of one size
  // written within one clock tick would otherwise look unchanged.
  const std::string fresh = path + ".new";
  {
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();  // a scratch tree that cannot be written is no run at all
  }
  fs::rename(fresh, path);
}

void RemoveFile(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

std::string SourceFile(const std::string& relative) {
  std::ifstream in(std::string(TIRVAN_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void ResetSystem() {
  platform::sim::Install({}, DriveC());
  testsupport::ResetRuntime();
}

// With count 4, "A\n----\nB" gives "A\n", "B" and two empty parts. Separators past the last wanted
// part stay in it as plain text.
std::vector<std::string_view> Parts(const std::uint8_t* data, std::size_t size, std::size_t count) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    if (text.starts_with("----\n")) {
      parts.push_back({});
      text.remove_prefix(5);
      continue;
    }
    std::size_t at = text.find("\n----\n");
    if (at == std::string_view::npos) break;
    parts.push_back(text.substr(0, at + 1));  // a part keeps its last line end
    text.remove_prefix(at + 6);
  }
  parts.push_back(text);
  // The padding lets callers index every part below count even on short input.
  parts.resize(count);
  return parts;
}

namespace {

std::string Le16(unsigned v) {
  return {static_cast<char>(v & 255), static_cast<char>(v >> 8)};
}
std::string Le32(unsigned v) {
  return Le16(v & 0xFFFF) + Le16(v >> 16);
}

// 8-bit mono 11025-Hz RIFF WAVE.
std::string Wav(std::size_t samples) {
  // 36 is what follows the size field besides the samples: 4 bytes of WAVE, 24 of format chunk, 8
  // of data header.
  return "RIFF" + Le32(36 + samples) + "WAVEfmt " + Le32(16) + Le16(1) + Le16(1) + Le32(11025) +
         Le32(11025) + Le16(1) + Le16(8) + "data" + Le32(samples) + std::string(samples, 'p');
}

}  // namespace

void WriteSpeechData() {
  const std::string c = DriveC();
  const std::string difones = c + "/zemlar/som/difones";
  WriteFile(difones + "/regras.rgr", SourceFile("data/regras.rgr"));
  WriteFile(difones + "/portug.exc", SourceFile("data/portug.exc"));
  // Sorted names, 600 samples each.
  std::string index, samples;
  for (const char* name : {"$A", "$E", "$NN", "$PA", "$S", "$TA"}) {
    // Byte 0 holds the name's length, 1 to 8 the name padded with zeros, 9 and 10 the sample
    // count, 11 to 14 the offset in the data file.
    std::string record(15, '\0');
    const std::string n(name);
    record[0] = static_cast<char>(n.size());
    record.replace(1, n.size(), n);
    record.replace(9, 2, Le16(600));
    // Taken before this unit's samples are appended: $NN, the third, gets offset 1200.
    record.replace(11, 4, Le32(samples.size()));
    index += record;
    samples += std::string(600, static_cast<char>(100 + samples.size() / 600));
  }
  WriteFile(difones + "/DIFONES2.IND", index);
  WriteFile(difones + "/DIFONES2.DIF", samples);
  const std::string letras = c + "/zemlar/som/letras";
  for (const char* name : {"_44", "_97", "_zero", "_MENOS", "_um", "_mil"})
    WriteFile(letras + "/" + name + ".wav", Wav(300));
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // Without a line end, substr takes the rest; a final line end adds no empty line, so "a\n\n"
    // gives "a" and "".
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

}  // namespace fuzz
