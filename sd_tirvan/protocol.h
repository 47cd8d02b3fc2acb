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

#include "sd_tirvan/ssml.h"
#include "speech/stop.h"

namespace sdtirvan {

// What SET has chosen for the next messages.
struct Settings {
  int rate = 0;                      // -100..100
  int pitch = 0;                     // -100..100
  int volume = 0;                    // -100..100: −100 silent, 0 as the voice is
  std::string voice;                 // synthesis voice name; empty: the first voice
  std::string punctuation = "none";  // none, some, most, all
  std::string capitals = "none";     // cap_let_recogn: none, spell, icon
};

// The longest message body taken; a longer one is refused with
// "301 ERROR CANT SPEAK" (its lines are read and dropped).
constexpr std::size_t kMaxMessageBytes = std::size_t{4} << 20;

// One message as the voice gets it.
struct Message {
  enum class Kind { Text, Char, Key, Icon };
  Kind kind = Kind::Text;
  std::vector<Piece> pieces;  // Char, Key, Icon: one text piece as sent
};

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

// Speaks one message. Runs on the module's speaking thread. Audio hands
// finished samples on; Mark reports an index mark once the audio before it
// has been handed on. The message's stop token is set when STOP (or PAUSE)
// arrives for it, at any moment, even before Speak is called; the voice then
// returns soon, and nothing more is sent. Answers false when the message
// could not be spoken at all.
class Voice {
 public:
  virtual ~Voice() = default;
  using Audio = std::function<bool(std::span<const std::int16_t> samples, int sampleRate)>;
  using Mark = std::function<void(const std::string& name)>;
  struct Output {
    Audio audio;
    Mark mark;
  };
  virtual bool Speak(const Message& message, const Settings& settings, speech::StopToken& stop,
                     const Output& output) = 0;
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

  // Appends every command line read and every event sent (an AUDIO event as
  // its sample count, rate and peak), each after the milliseconds of the
  // steady clock, to this file (empty: no trace).
  void SetTrace(const std::string& path);
  // Why the voices cannot speak; INIT then reports the failure.
  void SetInitProblem(std::string problem) { initProblem_ = std::move(problem); }
  // At most aheadMs of sound is sent ahead of real time (0: as fast as it
  // is made), in events of at most pieceMs (0: as the voice hands it on).
  void SetPacing(int aheadMs, int pieceMs = 0) {
    aheadMs_ = aheadMs;
    pieceMs_ = pieceMs;
  }

 private:
  // One message from SPEAK to its end event.
  struct Job {
    Voice* voice = nullptr;
    Settings settings;
    Message message;
    speech::StopToken stop;
    std::atomic<bool> paused{false};
  };

  void Reply(const std::string& lines);
  void Event(const std::string& lines);
  // Lines up to a line holding a single dot, into body (each ending in LF,
  // at most `limit` bytes; a longer block is read to its end and dropped).
  // False at the end of input; overflow tells whether it was cut.
  bool ReadBlock(std::istream& in, std::string& body, std::size_t limit, bool& overflow);
  bool ReadLine(std::istream& in, std::string& line);
  void Speak(Message message);

  // The command handlers; false ends the module.
  bool OnInit(std::istream& in);
  bool OnAudio(std::istream& in);
  bool OnLogLevel(std::istream& in);
  bool OnSet(std::istream& in);
  bool OnList(std::istream& in);
  bool OnSpeak(std::istream& in);
  bool OnChar(std::istream& in);
  bool OnKey(std::istream& in);
  bool OnSoundIcon(std::istream& in);
  bool OnStop(std::istream& in);
  bool OnPause(std::istream& in);
  bool OnQuit(std::istream& in);
  bool OnMessage(std::istream& in, Message::Kind kind);
  bool ended_ = false;  // QUIT read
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
  int aheadMs_ = 0;
  int pieceMs_ = 0;
  std::string initProblem_;
  std::FILE* trace_ = nullptr;
  std::mutex traceLock_;
  void Trace(const char* direction, std::string_view line);
  // Real time at which the audio sent so far ends (speaking thread only).
  std::int64_t audioEndUs_ = 0;
};

}  // namespace sdtirvan
