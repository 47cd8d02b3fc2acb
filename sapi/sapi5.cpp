/*
 * Drives two independent SAPI voices through one set of helpers that take a Driver; the plain
 * entry points and those in byname differ only in the Driver they pass. A start creates the voice,
 * chooses which one speaks, sets the rate and keeps the speak-complete event that the busy poll
 * waits on. Without a started voice, speaking only beeps and the poll answers that nothing is
 * being spoken.
 */
#include "sapi/sapi5.h"

#include <atomic>
#include <memory>

#include "console/input.h"
#include "platform/audio.h"
#include "speech/dispatcher.h"

namespace sapi {
namespace {

constexpr int kBusyWaitMs = 20;
constexpr int kStopPauseMs = 50;
constexpr unsigned kSpeakFlags = platform::SVSFlagsAsync | platform::SVSFIsNotXML;  // 17

struct Driver {
  bool byName = false;
  std::unique_ptr<platform::Voice> voice;
  std::shared_ptr<platform::SpeakCompleteEvent> speakComplete;
};

// Never destroyed: a voice left at the program's end is not taken down
// after what it uses. The program lets them go with Sapi5Release.
Driver& Plain() {
  static Driver* d = new Driver{false, nullptr, nullptr};
  return *d;
}
Driver& Late() {
  static Driver* d = new Driver{true, nullptr, nullptr};
  return *d;
}

// Only the voice needs letting go: Start has already cleared the event and fetches a new one as
// its last step.
bool Fail(Driver& d) {
  d.voice.reset();
  return false;
}

bool Start(Driver& d, int voice, int rate) {
  // The event goes before the voice it came from, as in Sapi5Release. After a failed start Busy
  // finds no event and answers false.
  d.speakComplete.reset();
  d.voice.reset();
  std::string error;
  d.voice = platform::Sapi5().CreateVoice(error);
  if (!d.voice) return false;
  // A start that fails lets its voice go at once.
  if (!d.voice->PutEventInterests(platform::SVEAllEvents)) return Fail(d);
  std::vector<platform::VoiceToken> tokens;
  if (!d.voice->GetVoices("", "", tokens) || tokens.empty()) return Fail(d);
  const int count = static_cast<int>(tokens.size());
  // Numbers count from 1. With three voices installed, voice 5 at rate 4 becomes voice 1 at rate
  // 0.
  if (voice < 1 || voice > count) {
    voice = 1;
    rate = 0;
  }
  const platform::VoiceToken& token = tokens[static_cast<std::size_t>(voice - 1)];
  const bool assigned =
      d.byName ? d.voice->PutPropertyByName("Voice", token) : d.voice->PutVoice(token);
  if (!assigned) return Fail(d);
  d.voice->PutRate(rate);  // a refused rate leaves the voice's own
  d.speakComplete = d.voice->GetSpeakCompleteEvent();
  return true;
}

std::atomic<int> g_untaken{0};

void Speak(Driver& d, const std::string& text) {
  const std::string spoken = text.empty() ? " " : text;
  if (d.voice && d.voice->Speak(spoken, kSpeakFlags)) return;
  // A driver without a voice beeps too, but is not counted.
  if (d.voice) ++g_untaken;
  platform::MessageBeep();
}

bool Busy(Driver& d) {
  // The wait lasts up to kBusyWaitMs, so a loop that polls this does not spin.
  if (!d.speakComplete || d.speakComplete->Wait(kBusyWaitMs)) return false;
  speech::PostServerWakeUp();
  return true;
}

void Stop(Driver& d) {
  // Sent without the asynchronous flag, unlike the texts in Speak. The pause below follows even
  // when there is no voice.
  if (d.voice) d.voice->Speak(" ", platform::SVSFPurgeBeforeSpeak);
  console::Pause(kStopPauseMs);
}

}  // namespace

bool Sapi5Start(int voice, int rate, int) {
  return Start(Plain(), voice, rate);
}
void Sapi5Speak(const std::string& text) {
  Speak(Plain(), text);
}
bool Sapi5Busy() {
  return Busy(Plain());
}
void Sapi5Stop() {
  Stop(Plain());
}

namespace byname {
bool Sapi5Start(int voice, int rate, int) {
  return Start(Late(), voice, rate);
}
void Sapi5Speak(const std::string& text) {
  Speak(Late(), text);
}
bool Sapi5Busy() {
  return Busy(Late());
}
void Sapi5Stop() {
  Stop(Late());
}
}  // namespace byname

bool Sapi5Voices(std::vector<platform::VoiceToken>& voices, std::string& error) {
  // A temporary voice is asked, so the voices of the two drivers are left alone.
  std::unique_ptr<platform::Voice> voice = platform::Sapi5().CreateVoice(error);
  if (!voice) return false;
  if (!voice->GetVoices("", "", voices)) {
    error = "Speech Dispatcher did not list its voices";
    return false;
  }
  return true;
}

int Sapi5UntakenTexts() {
  return g_untaken.load();
}

void Sapi5Release() {
  for (Driver* d : {&Plain(), &Late()}) {
    d->speakComplete.reset();
    d->voice.reset();
  }
}

}  // namespace sapi
