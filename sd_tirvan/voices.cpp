#include "sd_tirvan/voices.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "console/input.h"
#include "console/window.h"
#include "diphone/synth.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/null/null.h"
#include "platform/text.h"
#include "platform/types.h"
#include "platform/waveout.h"
#include "speech/recorded.h"
#include "speech/startup.h"
#include "speech/stop.h"
#include "tts/driver.h"

namespace sdtirvan {

namespace {

// Where the sound device sends what it plays: the Audio of the message being
// spoken, or nowhere.
std::mutex g_targetLock;
const Voice::Audio* g_target = nullptr;

void SetTarget(const Voice::Audio* audio) {
  std::lock_guard<std::mutex> lock(g_targetLock);
  g_target = audio;
}

// Takes a stream's bytes as the module sends them on: 20 ms at a time, as
// 16-bit samples. The module paces itself, so the buffers come back about
// as fast as they would sound; once the message is stopped they come back
// at once.
class ModulePlayer final : public platform::WavePlayer {
 public:
  explicit ModulePlayer(platform::WaveStream& stream)
      : stream_(stream), thread_([this] { Run(); }) {}
  ~ModulePlayer() override {
    {
      std::lock_guard<std::mutex> lock(lock_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Queued(const platform::WaveHeader&) override {
    std::lock_guard<std::mutex> lock(lock_);
    wake_.notify_all();
  }

 private:
  void Run() {
    const platform::WaveFormat& f = stream_.Format();
    const int frame = std::max(1, f.channels * f.bitsPerSample / 8);
    const std::size_t chunk = std::max<std::size_t>(frame, f.samplesPerSec / 50 * frame);
    std::vector<std::uint8_t> bytes(chunk);
    std::vector<std::int16_t> samples;
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
      wake_.wait(lock, [&] { return quit_ || !stream_.Empty(); });
      if (quit_) return;
      lock.unlock();
      while (!stream_.Empty()) {
        const std::size_t n = stream_.Consume(bytes.data(), bytes.size());
        ToMono16(f, bytes.data(), n, samples);
        std::lock_guard<std::mutex> target(g_targetLock);
        if (g_target != nullptr && !samples.empty()) (*g_target)(samples, f.samplesPerSec);
      }
      lock.lock();
    }
  }

  // The first channel of each frame, as signed 16-bit.
  static void ToMono16(const platform::WaveFormat& f, const std::uint8_t* in, std::size_t n,
                       std::vector<std::int16_t>& out) {
    out.clear();
    const std::size_t frame = std::max(1, f.channels * f.bitsPerSample / 8);
    for (std::size_t at = 0; at + frame <= n; at += frame) {
      if (f.bitsPerSample == 8) {
        out.push_back(static_cast<std::int16_t>((in[at] - 128) * 256));
      } else {
        out.push_back(static_cast<std::int16_t>(in[at] | (in[at + 1] << 8)));
      }
    }
  }

  platform::WaveStream& stream_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool quit_ = false;
  std::thread thread_;
};

class ModuleAudio final : public platform::AudioBackend {
 public:
  unsigned NumDevs() override { return 1; }
  unsigned DevCaps(unsigned id, std::string& name) override {
    if (id != 0) return platform::MMSYSERR_BADDEVICEID;
    name = "Speech Dispatcher";
    return platform::MMSYSERR_NOERROR;
  }
  unsigned Open(platform::WaveStream& stream,
                std::unique_ptr<platform::WavePlayer>& player) override {
    player = std::make_unique<ModulePlayer>(stream);
    return platform::MMSYSERR_NOERROR;
  }
  bool PlaySoundImage(const std::uint8_t*, std::size_t, bool) override { return true; }
  void StopSound() override {}
  void Beep() override {}
};

// What both voices do around one message: its token is the stop of the
// speech layer while it speaks.
class VoiceBase : public Voice {
 public:
  bool Speak(const std::string& utf8Text, const Settings& settings, speech::StopToken& stop,
             const Audio& audio) override {
    if (stop.Stopped()) return false;
    speech::SpeakingUnder under(stop);
    SetTarget(&audio);
    const bool spoken = SpeakCp1252(platform::Utf8ToCp1252(utf8Text), settings);
    SetTarget(nullptr);
    return spoken && !stop.Stopped();
  }

 protected:
  virtual bool SpeakCp1252(const std::string& text, const Settings& settings) = 0;
};

class DiphoneVoice final : public VoiceBase {
 protected:
  bool SpeakCp1252(const std::string& text, const Settings& settings) override {
    const int speed = SpeedOfRate(settings.rate);
    if (speed != speed_) {
      speech::SpeechSpeed = speed;
      speech::ApplySynthesizerSettings(speed);
      if (speech::StartDiphoneSynthesizer(speech::DiphoneSettings(speed)) != 0) return false;
      speed_ = speed;
    }
    speech::SpeakText(text);
    speech::WaitPendingSpeech();
    return true;
  }

 private:
  int speed_ = 0;
};

// A text cut after each sentence mark, and at a blank within any run longer
// than a few hundred characters.
std::vector<std::string> Sentences(const std::string& text) {
  constexpr std::size_t kLongest = 300;
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    piece += c;
    const bool mark = c == '.' || c == '!' || c == '?' || c == ';' || c == '\n';
    if (mark || (piece.size() >= kLongest && c == ' ')) {
      pieces.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

class MbrolaVoice final : public VoiceBase {
 protected:
  bool SpeakCp1252(const std::string& text, const Settings& settings) override {
    if (!started_) {
      tts::IlvarReadSettings();
      started_ = tts::IlvarStart(0, 0, 0);
      if (!started_) {
        std::fprintf(stderr, "sd_tirvan: the rule-based voice does not start: %s\n",
                     tts::LastError.c_str());
        return false;
      }
    }
    tts::TtsSetFactors(PitchOfPitch(settings.pitch), DurationOfRate(settings.rate));
    // Sentence by sentence, so that a stop need not wait for the rest of a
    // long text to be synthesized.
    bool spoken = true;
    for (const std::string& sentence : Sentences(text)) {
      if (speech::StopWanted()) break;
      spoken = tts::TtsSpeak(sentence) && spoken;
    }
    while (tts::TtsBusy()) {
      if (speech::StopWanted()) {
        tts::TtsStop();
        break;
      }
      platform::WaitMessage();
    }
    return spoken;
  }

 private:
  bool started_ = false;
};

}  // namespace

int SpeedOfRate(int rate) {
  return std::clamp(3 + static_cast<int>(std::lround(rate / 40.0)), 1, 5);
}

double DurationOfRate(int rate) {
  return std::pow(2.0, -std::clamp(rate, -100, 100) / 100.0);
}

double PitchOfPitch(int pitch) {
  return std::pow(2.0, std::clamp(pitch, -100, 100) / 200.0);
}

void StartModulePlatform() {
  platform::InstallBackends(platform::MakeRealClock(), platform::null::MakeWindowBackend(),
                            std::make_unique<ModuleAudio>(), platform::null::MakeBrailleBackend());
  console::ConsoleStartup();
  speech::SpeechLoad();
  // The server hears pauses as silence in the audio it is sent.
  speech::PausesAsSilence = true;
  console::EnsureConsoleWindow();
}

std::unique_ptr<Voice> MakeDiphoneVoice() {
  return std::make_unique<DiphoneVoice>();
}

std::unique_ptr<Voice> MakeMbrolaVoice() {
  return std::make_unique<MbrolaVoice>();
}

}  // namespace sdtirvan
