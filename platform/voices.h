// The system's voices as the platform offers them: an engine in the shape
// of SAPI 4's low-level text-to-speech interfaces and a voice in the shape
// of SAPI 5's SpVoice. Backends supply them (platform/espeak: libespeak-ng,
// platform/speechd: Speech Dispatcher, platform/null: the null voices);
// platform/drivers chooses and installs one of each.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// ---- SAPI 4: engine modes, an audio destination, the engine ---------------

// Microseconds since the engine was selected.
using TimeStamp = std::uint64_t;

// ITTSNotifySink: the engine's audio. Called on the engine's thread, never
// under a lock of the platform; every method answers 0.
class NotifySink {
 public:
  virtual ~NotifySink() = default;
  virtual long AttribChanged(unsigned attribute) = 0;
  virtual long AudioStart(TimeStamp time) = 0;
  virtual long AudioStop(TimeStamp time) = 0;
  virtual long Visual(TimeStamp time, char ipaPhoneme, char enginePhoneme, unsigned hints,
                      const void* mouth) = 0;
};

// ITTSBufNotifySink: one text handed over with TextData. Called on the
// engine's thread (TextDataStarted on the caller's, inside TextData); every
// method answers 0.
class BufNotifySink {
 public:
  virtual ~BufNotifySink() = default;
  virtual long TextDataDone(TimeStamp time, unsigned flags) = 0;
  virtual long TextDataStarted(TimeStamp time) = 0;
  virtual long BookMark(TimeStamp time, unsigned mark) = 0;
  virtual long WordPosition(TimeStamp time, unsigned byteOffset) = 0;
};

// What the system uses of TTSMODEINFO. The identifier (for espeak-ng the
// voice file, "roa/pt-BR") plays the part of the mode's GUID.
struct ModeInfo {
  std::string identifier;
  std::string name;      // "Portuguese (Brazil)"
  std::string language;  // "pt-br"
};

// IAudioMultiMediaDevice: the wave-out device the engine plays through.
class AudioDestination {
 public:
  // A device number of waveOutOpen; WAVE_MAPPER (−1) is the default device.
  bool DeviceNumSet(int device);
  int DeviceNum() const { return device_; }

 private:
  int device_ = -1;
};
std::shared_ptr<AudioDestination> CreateAudioDestination();

// ITTSAttributes. Speed in words per minute, pitch in hertz; each engine
// says how it maps them.
class Attributes {
 public:
  virtual ~Attributes() = default;
  virtual bool SpeedSet(unsigned wordsPerMinute) = 0;
  virtual bool SpeedGet(unsigned& wordsPerMinute) = 0;
  virtual bool PitchSet(std::uint16_t hertz) = 0;
  virtual bool PitchGet(std::uint16_t& hertz) = 0;
};

// ITTSCentral together with ITTSAttributes.
class Engine : public Attributes {
 public:
  ~Engine() override = default;
  // The audio notification sink; key identifies the registration.
  virtual bool Register(std::shared_ptr<NotifySink> sink, unsigned& key) = 0;
  // Queues text (character set 0: Windows-1252 plain text, read up to its
  // terminating zero or length) and returns at once. The sink hears
  // TextDataStarted before TextData returns and TextDataDone once all the
  // text's samples are with the device.
  virtual bool TextData(int characterSet, unsigned flags, const char* text, std::size_t length,
                        std::shared_ptr<BufNotifySink> sink) = 0;
  // Cuts the sound and discards every queued text; returns when done.
  virtual bool AudioReset() = 0;
  // The mode the engine was selected for.
  virtual bool ModeGet(ModeInfo& mode) = 0;
  virtual Attributes* QueryAttributes() = 0;
};

// ITTSEnum: the engine modes, in the backend's order.
class Enum {
 public:
  virtual ~Enum() = default;
  virtual void Reset() = 0;
  // The next mode; false past the last.
  virtual bool Next(ModeInfo& mode) = 0;
  // The engine for a mode, playing through the destination; nullptr when the
  // mode is unknown.
  virtual std::unique_ptr<Engine> Select(const std::string& identifier,
                                         std::shared_ptr<AudioDestination> destination) = 0;
};

// ---- SAPI 5: the voice ----------------------------------------------------

// SpeechVoiceSpeakFlags.
constexpr unsigned SVSFlagsAsync = 1;
constexpr unsigned SVSFPurgeBeforeSpeak = 2;
constexpr unsigned SVSFIsNotXML = 16;
// SpeechVoiceEvents: start of a text, end of a text, bookmarks.
constexpr unsigned SVEStartInputStream = 2;
constexpr unsigned SVEEndInputStream = 4;
constexpr unsigned SVEBookmark = 16;
constexpr unsigned SVEAllEvents = 33790;

// One installed voice (ISpeechObjectToken).
struct VoiceToken {
  std::string name;      // UTF-8
  std::string language;  // "pt-BR"
  std::string variant;
};

// A manual-reset event: signalled while the voice is idle.
class SpeakCompleteEvent {
 public:
  // WaitForSingleObject: true once signalled, false when the time ran out;
  // a negative timeout waits for ever.
  bool Wait(int timeoutMs);
  // SetEvent (true) and ResetEvent (false); for the voice that owns it.
  void Set(bool signalled);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool signalled_ = true;
};

// SpVoice. Text is Windows-1252 and is always sent as plain text.
class Voice {
 public:
  virtual ~Voice() = default;
  // Which notifications the voice reports. The end of each text always
  // is: the speak-complete event follows it.
  virtual bool PutEventInterests(unsigned interests) = 0;
  // The installed voices. Attribute filters are not supported: both must
  // be empty.
  virtual bool GetVoices(const std::string& requiredAttributes,
                         const std::string& optionalAttributes,
                         std::vector<VoiceToken>& tokens) = 0;
  // put Voice, through the interface's own property call.
  virtual bool PutVoice(const VoiceToken& token) = 0;
  // Late binding: puts a property by its name ("Voice" only).
  virtual bool PutPropertyByName(const std::string& property, const VoiceToken& token) = 0;
  // SAPI's rate −10..10; any other value is refused and the voice keeps
  // its rate.
  virtual bool PutRate(int rate) = 0;
  virtual std::shared_ptr<SpeakCompleteEvent> GetSpeakCompleteEvent() = 0;
  // Speaks, queued after what the voice still speaks. Without
  // SVSFlagsAsync it returns when the voice is idle again (after 30 s at
  // most). False when the voice did not take the text.
  virtual bool Speak(const std::string& text, unsigned flags) = 0;
};

// ---- the two services -------------------------------------------------------

class Sapi4Backend {
 public:
  virtual ~Sapi4Backend() = default;
  // The engine modes; nullptr with a reason when the engine cannot start.
  virtual std::unique_ptr<Enum> CreateEnum(std::string& error) = 0;
};

class Sapi5Backend {
 public:
  virtual ~Sapi5Backend() = default;
  // A voice object; nullptr with a reason when there is none to have.
  virtual std::unique_ptr<Voice> CreateVoice(std::string& error) = 0;
};

// Replaces the installed voice backends; a null pointer keeps the one
// installed. Using a service before anything was installed for it ends the
// program with a message. Engines and voices made by a backend are let go
// before it is replaced.
void InstallVoiceBackends(std::unique_ptr<Sapi4Backend> sapi4, std::unique_ptr<Sapi5Backend> sapi5);
Sapi4Backend& Sapi4();
Sapi5Backend& Sapi5();

}  // namespace platform
