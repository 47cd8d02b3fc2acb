/*
 * Plays recorded prompts, letters, a beep and a tick through the wave player, and makes waiting
 * and stopping cover the speech server too. Before a recorded sound, WaitPendingSpeech lets speech
 * marked as pending finish. Waits go through SpeechBusy, which also carries out a requested stop.
 * A stop leaves StopRequested set and posts a message to the console window, so code that must
 * recognise a new stop has to clear the flag first.
 */
#include "speech/recorded.h"

#include <array>
#include <vector>

#include "console/input.h"
#include "console/window.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/misc.h"
#include "platform/riff.h"
#include "platform/types.h"
#include "speech/dispatcher.h"
#include "speech/player.h"
#include "speech/stop.h"
#include "speech/testing.h"

namespace speech {

std::string PromptFolder;
std::string LetterFolder = "c:\\zemlar\\som\\letras\\";
std::string SynthLetterFolder;
bool ServerActive = false;
int ConfiguredServerKind = 5;
// While set, the next recorded sound first waits until speech is idle; that wait clears it.
bool PendingServerSpeech = true;
bool StopRequested = false;
bool PausesAsSilence = false;
// In percent, used only when pauses are played as silence: 200 ms at 150 lasts 300 ms.
int PauseScale = 100;

namespace {

constexpr std::size_t kTickSamples = 256;
constexpr std::size_t kTickNoise = 64;
constexpr std::size_t kBeepSamples = 512;
constexpr int kPauseSliceMs = 50;
constexpr int kTabCode = 9;

std::array<std::uint8_t, kWaveHeaderSize + kTickSamples> tick{};

void WaitWhileBusy() {
  while (SpeechBusy()) platform::WaitMessage();
}

void StopServerIfSpeaking() {
  // Kind 3, the rule TTS, is stopped even when it reports that it is idle.
  if (ServerActive && (ServerBusy(0) || ConfiguredServerKind == 3)) ServerStop();
}

void PostStopped() {
  platform::PostMessage(console::ConsoleWindow(), platform::WM_SPEECH_STOPPED, 0, 0);
}

void MakeTick() {
  for (std::size_t i = 0; i < kTickSamples; ++i) {
    tick[kWaveHeaderSize + i] =
        i < kTickNoise ? static_cast<std::uint8_t>(128 + platform::Random(60)) : 128;
  }
}

}  // namespace

void SpeechLoad() {
  ServerActive = false;
  ConfiguredServerKind = 5;
  PendingServerSpeech = true;
  StopRequested = false;
  MakeTick();
  PlayerStartup();
}

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127 || c == '/' || c == '\\') return false;
  }
  return true;
}

void PlayPrompt(const std::string& name) {
  WaitPendingSpeech();
  if (!IsPlainFileName(name)) return;
  // A leading underscore selects the letter recordings. Reading name[0] relies on the check above
  // having refused an empty name.
  const std::string& folder = name[0] == '_' ? LetterFolder : PromptFolder;
  PlayWaveFile(folder + name + ".wav");
}

void SpeakChar(char c) {
  WaitPendingSpeech();
  // Without the unsigned step, a character such as 0xE9 could become -23 instead of 233 and name
  // the wrong file.
  int code = static_cast<unsigned char>(c);
  // Control codes are silent except 0 and 12, which go on to the file lookup.
  if ((code >= 1 && code <= 11) || (code >= 13 && code <= 31)) return;
  std::string file = SynthLetterFolder + "_" + std::to_string(code) + ".wav";
  if (platform::FileExists(file))
    PlayWaveFile(file);
  else
    PlayWaveFile(SynthLetterFolder + "_unknown.wav");
}

void SpellText(const std::string& text) {
  for (char c : text) {
    if (StopWanted()) return;
    // SpeakChar is silent for a tab, so its name is played from the letter folder instead.
    if (c == kTabCode)
      PlayPrompt("_FON" + std::to_string(kTabCode));
    else
      SpeakChar(c);
  }
}

void PauseUnlessKey(int milliseconds) {
  if (PausesAsSilence) {
    PlaySilence(milliseconds * PauseScale / 100);
    return;
  }
  // Only whole slices count: 120 ms pauses for 100, and under 50 ms there is no pause. After a
  // stop the remaining slices pass at once.
  for (int i = 0; i < milliseconds / kPauseSliceMs; ++i) {
    if (!StopWanted()) console::Pause(kPauseSliceMs);
  }
}

// Waiting keys are discarded first, or one of them would cut the beep off. The eight-sample
// pattern at 11025 Hz sounds at about 1378 Hz for 46 ms.
void PlayBeep() {
  WaitPendingSpeech();
  while (console::KeyWaiting()) console::TakeKey();
  static constexpr std::array<std::uint8_t, 8> kPattern{128, 112, 96, 80, 64, 80, 96, 112};
  std::array<std::uint8_t, kWaveHeaderSize + kBeepSamples> beep{};
  for (std::size_t i = 0; i < kBeepSamples; ++i)
    beep[kWaveHeaderSize + i] = kPattern[i % kPattern.size()];
  beep.back() = 128;
  MakeWaveHeader(beep.data(), kBeepSamples, 11025, 1, 8);
  PlayWaveImage(beep.data(), beep.size());
  WaitWhileBusy();
}

void PlayTick() {
  WaitPendingSpeech();
  bool cut = CortaFala;
  // Off while the tick sounds, so its samples reach the device as made, without a fade-in; the old
  // value returns afterwards.
  CortaFala = false;
  MakeWaveHeader(tick.data(), kTickSamples, 11025, 1, 8);
  PlayWaveImage(tick.data(), tick.size());
  WaitWhileBusy();
  CortaFala = cut;
}

char ReadKeyAndEcho() {
  char key = static_cast<char>(console::TakeKey());
  // Silences current speech first, so the echo of the key is heard at once.
  StopSpeechTwice();
  SpeakChar(key);
  return key;
}

// A requested stop is carried out here, so polling this can end speech and post the stop message.
bool SpeechBusy() {
  if (StopWanted()) {
    StopSpeech();
    return false;
  }
  if (ServerActive) return WaveBusy() || ServerBusy(0);
  return WaveBusy();
}

void WaitPendingSpeech() {
  if (!PendingServerSpeech) return;
  WaitWhileBusy();
  PendingServerSpeech = false;
}

void PlayWaveImageAndWait(const std::uint8_t* image, std::size_t length) {
  WaitPendingSpeech();
  PlayWaveImage(image, length);
  WaitWhileBusy();
}

namespace {

// Wraps each block in a WAV header and plays it to its end before returning. False tells the
// producer that this block was stopped.
class PlayerSink final : public platform::SampleSink {
 public:
  bool Take(const platform::SampleFormat& format, std::span<const std::uint8_t> samples) override {
    image_.resize(kWaveHeaderSize + samples.size());
    MakeWaveHeader(image_.data(), static_cast<std::uint32_t>(samples.size()), format.rate,
                   format.channels, format.bits);
    std::copy(samples.begin(), samples.end(), image_.begin() + kWaveHeaderSize);
    // Whether this block was stopped, leaving an earlier stop in place.
    const bool stoppedBefore = StopRequested;
    StopRequested = false;
    PlayWaveImageAndWait(image_.data(), image_.size());
    const bool stopped = StopRequested;
    // An earlier stop survives a block that played through: the flag is set again, yet the result
    // is true.
    StopRequested = stoppedBefore || stopped;
    return !stopped;
  }

 private:
  std::vector<std::uint8_t> image_;
};

}  // namespace

platform::SampleSink& PlayingSink() {
  static PlayerSink sink;
  return sink;
}

void StopSpeech() {
  WaveStop();
  StopRequested = true;
  StopServerIfSpeaking();
  PostStopped();
}

// The second round reaches a server still speaking after the first, and the console window gets
// the message twice.
void StopSpeechTwice() {
  StopSpeech();
  StopRequested = true;
  StopServerIfSpeaking();
  PostStopped();
}

void MakeWaveHeader(std::uint8_t* image, std::uint32_t dataLength, std::uint32_t rate, int channels,
                    int bits) {
  platform::riff::PutWaveHeader(image, dataLength, rate, static_cast<unsigned>(channels),
                                static_cast<unsigned>(bits));
}

namespace testing {

const std::uint8_t* TickSamples() {
  return tick.data() + kWaveHeaderSize;
}

void ResetRecorded() {
  PromptFolder.clear();
  LetterFolder = "c:\\zemlar\\som\\letras\\";
  SynthLetterFolder.clear();
}

}  // namespace testing

}  // namespace speech
