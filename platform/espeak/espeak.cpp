#include "platform/espeak/espeak.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include "platform/audio.h"
#include "platform/internal.h"
#include "platform/messages.h"
#include "platform/text.h"

namespace platform::espeak {
namespace {

constexpr int kRateMin = espeakRATE_MINIMUM;
constexpr int kRateMax = espeakRATE_MAXIMUM;
constexpr int kPitchMax = 100;
// Samples collected before they go to the device: a text is synthesized
// whole up to this much sound (30 s), so its sound has no gaps even where
// the device's clock runs ahead of the synthesis.
constexpr std::size_t kMaxHeldSamples = 30u * 22050u;
constexpr std::size_t kBlockBytes = 16384;
constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr auto kResetWait = std::chrono::seconds(5);

// libespeak-ng is one synthesizer per process: every call goes through
// this lock.
std::mutex& LibraryMutex() {
  static std::mutex m;
  return m;
}

int g_sampleRate = 0;  // 0: not started, −1: failed

struct SynthTarget {
  std::vector<std::int16_t>* samples = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  void (*flush)(void*) = nullptr;
  void* owner = nullptr;
};

int OnSynth(short* wav, int count, espeak_EVENT* events) {
  auto* target = events ? static_cast<SynthTarget*>(events->user_data) : nullptr;
  if (target == nullptr) return 0;
  if (target->cancel->load()) return 1;
  if (wav != nullptr && count > 0) {
    target->samples->insert(target->samples->end(), wav, wav + count);
    if (target->samples->size() >= kMaxHeldSamples) target->flush(target->owner);
  }
  return target->cancel->load() ? 1 : 0;
}

// Starts the library once; the caller holds the library lock.
bool StartLibrary() {
  if (g_sampleRate == 0) {
    g_sampleRate =
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (g_sampleRate <= 0) {
      g_sampleRate = -1;
    } else {
      espeak_SetSynthCallback(&OnSynth);
    }
  }
  return g_sampleRate > 0;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

int Rank(const ModeInfo& m) {
  const std::string lang = Lower(m.language);
  if (lang == "pt-br") return 0;
  if (lang.rfind("pt", 0) == 0) return 1;
  return 2;
}

std::vector<ModeInfo> ListModes() {
  std::vector<ModeInfo> modes;
  const espeak_VOICE** voices = espeak_ListVoices(nullptr);
  for (int i = 0; voices != nullptr && voices[i] != nullptr; ++i) {
    const espeak_VOICE* v = voices[i];
    ModeInfo m;
    m.identifier = v->identifier ? v->identifier : "";
    m.name = v->name ? v->name : "";
    // languages: a priority byte, then the language name, for each language.
    if (v->languages && v->languages[0] != '\0') m.language = v->languages + 1;
    if (!m.identifier.empty()) modes.push_back(std::move(m));
  }
  std::stable_sort(modes.begin(), modes.end(),
                   [](const ModeInfo& a, const ModeInfo& b) { return Rank(a) < Rank(b); });
  return modes;
}

// A wake-up for the window's thread: its waits look at the engine again.
void WakeWindowThread() {
  PostMessage(0, 0, 0, 0);
}

class EspeakEngine final : public Engine {
 public:
  EspeakEngine(ModeInfo mode, int device, int sampleRate, int defaultRate, int defaultPitch)
      : mode_(std::move(mode)),
        identifier_(mode_.identifier),
        device_(device),
        sampleRate_(sampleRate),
        rate_(defaultRate),
        pitch_(defaultPitch),
        epoch_(std::chrono::steady_clock::now()) {
    thread_ = std::thread([this] { Run(); });
  }

  ~EspeakEngine() override {
    {
      std::lock_guard lock(m_);
      quit_ = true;
      cancel_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  bool Register(std::shared_ptr<NotifySink> sink, unsigned& key) override {
    if (!sink) return false;
    std::lock_guard lock(m_);
    notify_ = std::move(sink);
    key = ++lastKey_;
    return true;
  }

  bool TextData(int characterSet, unsigned, const char* text, std::size_t length,
                std::shared_ptr<BufNotifySink> sink) override {
    if (characterSet != 0 || text == nullptr) return false;
    const std::size_t n = std::find(text, text + length, '\0') - text;
    Item item{Cp1252ToUtf8(std::string_view(text, n)), std::move(sink)};
    {
      std::lock_guard lock(m_);
      if (quit_) return false;
      // Started as it is taken, so that the caller never sees the text
      // neither started nor done.
      if (item.sink) item.sink->TextDataStarted(Now());
      items_.push_back(std::move(item));
    }
    cv_.notify_all();
    return true;
  }

  bool AudioReset() override {
    std::unique_lock lock(m_);
    const std::uint64_t wanted = ++resetsAsked_;
    cancel_ = true;
    cv_.notify_all();
    return cv_.wait_for(lock, kResetWait, [&] { return resetsDone_ >= wanted; });
  }

  bool ModeGet(ModeInfo& mode) override {
    mode = mode_;
    return true;
  }
  Attributes* QueryAttributes() override { return this; }

  bool SpeedSet(unsigned wordsPerMinute) override {
    rate_ = std::clamp(static_cast<int>(std::min(wordsPerMinute, 100000u)), kRateMin, kRateMax);
    return true;
  }
  bool SpeedGet(unsigned& wordsPerMinute) override {
    wordsPerMinute = static_cast<unsigned>(rate_.load());
    return true;
  }
  bool PitchSet(std::uint16_t hertz) override {
    pitch_ = std::min(hertz / 2, kPitchMax);
    return true;
  }
  bool PitchGet(std::uint16_t& hertz) override {
    hertz = static_cast<std::uint16_t>(pitch_.load() * 2);
    return true;
  }

 private:
  struct Item {
    std::string text;  // UTF-8
    std::shared_ptr<BufNotifySink> sink;
  };
  struct Block {
    std::vector<std::uint8_t> bytes;
    WaveHeader header;
  };

  TimeStamp Now() const {
    return static_cast<TimeStamp>(std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - epoch_)
                                      .count());
  }

  std::shared_ptr<NotifySink> Notify() {
    std::lock_guard lock(m_);
    return notify_;
  }

  void Run() {
    std::unique_lock lock(m_);
    for (;;) {
      cv_.wait_for(lock, kPollInterval, [&] {
        return quit_ || resetsAsked_ > resetsDone_ || (!items_.empty() && !cancel_);
      });
      if (resetsAsked_ > resetsDone_) {
        const std::uint64_t asked = resetsAsked_;
        std::deque<Item> dropped;
        dropped.swap(items_);
        lock.unlock();
        Cut(dropped);
        lock.lock();
        resetsDone_ = asked;
        if (resetsAsked_ == resetsDone_) cancel_ = false;
        cv_.notify_all();
        continue;
      }
      if (quit_) break;
      if (!items_.empty() && !cancel_) {
        Item item = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        Speak(item);
        lock.lock();
        continue;
      }
      const bool idle = items_.empty();
      lock.unlock();
      Reap();
      if (idle && audioActive_ && blocks_.empty()) {
        audioActive_ = false;
        if (auto sink = Notify()) sink->AudioStop(Now());
        WakeWindowThread();
      }
      lock.lock();
    }
    lock.unlock();
    Cut({});
    if (open_) waveOutClose(handle_);
  }

  void Speak(const Item& item) {
    held_.clear();
    {
      std::lock_guard libraryLock(LibraryMutex());
      if (espeak_SetVoiceByName(identifier_.c_str()) == EE_OK) {
        espeak_SetParameter(espeakRATE, rate_, 0);
        espeak_SetParameter(espeakPITCH, pitch_, 0);
        SynthTarget target{&held_, &cancel_, &EspeakEngine::FlushHeld, this};
        espeak_Synth(item.text.c_str(), item.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                     nullptr, &target);
      }
    }
    if (!cancel_) FlushHeld(this);
    held_.clear();
    if (item.sink) item.sink->TextDataDone(Now(), 0);
    WakeWindowThread();
  }

  static void FlushHeld(void* self) {
    auto* e = static_cast<EspeakEngine*>(self);
    e->Play(e->held_);
    e->held_.clear();
  }

  // Hands samples to the device in blocks.
  void Play(const std::vector<std::int16_t>& samples) {
    if (samples.empty() || !Open()) return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
    const std::size_t total = samples.size() * sizeof(std::int16_t);
    // One burst: a device that plays in virtual time sees the blocks queued
    // together, without a gap between them.
    std::lock_guard burst(internal::AudioMutex());
    for (std::size_t at = 0; at < total; at += kBlockBytes) {
      const std::size_t n = std::min(kBlockBytes, total - at);
      Block& b = blocks_.emplace_back();
      b.bytes.assign(bytes + at, bytes + at + n);
      b.header.data = b.bytes.data();
      b.header.bufferLength = static_cast<std::uint32_t>(n);
      if (waveOutPrepareHeader(handle_, &b.header) != MMSYSERR_NOERROR) {
        blocks_.pop_back();
        continue;
      }
      if (waveOutWrite(handle_, &b.header) != MMSYSERR_NOERROR) {
        waveOutUnprepareHeader(handle_, &b.header);
        blocks_.pop_back();
        continue;
      }
      if (!audioActive_) {
        audioActive_ = true;
        if (auto sink = Notify()) sink->AudioStart(Now());
        WakeWindowThread();
      }
    }
  }

  bool Open() {
    if (open_) return true;
    WaveFormat f;
    f.formatTag = 1;
    f.channels = 1;
    f.samplesPerSec = static_cast<std::uint32_t>(sampleRate_);
    f.bitsPerSample = 16;
    f.blockAlign = 2;
    f.avgBytesPerSec = f.samplesPerSec * 2;
    open_ = waveOutOpen(handle_, device_, f, 0) == MMSYSERR_NOERROR;
    return open_;
  }

  // Forgets every block the device has finished with.
  void Reap() {
    for (auto it = blocks_.begin(); it != blocks_.end();) {
      if (waveOutUnprepareHeader(handle_, &it->header) == WAVERR_STILLPLAYING) {
        ++it;
      } else {
        it = blocks_.erase(it);
      }
    }
  }

  // Stops the sound; texts that never started are done without sound.
  void Cut(const std::deque<Item>& dropped) {
    if (open_) waveOutReset(handle_);
    Reap();
    blocks_.clear();
    for (const Item& item : dropped) {
      if (item.sink) item.sink->TextDataDone(Now(), 0);
    }
    if (audioActive_) {
      audioActive_ = false;
      if (auto sink = Notify()) sink->AudioStop(Now());
    }
    WakeWindowThread();
  }

  const ModeInfo mode_;
  const std::string identifier_;
  const int device_;
  const int sampleRate_;
  std::atomic<int> rate_, pitch_;
  const std::chrono::steady_clock::time_point epoch_;

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Item> items_;
  std::shared_ptr<NotifySink> notify_;
  unsigned lastKey_ = 0;
  bool quit_ = false;
  std::atomic<bool> cancel_{false};
  std::uint64_t resetsAsked_ = 0, resetsDone_ = 0;

  // The engine thread's own.
  std::vector<std::int16_t> held_;
  std::list<Block> blocks_;
  bool audioActive_ = false;
  bool open_ = false;
  HWAVEOUT handle_ = 0;

  std::thread thread_;
};

class EspeakEnum final : public Enum {
 public:
  explicit EspeakEnum(std::vector<ModeInfo> modes) : modes_(std::move(modes)) {}
  void Reset() override { next_ = 0; }
  bool Next(ModeInfo& mode) override {
    if (next_ >= modes_.size()) return false;
    mode = modes_[next_++];
    return true;
  }
  std::unique_ptr<Engine> Select(const std::string& identifier,
                                 std::shared_ptr<AudioDestination> destination) override {
    if (!destination) return nullptr;
    int sampleRate = 0, rate = 0, pitch = 0;
    {
      std::lock_guard lock(LibraryMutex());
      if (!StartLibrary() || espeak_SetVoiceByName(identifier.c_str()) != EE_OK) return nullptr;
      sampleRate = g_sampleRate;
      rate = espeak_GetParameter(espeakRATE, 0);
      pitch = espeak_GetParameter(espeakPITCH, 0);
    }
    ModeInfo mode{identifier, {}, {}};
    for (const ModeInfo& m : modes_) {
      if (m.identifier == identifier) mode = m;
    }
    return std::make_unique<EspeakEngine>(mode, destination->DeviceNum(), sampleRate, rate, pitch);
  }

 private:
  std::vector<ModeInfo> modes_;
  std::size_t next_ = 0;
};

class EspeakBackend final : public Sapi4Backend {
 public:
  std::unique_ptr<Enum> CreateEnum(std::string& error) override {
    std::lock_guard lock(LibraryMutex());
    if (!StartLibrary()) {
      error = "espeak-ng cannot start (no espeak-ng-data?)";
      return nullptr;
    }
    return std::make_unique<EspeakEnum>(ListModes());
  }
};

}  // namespace

std::unique_ptr<Sapi4Backend> MakeSapi4Backend() {
  return std::make_unique<EspeakBackend>();
}

}  // namespace platform::espeak
