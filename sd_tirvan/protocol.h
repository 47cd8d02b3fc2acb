// The output-module protocol of Speech Dispatcher: commands on standard
// input, replies and events on standard output, one LF-ended line each.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "speech/stop.h"

namespace sdtirvan {

// What SET has chosen for the next messages.
struct Settings {
  int rate = 0;       // -100..100
  int pitch = 0;      // -100..100
  std::string voice;  // synthesis voice name; empty: the first voice
  std::string punctuation = "none";
};

// The text of an SSML message: tags dropped, entities decoded, line breaks
// and runs of blanks made single spaces. UTF-8 in and out.
std::string SsmlToText(std::string_view ssml);

// The audio data of a 705 event: '\n' and 0x7D are sent as 0x7D followed by
// the byte with its bit 5 inverted.
std::string EscapeAudio(std::span<const std::uint8_t> bytes);

// A whole 705 AUDIO event for 16-bit mono little-endian samples.
std::string AudioEvent(std::span<const std::int16_t> samples, int sampleRate);

// A voice the module offers.
struct VoiceInfo {
  std::string name;
  std::string language;
};

// Speaks one message. Runs on the module's speaking thread; Audio hands
// finished samples on. The message's stop token is set when STOP (or PAUSE)
// arrives for it, at any moment, even before Speak is called; the voice then
// returns soon, and Audio sends nothing more. Answers false when the message
// could not be spoken at all.
class Voice {
 public:
  virtual ~Voice() = default;
  using Audio = std::function<bool(std::span<const std::int16_t> samples, int sampleRate)>;
  virtual bool Speak(const std::string& utf8Text, const Settings& settings, speech::StopToken& stop,
                     const Audio& audio) = 0;
};

// Runs the protocol until QUIT or the end of input. voiceFor picks the voice
// of a message from its settings (never null while voices is not empty).
class Module {
 public:
  Module(std::vector<VoiceInfo> voices, std::function<Voice*(const Settings&)> voiceFor,
         std::ostream& out);
  ~Module();
  // Reads commands; returns the exit status.
  int Run(std::istream& in);

  // Appends every command line read and every event sent, each after the
  // milliseconds of the steady clock, to this file (empty: no trace).
  void SetTrace(const std::string& path);
  // Why the voices cannot speak; INIT then reports the failure.
  void SetInitProblem(std::string problem) { initProblem_ = std::move(problem); }
  // How far ahead of real time audio may be sent (0: as fast as it is made).
  void SetPacing(int aheadMs) { pacingMs_ = aheadMs; }

 private:
  // One message from SPEAK to its end event.
  struct Job {
    Voice* voice = nullptr;
    Settings settings;
    std::string text;
    speech::StopToken stop;
    std::atomic<bool> paused{false};
  };

  void Reply(const std::string& lines);
  void Event(const std::string& lines);
  bool ReadBlock(std::istream& in, std::vector<std::string>& lines);
  void Speak(std::string text);
  // Sets the stop token of every message not yet ended (pause: they end as
  // paused). Never waits for them.
  void StopSpeaking(bool pause = false);
  // Whether a message is being spoken or waits, and has not been stopped.
  bool Busy();
  bool SendAudio(Job& job, std::span<const std::int16_t> samples, int sampleRate);
  void SpeakingThread();

  std::vector<VoiceInfo> voices_;
  std::function<Voice*(const Settings&)> voiceFor_;
  std::ostream& out_;
  std::mutex outLock_;
  Settings settings_;

  // Messages in order; the front one is being spoken once started.
  std::mutex jobLock_;
  std::condition_variable jobReady_, paceWake_;
  std::deque<std::shared_ptr<Job>> jobs_;
  bool quitting_ = false;
  std::thread speaker_;
  int pacingMs_ = 0;
  std::string initProblem_;
  std::FILE* trace_ = nullptr;
  std::mutex traceLock_;
  void Trace(const char* direction, std::string_view line);
  // Real time at which the audio sent so far ends (speaking thread only).
  std::int64_t audioEndUs_ = 0;
};

}  // namespace sdtirvan
