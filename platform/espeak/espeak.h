// A text-to-speech engine in the shape of SAPI 4's low-level interfaces,
// over libespeak-ng: an enumerator of engine modes (the espeak-ng voices),
// an audio destination naming a wave-out device, and the engine with its
// attributes and notification sinks. The engine synthesizes on a thread of
// its own and plays through the wave-out functions of platform/audio.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::espeak {

// Microseconds since the engine was selected.
using TimeStamp = std::uint64_t;

// ITTSNotifySink: the engine's audio. Called on the engine's thread; every
// method answers 0.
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
// engine's thread; every method answers 0.
class BufNotifySink {
 public:
  virtual ~BufNotifySink() = default;
  virtual long TextDataDone(TimeStamp time, unsigned flags) = 0;
  virtual long TextDataStarted(TimeStamp time) = 0;
  virtual long BookMark(TimeStamp time, unsigned mark) = 0;
  virtual long WordPosition(TimeStamp time, unsigned byteOffset) = 0;
};

// What the system uses of TTSMODEINFO. The identifier (the espeak-ng voice
// file, "roa/pt-BR") plays the part of the mode's GUID.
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

// ITTSAttributes. Speed in words per minute, handed to espeak-ng's rate
// (clamped to its 80..450); pitch in hertz, espeak-ng's pitch = hertz / 2
// clamped to 0..100, so 100 Hz is espeak-ng's own 50.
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

// ITTSEnum over the espeak-ng voices. Order: Brazilian Portuguese, the other
// Portuguese voices, then every other voice in espeak-ng's own order.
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
// nullptr when libespeak-ng cannot start (no data).
std::unique_ptr<Enum> CreateEnum();

// The engine's output format: 16-bit mono at espeak-ng's rate.
int SampleRate();

}  // namespace platform::espeak
