// What the mbrola program writes back, taken in as it arrives: raw 16-bit
// samples on its standard output, warning lines on its standard error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::mbrola {

class OutputReader {
 public:
  // After a flush, mbrola is sent a zero-length phoneme of this name and a
  // number; its warning on standard error comes after every sample of the
  // flushed input.
  static constexpr std::string_view kSyncName = "zzsync";
  static constexpr std::size_t kMaxLine = 1024;  // longer error lines are cut

  void Clear();                      // drops unread samples and a partial error line
  void ExpectSync(unsigned number);  // the marker the next SyncSeen waits for
  bool SyncSeen() const { return syncSeen_; }

  void AddSamples(std::string_view bytes);
  void AddErrorText(std::string_view text);
  // Up to `wanted` whole samples, scaled by `volume`; the count.
  int Take(short* buffer, int wanted, float volume);
  std::size_t Available() const { return bytes_.size() - taken_; }

  int UnknownDiphones() const { return unknown_; }
  void ClearUnknown() { unknown_ = 0; }
  // mbrola's last warning that was not a sync marker; empty when none.
  const std::string& LastLine() const { return lastLine_; }
  void ClearLastLine() { lastLine_.clear(); }

 private:
  void Line(std::string_view line);

  std::vector<std::uint8_t> bytes_;  // samples not yet handed out
  std::size_t taken_ = 0;            // bytes of bytes_ handed out
  std::string partial_;              // an error line without its end yet
  bool partialCut_ = false;          // partial_ reached kMaxLine
  std::string expected_;             // the sync marker awaited
  bool syncSeen_ = false;
  int unknown_ = 0;
  std::string lastLine_;
};

}  // namespace platform::mbrola
