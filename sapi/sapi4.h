// The SAPI 4 voice as a speech server: an engine mode by number, playing
// through the WAV player's wave-out device, speed and pitch, text handed to
// the engine, its progress followed through two notification sinks.
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "platform/voices.h"

namespace sapi {

constexpr std::size_t kSapi4BufferSize = 64000;  // characters of one TextData

// Texts the engine has started and not finished (never below 0).
extern std::atomic<int> BufferCount;
// The engine's audio is playing.
extern std::atomic<bool> AudioActive;

class TTSNotifySink final : public platform::NotifySink {
 public:
  long AttribChanged(unsigned attribute) override;
  long AudioStart(platform::TimeStamp time) override;
  long AudioStop(platform::TimeStamp time) override;
  long Visual(platform::TimeStamp time, char ipaPhoneme, char enginePhoneme, unsigned hints,
              const void* mouth) override;
};

class TTSBufNotifySink final : public platform::BufNotifySink {
 public:
  long TextDataDone(platform::TimeStamp time, unsigned flags) override;
  long TextDataStarted(platform::TimeStamp time) override;
  long BookMark(platform::TimeStamp time, unsigned mark) override;
  long WordPosition(platform::TimeStamp time, unsigned byteOffset) override;
};

bool Sapi4Start(int voice, int rate, int pitch);
void Sapi4Speak(const std::string& text);
bool Sapi4Busy(int mode);
void Sapi4Stop();
// Releases the audio destination, the enumerator, the engine and the sinks
// (at the end of the program).
void Sapi4Release();

// What Sapi4Speak hands to the engine for a text: spaces and control
// characters trimmed from both ends, a lone digit followed by a full stop,
// and a text longer than the buffer split into pieces that fit it, each
// ending after the last sentence end followed by a space within the
// buffer, else after its last space, else at the buffer's end.
std::vector<std::string> Sapi4Pieces(const std::string& text);

// The installed engine modes as Sapi4Start numbers them (the first is 1).
bool Sapi4Modes(std::vector<platform::ModeInfo>& modes, std::string& error);

namespace testing {
platform::Engine* Sapi4Engine();  // the selected engine, or nullptr
}  // namespace testing

}  // namespace sapi
