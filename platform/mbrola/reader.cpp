/*
 * Turns the two output streams of the mbrola process into samples and status. Sample bytes queue
 * up in AddSamples and leave through Take, while error text is joined into lines that Line sorts
 * into sync markers, unknown-diphone counts and the last warning. ExpectSync has to come before
 * the matching marker arrives, since a marker for another number is dropped.
 */
#include "platform/mbrola/reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace platform::mbrola {

namespace {

// Whether `line` holds `marker` as a whole name: "zzsync1" is not in
// "zzsync12".
bool HasName(std::string_view line, std::string_view marker) {
  for (std::size_t at = line.find(marker); at != std::string_view::npos;
       at = line.find(marker, at + 1)) {
    const std::size_t end = at + marker.size();
    if (end == line.size() || !std::isdigit(static_cast<unsigned char>(line[end]))) return true;
  }
  return false;
}

}  // namespace

// The awaited marker, the unknown count and the last warning survive this.
void OutputReader::Clear() {
  bytes_.clear();
  taken_ = 0;
  partial_.clear();
  partialCut_ = false;
}

void OutputReader::ExpectSync(unsigned number) {
  expected_ = std::string(kSyncName) + std::to_string(number);
  syncSeen_ = false;
}

// Bytes may end in mid-sample; the odd byte waits here for its other half.
void OutputReader::AddSamples(std::string_view bytes) {
  if (taken_ > 0 && taken_ == bytes_.size()) {
    bytes_.clear();
    taken_ = 0;
  }
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void OutputReader::AddErrorText(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view piece = text.substr(0, end);
    // Cannot wrap, as partial_ never grows past kMaxLine. With 1000 bytes held, a piece of 100
    // adds 24.
    const std::size_t room = kMaxLine - partial_.size();
    partial_.append(piece.substr(0, room));
    partialCut_ = partialCut_ || piece.size() > room;
    if (end == std::string_view::npos) return;
    Line(partial_);
    partial_.clear();
    partialCut_ = false;
    text.remove_prefix(end + 1);
  }
}

void OutputReader::Line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find(kSyncName) != std::string_view::npos) {
    if (!expected_.empty() && HasName(line, expected_)) syncSeen_ = true;
    return;
  }
  if (line.find("unknown") != std::string_view::npos) ++unknown_;
  if (!line.empty()) lastLine_.assign(line);
}

int OutputReader::Take(short* buffer, int wanted, float volume) {
  if (wanted <= 0 || buffer == nullptr) return 0;
  const std::size_t n = std::min<std::size_t>(Available() / 2, static_cast<std::size_t>(wanted));
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = bytes_.data() + taken_ + 2 * i;
    // Low byte first: FE FF gives 0xFFFE, which the cast makes -2.
    const int s = static_cast<std::int16_t>(p[0] | (p[1] << 8));
    if (volume == 1.0f) {
      buffer[i] = static_cast<short>(s);
    } else {
      // Clamped before rounding so that loud samples do not wrap: 30000 at volume 1.5 gives 32767,
      // not 45000.
      const double scaled = std::clamp(s * static_cast<double>(volume), -32768.0, 32767.0);
      buffer[i] = static_cast<short>(std::lround(scaled));
    }
  }
  taken_ += 2 * n;
  if (taken_ == bytes_.size()) {
    bytes_.clear();
    taken_ = 0;
  } else if (taken_ >= bytes_.size() / 2) {
    // A half sample left over must not keep everything before it.
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(taken_));
    taken_ = 0;
  }
  return static_cast<int>(n);
}

}  // namespace platform::mbrola
