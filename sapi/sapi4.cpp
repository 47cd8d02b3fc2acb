/*
 * Speaks text through a SAPI 4 engine. Sapi4Start builds the audio destination, enumerator, engine
 * and sinks and keeps them in one State; Sapi4Speak cuts the text into pieces and hands them to
 * the engine. The engine reports back through the sinks, which update BufferCount and AudioActive,
 * and Sapi4Busy and Sapi4Stop go by those two. Sapi4Release undoes a start and is also the way a
 * failed one cleans up.
 */
#include "sapi/sapi4.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>

#include "console/input.h"
#include "platform/audio.h"
#include "platform/misc.h"
#include "speech/player.h"
#include "speech/stop.h"

namespace sapi {

// Atomic because the engine's calls to the sinks change these two while the program reads and
// resets them.
std::atomic<int> BufferCount{0};
std::atomic<bool> AudioActive{false};

namespace {

constexpr int kBusyTextPauseMs = 20;
constexpr int kStopBeforeResetMs = 50;
constexpr int kStopAfterResetMs = 150;

struct State {
  std::shared_ptr<platform::AudioDestination> destination;
  std::unique_ptr<platform::Enum> enumerator;
  std::unique_ptr<platform::Engine> engine;
  std::shared_ptr<TTSNotifySink> notifySink;
  std::shared_ptr<TTSBufNotifySink> bufSink;
  unsigned key = 0;
  // The speaking buffer: the text and its terminating zero.
  std::array<char, kSapi4BufferSize + 1> buffer{};
  bool exitRoutineAdded = false;
};

// Never destroyed: the engine's thread must not outlive the wave-out
// backends, so the program releases it (Sapi4Release) while they exist.
State& S() {
  static State* state = new State;
  return *state;
}

bool Blank(char c) {
  // Without the cast, characters above 127 would be negative where char is signed, and accented
  // letters would count as blank.
  return static_cast<unsigned char>(c) <= ' ';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Where a piece of at most kSapi4BufferSize characters of rest ends.
std::size_t PieceLength(const std::string& rest) {
  if (rest.size() <= kSapi4BufferSize) return rest.size();
  std::size_t space = 0;
  // Searches backwards from the limit. If the limit were 10, "One. Two three" would first note the
  // space after Two (9), then return 5 for the one after the full stop.
  for (std::size_t i = kSapi4BufferSize; i > 0; --i) {
    const char c = rest[i - 1];
    if (!Blank(c)) continue;
    if (i >= 2 && (rest[i - 2] == '.' || rest[i - 2] == '!' || rest[i - 2] == '?')) return i;
    if (space == 0) space = i;
  }
  // Never 0, so the loop in Sapi4Pieces always makes progress.
  return space != 0 ? space : kSapi4BufferSize;
}

}  // namespace

long TTSNotifySink::AttribChanged(unsigned) {
  return 0;
}
long TTSNotifySink::AudioStart(platform::TimeStamp) {
  AudioActive = true;
  return 0;
}
long TTSNotifySink::AudioStop(platform::TimeStamp) {
  AudioActive = false;
  return 0;
}
long TTSNotifySink::Visual(platform::TimeStamp, char, char, unsigned, const void*) {
  return 0;
}

long TTSBufNotifySink::TextDataDone(platform::TimeStamp, unsigned) {
  int n = BufferCount.load();
  // Sapi4Stop may set the count to 0 between the load and the exchange, or before a late
  // notification. A failed exchange reloads n, so the count never drops below 0, as a plain
  // decrement could make it.
  while (n > 0 && !BufferCount.compare_exchange_weak(n, n - 1)) {
  }
  return 0;
}
long TTSBufNotifySink::TextDataStarted(platform::TimeStamp) {
  ++BufferCount;
  return 0;
}
long TTSBufNotifySink::BookMark(platform::TimeStamp, unsigned) {
  return 0;
}
long TTSBufNotifySink::WordPosition(platform::TimeStamp, unsigned) {
  return 0;
}

std::vector<std::string> Sapi4Pieces(const std::string& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && Blank(text[first])) ++first;
  while (last > first && Blank(text[last - 1])) --last;
  std::string rest = text.substr(first, last - first);
  // Tested after the trimming, so " 7 " also becomes "7.".
  if (rest.size() == 1 && IsDigit(rest[0])) rest += '.';
  std::vector<std::string> pieces;
  while (!rest.empty()) {
    const std::size_t n = PieceLength(rest);
    pieces.push_back(rest.substr(0, n));
    rest.erase(0, n);
  }
  return pieces;
}

void Sapi4Release() {
  State& s = S();
  // The engine goes first, as its thread may still use the destination and call the sinks. The
  // counters are cleared last, when that thread can no longer change them.
  s.engine.reset();  // its thread ends here
  s.enumerator.reset();
  s.destination.reset();
  s.notifySink.reset();
  s.bufSink.reset();
  BufferCount = 0;
  AudioActive = false;
}

bool Sapi4Start(int voice, int rate, int pitch) {
  State& s = S();
  // An earlier voice ends here, even if the new one then fails to start.
  Sapi4Release();
  // The exit routine is added once, however often a voice is started.
  if (!s.exitRoutineAdded) {
    s.exitRoutineAdded = true;
    platform::AddExitRoutine(&Sapi4Release);
  }
  // Voice 0 means the first mode, the same as 1.
  if (voice == 0) voice = 1;

  // Engines may change the current folder; it is put back whatever happens.
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  // The destructor runs on each return below. If the current folder could not be read, folder is
  // empty and nothing is put back.
  struct Restore {
    const std::filesystem::path& folder;
    ~Restore() {
      std::error_code ignored;
      if (!folder.empty()) std::filesystem::current_path(folder, ignored);
    }
  } restore{folder};

  s.destination = platform::CreateAudioDestination();
  if (!s.destination) return false;
  if (speech::WaveDevice != platform::WAVE_MAPPER) s.destination->DeviceNumSet(speech::WaveDevice);

  std::string error;
  s.enumerator = platform::Sapi4().CreateEnum(error);
  if (!s.enumerator) return false;
  s.enumerator->Reset();

  auto fail = [&] {
    Sapi4Release();
    return false;
  };
  platform::ModeInfo mode;
  // Voice 3 calls Next three times and keeps the third mode; a number beyond the installed modes
  // fails.
  for (int i = 0; i < voice; ++i) {
    if (!s.enumerator->Next(mode)) return fail();
  }
  s.engine = s.enumerator->Select(mode.identifier, s.destination);
  if (!s.engine) return fail();

  s.bufSink = std::make_shared<TTSBufNotifySink>();
  s.notifySink = std::make_shared<TTSNotifySink>();
  // This sink serves the engine as a whole, while bufSink goes along with each text in Sapi4Speak.
  if (!s.engine->Register(s.notifySink, s.key)) return fail();

  // An engine without attributes still starts, at its own speed and pitch; a rate or pitch of 0
  // also leaves the engine's setting alone.
  if (platform::Attributes* attributes = s.engine->QueryAttributes()) {
    if (rate != 0) attributes->SpeedSet(static_cast<unsigned>(rate));
    if (pitch != 0) attributes->PitchSet(static_cast<std::uint16_t>(pitch));
  }
  return true;
}

void Sapi4Speak(const std::string& text) {
  State& s = S();
  const std::vector<std::string> pieces = Sapi4Pieces(text);
  if (pieces.empty()) return;
  if (!s.engine || (speech::StopOnKey ? speech::StopWanted() : speech::UtteranceStopped())) return;
  // One short pause, not a wait for the earlier text to finish.
  if (BufferCount > 0) console::Pause(kBusyTextPauseMs);
  for (const std::string& piece : pieces) {
    std::memcpy(s.buffer.data(), piece.data(), piece.size());
    s.buffer[piece.size()] = '\0';
    // The length includes the terminating zero, so a full piece of 64000 characters takes all
    // 64001 bytes of the buffer.
    if (!s.engine->TextData(0, 0, s.buffer.data(), piece.size() + 1, s.bufSink)) {
      // A refused piece also stops those already handed over, and the rest of the text is dropped.
      Sapi4Stop();
      return;
    }
  }
}

// Mode 1 asks about texts alone; other modes also count audio that plays on after the last text is
// done.
bool Sapi4Busy(int mode) {
  if (mode == 1) return BufferCount > 0;
  return BufferCount > 0 || AudioActive;
}

void Sapi4Stop() {
  State& s = S();
  // The pauses and the reset happen only while audio plays; the counters are cleared in any case,
  // so Sapi4Busy is false right after.
  if (AudioActive && s.engine) {
    console::Pause(kStopBeforeResetMs);
    if (s.engine->AudioReset()) console::Pause(kStopAfterResetMs);
  }
  AudioActive = false;
  BufferCount = 0;
}

bool Sapi4Modes(std::vector<platform::ModeInfo>& modes, std::string& error) {
  // Uses an enumerator of its own, so the speaking voice keeps its place. On failure modes is left
  // as it was.
  std::unique_ptr<platform::Enum> enumerator = platform::Sapi4().CreateEnum(error);
  if (!enumerator) return false;
  modes.clear();
  enumerator->Reset();
  platform::ModeInfo mode;
  while (enumerator->Next(mode)) modes.push_back(mode);
  return true;
}

namespace testing {
platform::Engine* Sapi4Engine() {
  // State keeps ownership, so the pointer is good only until the next Sapi4Release or Sapi4Start.
  return S().engine.get();
}
}  // namespace testing

}  // namespace sapi
