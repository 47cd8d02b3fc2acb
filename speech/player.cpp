/*
 * Turns WAV files, WAV images and raw samples into pieces of at most 8192 bytes, copies them into
 * a ring of slots and queues them on the wave-out device. BuffersInFlight ties the two ends
 * together: queueing raises it, and BufferDone lowers it when the device's notice arrives as a
 * window message. The waits here therefore pump messages, or no slot would ever come free. A stop
 * resets the device, and its buffers come back through the same notices. PlayerStartup clears this
 * state and picks the output device, so it belongs before the first sound.
 */
#include "speech/player.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "console/input.h"
#include "console/screen.h"
#include "console/window.h"
#include "platform/audio.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/misc.h"
#include "platform/riff.h"
#include "platform/text.h"
#include "speech/recorded.h"
#include "speech/settings.h"
#include "speech/stop.h"
#include "speech/testing.h"

namespace speech {

bool StopOnKey = true;
bool Rapidinho = false;
bool CortaFala = false;
bool FalaMedia = false;
int WaveDevice = platform::WAVE_MAPPER;
int BuffersInFlight = 0;
bool EventWaits = false;

namespace {

constexpr int kSlotWaitTries = 40;  // of 50 ms: two seconds
constexpr int kSlotWaitMs = 50;
constexpr int kFullRingPauseMs = 10;
constexpr int kEventWaitBoundMs = 1000;

// The header points into samples, and the device uses both until its done notice. A locked slot
// must therefore be neither moved nor refilled.
struct Slot {
  std::array<std::uint8_t, kWaveBlock> samples{};
  platform::WaveHeader header{};
  bool locked = false;
};

struct Format {
  int rate = 0, bits = 0, channels = 0;
  bool operator==(const Format&) const = default;
};

std::array<Slot, kWaveSlots> ring;
int lastSlot = 0;  // 1..16, 0 before the first
// Shared by the format record, skipped chunks and sample data, so each read overwrites what the
// one before left here.
std::array<std::uint8_t, kWaveBlock> readBuffer{};
std::array<std::uint8_t, kWaveBlock> shortenBuffer{};
// The piece ShortenSpeech made last ends in a fade; so does the piece
// queued last of the sound now playing (the next one then fades in).
bool lastShortenFaded = false;
bool fadedOut = false;
Format openFormat;
bool deviceOpen = false;
platform::HWAVEOUT device = 0;
bool exitRoutineAdded = false;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
  return platform::riff::Le16(b.subspan(at, 2).data());
}
std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
  return platform::riff::Le32(b.subspan(at, 4).data());
}
// Chunk names compare without regard to case.
bool IdIs(std::span<const std::uint8_t> b, std::size_t at, const char* id) {
  auto upper = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
  };
  for (int i = 0; i < 4; ++i) {
    if (upper(b[at + i]) != upper(static_cast<unsigned char>(id[i]))) return false;
  }
  return true;
}

std::string Trim(const std::string& s) {
  return std::string(platform::Trim(s, " "));
}

// A key (while StopOnKey holds) or the utterance's token.
bool StopRequestedHere() {
  return StopOnKey ? StopWanted() : UtteranceStopped();
}

// Ends on a stop as well, because WaveBusy resets the device when one is requested.
void WaitUntilIdle() {
  while (WaveBusy()) platform::WaitMessage();
}

// Keeps the open device while the format stays the same. A change first lets the queued buffers
// sound, since they were made for the old format and the device must have them back before it
// closes.
unsigned OpenFor(int rate, int bits, int channels) {
  Format wanted{rate, bits, channels};
  if (!(wanted == openFormat)) {
    WaitUntilIdle();
    if (deviceOpen) {
      platform::waveOutClose(device);
      deviceOpen = false;
    }
  }
  // Kept even if opening fails: deviceOpen is then still false, so the next call with the same
  // format tries again.
  openFormat = wanted;
  if (deviceOpen) return platform::MMSYSERR_NOERROR;
  platform::WaveFormat format;
  format.formatTag = 1;
  format.channels = static_cast<std::uint16_t>(channels);
  format.samplesPerSec = static_cast<std::uint32_t>(rate);
  // Bytes of one sample for all channels: 16-bit stereo gives 4, and at 44100 Hz the average is
  // 176400 bytes a second.
  format.blockAlign = static_cast<std::uint16_t>((bits / 8) * channels);
  format.avgBytesPerSec = static_cast<std::uint32_t>(format.blockAlign) * format.samplesPerSec;
  format.bitsPerSample = static_cast<std::uint16_t>(bits);
  console::SetWaveDoneHandler(&BufferDone);
  // The window is the target of the buffer-done notices.
  console::EnsureConsoleWindow();
  unsigned result = platform::waveOutOpen(device, WaveDevice, format, console::ConsoleWindow());
  deviceOpen = result == platform::MMSYSERR_NOERROR;
  return result;
}

// Waits for a buffer to come back (or the stop): a short pause, or with
// EventWaits until a notice, bounded in case one was taken before the wait.
void WaitForSlot() {
  if (EventWaits) {
    platform::WaitMessageFor(kEventWaitBoundMs);
    console::PumpAllMessages();
  } else {
    console::Pause(kFullRingPauseMs);
  }
}

// Hands one piece of at most 8192 bytes to the device in the next slot.
bool QueuePiece(std::span<const std::uint8_t> piece) {
  if (piece.empty()) return true;
  for (int tries = 0; BuffersInFlight >= kWaveSlots; ++tries) {
    if (tries == kSlotWaitTries) return false;
    console::PumpAllMessages();
    console::Pause(kSlotWaitMs);
  }
  // Counted before the device has the buffer; both refusals below take the count back and unlock
  // the slot.
  ++BuffersInFlight;
  // The next slot; one still in flight (after a refused buffer) is passed over.
  for (int i = 0; i < kWaveSlots; ++i) {
    // Runs 1 to 16 and round again: 0 gives 1, 15 gives 16, and 16 gives 1.
    lastSlot = lastSlot % kWaveSlots + 1;
    if (!ring[lastSlot - 1].locked) break;
  }
  Slot& slot = ring[lastSlot - 1];
  slot.locked = true;

  std::size_t n = std::min(piece.size(), kWaveBlock);
  // A short piece is padded to 256 bytes: 100 bytes of sound get 156 of silence. Silence is 128 in
  // unsigned 8-bit samples and 0 in signed 16-bit ones.
  std::size_t length = std::max(n, kMinWaveBuffer);
  std::copy_n(piece.begin(), n, slot.samples.begin());
  std::uint8_t silence = openFormat.bits == 8 ? 128 : 0;
  std::fill(slot.samples.begin() + n, slot.samples.begin() + length, silence);
  // An 8-bit mono piece shorter than a block ends on the rest value, so the sound does not break
  // off away from it. A full block keeps its last sample.
  if (openFormat.bits == 8 && openFormat.channels == 1 && n != kWaveBlock)
    slot.samples[n - 1] = 128;

  // Clears what the device left in the header on the slot's last use before it is prepared again.
  slot.header = {};
  slot.header.data = slot.samples.data();
  slot.header.bufferLength = static_cast<std::uint32_t>(length);
  slot.header.user = static_cast<std::uintptr_t>(lastSlot);
  if (platform::waveOutPrepareHeader(device, &slot.header) != platform::MMSYSERR_NOERROR) {
    slot.locked = false;
    --BuffersInFlight;
    return false;
  }
  // A buffer the device refused never comes back: count it out now.
  if (platform::waveOutWrite(device, &slot.header) != platform::MMSYSERR_NOERROR) {
    platform::waveOutUnprepareHeader(device, &slot.header);
    slot.locked = false;
    --BuffersInFlight;
    return false;
  }
  return true;
}

// The folder of path, the subfolder and its file name.
std::string CopyPath(const std::string& path, const char* subfolder) {
  std::size_t slash = path.find_last_of("\\/");
  std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (nameStart >= path.size()) return {};
  return path.substr(0, nameStart) + subfolder + "\\" + path.substr(nameStart);
}

// Plays path's copy in subfolder in its place, with the switch that chose it
// off meanwhile; false when there is no such copy.
bool PlayCopyInstead(const std::string& path, const char* subfolder, bool& chosen, int& result) {
  const std::string copy = CopyPath(path, subfolder);
  if (copy.empty() || !platform::FileExists(copy)) return false;
  // chosen refers to the global switch itself. Left on, it would make the nested PlayWaveFile look
  // for a copy of the copy, and CortaFala would also shorten speech that is already fast.
  chosen = false;
  result = PlayWaveFile(copy);
  chosen = true;
  return true;
}

bool ReadExact(std::FILE* f, std::span<std::uint8_t> into) {
  return std::fread(into.data(), 1, into.size(), f) == into.size();
}

// Reads a chunk's contents through the read buffer and drops them.
bool SkipChunk(std::FILE* f, std::uint32_t size) {
  while (size > 0) {
    std::size_t part = std::min<std::size_t>(size, kWaveBlock);
    if (!ReadExact(f, std::span(readBuffer).first(part))) return false;
    size -= static_cast<std::uint32_t>(part);
  }
  return true;
}

// Expects the format chunk directly after the 12-byte RIFF header, then passes over other chunks
// until "data". A file that ends before its data chunk gives -1.
int PlayOpenFile(std::FILE* f) {
  std::array<std::uint8_t, 12> riff{};
  if (!ReadExact(f, riff) || !IdIs(riff, 0, "RIFF")) return -1;

  std::array<std::uint8_t, 8> chunk{};
  if (!ReadExact(f, chunk) || !IdIs(chunk, 0, "fmt ")) return -1;
  std::uint32_t formatSize = Le32(chunk, 4);
  // Rate, channels and bits lie within the first 16 bytes of the record.
  if (formatSize < 16) return -1;
  std::size_t held = std::min<std::size_t>(formatSize, kWaveBlock);
  if (!ReadExact(f, std::span(readBuffer).first(held))) return -1;
  if (!SkipChunk(f, formatSize - static_cast<std::uint32_t>(held))) return -1;
  int rate = static_cast<int>(Le32(readBuffer, 4));
  int channels = Le16(readBuffer, 2);
  int bits = Le16(readBuffer, 14);

  for (;;) {
    if (!ReadExact(f, chunk)) return -1;
    if (IdIs(chunk, 0, "data")) break;
    if (!SkipChunk(f, Le32(chunk, 4))) return -1;
  }

  std::uint32_t remaining = Le32(chunk, 4);
  int result = 0;
  while (remaining > 0) {
    // Avoids a last piece so small that it would need padding. With 8200 bytes left, a full block
    // would leave 8; taking 7936 leaves 264, which is above the 256-byte minimum.
    std::size_t piece = (remaining > kWaveBlock && remaining < kWaveBlock + kMinWaveBuffer)
                            ? kWaveBlock - kMinWaveBuffer
                            : std::min<std::size_t>(remaining, kWaveBlock);
    // A short read is still played. If the file has ended before the promised length, the next
    // read gets nothing and the result is -1.
    std::size_t got = std::fread(readBuffer.data(), 1, piece, f);
    if (got == 0) {
      result = -1;
      break;
    }
    result = PlayPcm(readBuffer.data(), got, rate, channels, bits);
    if (result != 0) break;
    remaining -= static_cast<std::uint32_t>(got);
    if (StopRequestedHere()) break;
  }
  return result;
}

const char* UnprepareMessage(unsigned code) {
  switch (code) {
    case platform::MMSYSERR_INVALHANDLE:
      return "Specified device handle is invalid.";
    case platform::MMSYSERR_NODRIVER:
      return "No device driver is present.";
    case platform::MMSYSERR_NOMEM:
      return "Unable to allocate or lock memory.";
    case platform::WAVERR_STILLPLAYING:
      return "The data block pointed to by the pwh parameter is still in queue";
    default:
      return nullptr;
  }
}

}  // namespace

void PlayerStartup() {
  StopOnKey = true;
  Rapidinho = false;
  CortaFala = false;
  FalaMedia = false;
  BuffersInFlight = 0;
  // Closes before openFormat and the slots are reset, so that a second start-up does not lose a
  // device still open.
  if (deviceOpen) platform::waveOutClose(device);
  deviceOpen = false;
  openFormat = {};
  lastSlot = 0;
  for (Slot& slot : ring) slot.locked = false;
  WaveDevice = platform::WAVE_MAPPER;
  // Start-up may run again, but the exit routine is registered once.
  if (!exitRoutineAdded) {
    exitRoutineAdded = true;
    platform::AddExitRoutine(&PlayerShutdown);
  }

  // Both names are compared in Latin-1 upper case, the device's without surrounding spaces, and
  // the first match wins. With no setting or no match, WAVE_MAPPER stays.
  std::string wanted = platform::UpperCaseLatin1(ReadSettingDirect("TRADUTOR", "SAIDADEAUDIO", ""));
  if (wanted.empty()) return;
  unsigned count = platform::waveOutGetNumDevs();
  for (unsigned id = 0; id < count; ++id) {
    std::string name;
    if (platform::waveOutGetDevCaps(id, name) != platform::MMSYSERR_NOERROR) continue;
    if (platform::UpperCaseLatin1(Trim(name)) == wanted) {
      WaveDevice = static_cast<int>(id);
      return;
    }
  }
}

// deviceOpen goes false here, so a second call, say from the exit routine, does not close the
// device again.
void PlayerShutdown() {
  if (deviceOpen) platform::waveOutClose(device);
  deviceOpen = false;
}

int PlayWaveFile(const std::string& path) {
  if (StopRequestedHere()) {
    WaveStop();
    return 0;
  }
  // The prepared fast copy, or the one spoken a little faster for the
  // middle speeds.
  int copied = 0;
  // CortaFala goes before FalaMedia, which is looked at only while CortaFala is off. Without a
  // "rapido" copy the recording itself plays, and PlayPcm shortens it if it is mono.
  if (CortaFala ? PlayCopyInstead(path, "rapido", CortaFala, copied)
                : FalaMedia && PlayCopyInstead(path, "medio", FalaMedia, copied)) {
    return copied;
  }
  File file(platform::OpenFile(path, "rb"));
  if (!file) return -1;
  // A new file must not fade in because the sound before it ended in a fade.
  fadedOut = false;
  int result = PlayOpenFile(file.get());
  file.reset();
  WaitUntilIdle();
  return result;
}

// Returns without a sound when the image is malformed. The 20 bytes required first cover the RIFF
// header, the "fmt " name and its size field, all read before any further check.
void PlayWaveImage(const std::uint8_t* image, std::size_t length) {
  if (image == nullptr || length < 20) return;
  std::span<const std::uint8_t> bytes(image, length);
  if (!IdIs(bytes, 0, "RIFF") || !IdIs(bytes, 12, "fmt ")) return;
  // 64 bits wide, so that adding to a size near the 32-bit limit cannot wrap round and pass the
  // check against length.
  std::uint64_t formatSize = Le32(bytes, 16);
  if (formatSize < 16 || 20 + formatSize > length) return;
  auto record = bytes.subspan(20, 16);
  int rate = static_cast<int>(Le32(record, 4));
  int channels = Le16(record, 2);
  int bits = Le16(record, 14);
  std::uint64_t at = 20 + formatSize;
  while (at + 8 <= length) {
    std::uint64_t size = Le32(bytes, at + 4);
    if (IdIs(bytes, at, "data")) {
      // A data chunk that claims more than the image holds is cut to the bytes present.
      std::uint64_t held = std::min<std::uint64_t>(size, length - at - 8);
      PlayPcm(image + at + 8, held, rate, channels, bits);
      return;
    }
    at += 8 + size;
  }
}

// Returns when the last piece is queued, not when it has sounded; callers that need the end wait
// for it themselves. A stop while pieces remain resets the device and returns 0, just like normal
// completion.
int PlayPcm(const std::uint8_t* samples, std::size_t length, int rate, int channels, int bits) {
  // The samples stay as they are and only the device's rate rises, so 11025 Hz plays at 16537 Hz,
  // both faster and higher. The product is formed in 64 bits to avoid overflow.
  if (Rapidinho) rate = static_cast<int>(static_cast<long long>(rate) * 3 / 2);
  bool shorten = CortaFala && channels == 1;
  // ShortenSpeech turns 16-bit samples into 8-bit ones, so the device has to be opened for its
  // output rather than for the input.
  int deviceBits = (shorten && bits == 16) ? 8 : bits;
  unsigned opened = OpenFor(rate, deviceBits, channels);
  if (opened != platform::MMSYSERR_NOERROR) return static_cast<int>(opened);
  // With no samples the call merely opens the device in this format.
  if (samples == nullptr) return 0;
  std::span<const std::uint8_t> rest(samples, length);
  while (!rest.empty()) {
    while (BuffersInFlight >= kWaveSlots) {
      if (StopRequestedHere()) {
        WaveStop();
        return 0;
      }
      WaitForSlot();
    }
    if (StopRequestedHere()) {
      WaveStop();
      return 0;
    }
    auto piece = rest.first(std::min(rest.size(), kWaveBlock));
    if (shorten) {
      // Shortening works in place, and the samples belong to the caller, so it gets a copy.
      std::copy(piece.begin(), piece.end(), shortenBuffer.begin());
      std::size_t kept = ShortenSpeech(shortenBuffer, piece.size(), bits, rate);
      // After a piece that faded out, the next starts where that one's
      // dropped tail went on: it fades in over 4 ms.
      if (fadedOut) {
        // At 11025 Hz the fade covers 44 samples. Halfway, at sample 22, the factor is 0.5 cubed,
        // so a deviation of 80 from the rest value becomes 10.
        const std::size_t fade = std::min(kept, static_cast<std::size_t>(rate) * 4 / 1000);
        for (std::size_t i = 0; i < fade; ++i) {
          const double f = static_cast<double>(i) / static_cast<double>(fade);
          const int v = shortenBuffer[i] - 128;
          shortenBuffer[i] = static_cast<std::uint8_t>(128 + std::lround(v * f * f * f));
        }
      }
      // Updated only after the fade-in above, which needs to know how the previous piece ended.
      fadedOut = lastShortenFaded;
      QueuePiece(std::span(shortenBuffer).first(kept));
    } else {
      QueuePiece(piece);
    }
    // Moves on by the bytes taken from the input, not by the smaller number kept after shortening.
    rest = rest.subspan(piece.size());
  }
  return 0;
}

int PlaySilence(int milliseconds) {
  if (milliseconds <= 0) return 0;
  if (!deviceOpen) {
    const unsigned opened = OpenFor(11025, 8, 1);
    if (opened != platform::MMSYSERR_NOERROR) return static_cast<int>(opened);
  }
  const std::size_t frame = static_cast<std::size_t>(openFormat.bits / 8 * openFormat.channels);
  // Divides before multiplying by the frame size, so the length is whole frames: 500 ms at 11025
  // Hz in 8-bit mono is 5512 bytes.
  std::size_t left = static_cast<std::size_t>(openFormat.rate) * milliseconds / 1000 * frame;
  std::array<std::uint8_t, kWaveBlock> silence;
  silence.fill(openFormat.bits == 8 ? 128 : 0);
  while (left > 0) {
    while (BuffersInFlight >= kWaveSlots) {
      // Leaves only the inner wait; the check after it resets the device and returns.
      if (StopRequestedHere()) break;
      WaitForSlot();
    }
    if (StopRequestedHere()) {
      WaveStop();
      return 0;
    }
    const std::size_t piece = std::min(left, kWaveBlock - kWaveBlock % frame);
    QueuePiece(std::span(silence).first(piece));
    left -= piece;
  }
  WaitUntilIdle();
  return 0;
}

// Starts at a peak and then repeatedly drops the sound up to a next peak and keeps the stretch
// from there to the one after. Cutting from peak to peak lets the waves meet at similar heights.
// Pieces under 1000 samples are not shortened, though 16-bit ones are still converted.
std::size_t ShortenSpeech(std::span<std::uint8_t> buffer, std::size_t n, int bits, int rate) {
  lastShortenFaded = false;
  n = std::min(n, buffer.size());
  if (bits == 16) {
    n /= 2;
    // Keeps the high byte and flips its top bit, which turns signed into unsigned: 0x00 becomes
    // 128, 0x7F 255 and 0x80 0. Reading runs ahead of writing, so no sample is overwritten before
    // its use.
    for (std::size_t i = 0; i < n; ++i) buffer[i] = buffer[2 * i + 1] ^ 128;
  }
  if (n < 1000) return n;
  // The other set is four times as large, so it spans at 44100 Hz the same time as this one at
  // 11025 Hz.
  const bool standard = rate == 11025;
  const std::size_t start = standard ? 200 : 800;
  const std::size_t skip = standard ? 80 : 320;
  const std::size_t window = standard ? 50 : 200;

  std::size_t last = 0;  // the previous search's answer
  // Gives the first of equally high bytes. If the range holds only zeros, the previous answer
  // comes back, which the loop below recognises by a position that has not advanced.
  auto peak = [&](std::size_t from, std::size_t to) {
    to = std::min(to, n - 1);
    std::uint8_t best = 0;
    for (std::size_t i = from; i <= to; ++i) {
      if (buffer[i] > best) {
        best = buffer[i];
        last = i;
      }
    }
    return last;
  };
  auto copyStretch = [&](std::size_t from, std::size_t to, std::size_t at) {
    // Both ends count, hence the 1; the limit keeps the write inside the piece. Source and target
    // may overlap, so memmove is needed.
    std::size_t count = std::min(to - from + 1, n - at);
    std::memmove(buffer.data() + at, buffer.data() + from, count);
    return count;
  };

  std::size_t p = peak(start, start + skip + window);
  std::size_t w = p, r = p;
  // r is the reading position and w the writing one. At 11025 Hz, from r = w = 250, peaks at 350
  // and 450 move bytes 350 to 450 down to 250, leaving w = 351 and r = 450. The condition keeps
  // both searches, which reach at most 260 past r, inside the piece.
  while (r + 2 * (skip + window) < n) {
    std::size_t a = peak(r + skip, r + skip + window);
    std::size_t b = peak(a + skip, a + skip + window);
    // No peak found at all (a stretch of zero bytes): keep the stretch.
    if (b <= r) {
      // r has to advance here, or the loop would never end.
      a = r + 1;
      b = r + skip + window;
      last = b;
    }
    w += copyStretch(a, b, w);
    r = b;
  }
  // A piece whose last 10 ms are near silence (below -30 dBFS) ends where
  // the sound does: it keeps that end, and the next piece goes on from it.
  // Any other ends at the first byte near silence and fades out over its
  // last 4 ms (along a cube), not in a jump.
  const std::size_t last10ms = std::min(n, static_cast<std::size_t>(rate) / 100);
  long energy = 0;
  for (std::size_t i = n - last10ms; i < n; ++i) energy += (buffer[i] - 128) * (buffer[i] - 128);
  // A mean square of 16 is an RMS of 4 out of 128. At 11025 Hz the last 110 samples may therefore
  // add up to 1760.
  const bool quietEnd = energy <= 16 * static_cast<long>(last10ms);
  lastShortenFaded = !quietEnd;
  if (quietEnd) {
    while (r < n && w < n) buffer[w++] = buffer[r++];
    return w;
  }
  while (r < n && w < n) {
    std::uint8_t v = buffer[r++];
    buffer[w++] = v;
    if (std::abs(static_cast<int>(v) - 128) <= 20) break;
  }
  // Not longer than what was written from the first peak on. The last sample gets factor 0 and
  // lands on 128.
  const std::size_t fade = std::min(w - p, static_cast<std::size_t>(rate) * 4 / 1000);
  for (std::size_t i = 0; i < fade; ++i) {
    const double f = static_cast<double>(i) / static_cast<double>(fade);
    const int v = buffer[w - 1 - i] - 128;
    buffer[w - 1 - i] = static_cast<std::uint8_t>(128 + std::lround(v * f * f * f));
  }
  return w;
}

// More than a query: it pumps messages, which lets BufferDone run, and it silences the device when
// a stop is requested.
bool WaveBusy() {
  console::PumpAllMessages();
  if ((StopRequestedHere()) || BuffersInFlight == 0) WaveStop();
  return BuffersInFlight > 0;
}

void WaveStop() {
  // The reset hands back the queued buffers as done. Their notices are messages, so the pump below
  // is what frees the slots and lowers the count.
  if (deviceOpen && BuffersInFlight > 0) platform::waveOutReset(device);
  console::PumpAllMessages();
}

void BufferDone(platform::HWND, platform::WPARAM, platform::LPARAM lParam) {
  Slot* slot = nullptr;
  // Compares addresses only, so lParam is not read through unless it is the header of a slot in
  // the ring.
  for (Slot& s : ring) {
    if (reinterpret_cast<platform::LPARAM>(&s.header) == lParam) slot = &s;
  }
  // Not one of ours, or a slot the device already gave back.
  if (slot == nullptr || !slot->locked) return;
  unsigned result = platform::waveOutUnprepareHeader(device, &slot->header);
  if (result != platform::MMSYSERR_NOERROR) {
    // A failure waits for a line of input, and the slot is freed afterwards all the same.
    if (const char* message = UnprepareMessage(result)) console::Write(message);
    console::ReadLn();
  }
  std::uintptr_t index = slot->header.user;
  if (index >= 1 && index <= kWaveSlots) ring[index - 1].locked = false;
  if (BuffersInFlight > 0) --BuffersInFlight;
}

namespace testing {

// Forgets the device without closing it. The ring and the count stay as they are until
// PlayerStartup resets them.
void ResetPlayer() {
  deviceOpen = false;
  device = 0;
}

}  // namespace testing

}  // namespace speech
