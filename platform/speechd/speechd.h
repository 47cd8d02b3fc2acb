// A voice in the shape of SAPI 5's SpVoice, over the user's Speech
// Dispatcher (libspeechd): the desktop's system voices as a screen reader
// uses them. Text is Windows-1252 and is always sent as plain text.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace platform::speechd {

// SpeechVoiceSpeakFlags.
constexpr unsigned SVSFlagsAsync = 1;
constexpr unsigned SVSFPurgeBeforeSpeak = 2;
constexpr unsigned SVSFIsNotXML = 16;
// SpeechVoiceEvents: start of a text, end of a text, bookmarks.
constexpr unsigned SVEStartInputStream = 2;
constexpr unsigned SVEEndInputStream = 4;
constexpr unsigned SVEBookmark = 16;
constexpr unsigned SVEAllEvents = 33790;

// One installed voice (ISpeechObjectToken): a synthesis voice of the output
// module.
struct VoiceToken {
  std::string name;      // as Speech Dispatcher names it, UTF-8
  std::string language;  // "pt-BR"
  std::string variant;
};

// A manual-reset event: signalled while the voice is idle.
class SpeakCompleteEvent {
 public:
  // WaitForSingleObject: true once signalled, false when the time ran out.
  bool Wait(int timeoutMs);

 private:
  friend class Voice;
  void Set(bool signalled);
  std::mutex m_;
  std::condition_variable cv_;
  bool signalled_ = true;
};

class Voice {
 public:
  // Connects to a running Speech Dispatcher (SPEECHD_ADDRESS, else the
  // user's default socket); nullptr when none answers. error says why.
  static std::unique_ptr<Voice> Create(std::string& error);
  ~Voice();
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;

  // Which notifications Speech Dispatcher sends. The end and cancel
  // notifications are always on: the speak-complete event follows them.
  bool PutEventInterests(unsigned interests);
  // The synthesis voices of the output module. Attribute filters are not
  // supported: both must be empty.
  bool GetVoices(const std::string& requiredAttributes, const std::string& optionalAttributes,
                 std::vector<VoiceToken>& tokens);
  // put Voice: through the library's own call.
  bool PutVoice(const VoiceToken& token);
  // Late binding: puts a property by its name ("Voice" only) as a command
  // on Speech Dispatcher's own protocol channel.
  bool PutPropertyByName(const std::string& property, const VoiceToken& token);
  // SAPI's rate −10..10, ten times that for Speech Dispatcher (−100..100).
  // Any other value is refused and the voice keeps its rate.
  bool PutRate(int rate);
  std::shared_ptr<SpeakCompleteEvent> GetSpeakCompleteEvent() { return event_; }
  // Speaks Windows-1252 text as plain text (never SSML), queued after what
  // the voice still speaks. Without SVSFlagsAsync it returns when the voice
  // is idle again (after 30 s at most).
  bool Speak(const std::string& text, unsigned flags);

  // For the notification callbacks.
  void Finished(std::size_t messageId);

 private:
  explicit Voice(void* connection);
  void* connection_;  // SPDConnection
  int clientId_ = 0;
  std::shared_ptr<SpeakCompleteEvent> event_ = std::make_shared<SpeakCompleteEvent>();
  std::mutex m_;
  std::size_t lastMessage_ = 0;  // 0: none outstanding
  std::set<std::size_t> finished_;
};

}  // namespace platform::speechd
