/*
 * Speaks queued texts through libespeak-ng and the wave-out functions. The backend starts the
 * library and lists its voices, the enumerator turns a chosen voice into an engine, and each
 * engine runs a thread that takes texts from its queue, synthesizes them and writes the samples to
 * the device. The library calls back with samples during the synthesis, on that same thread, so
 * waiting for room in the callback slows the synthesis to the pace of playback. The library lock
 * may be held when an engine's own lock is taken, so the two must not be nested the other way
 * round.
 */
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
#include "platform/livesound.h"
#include "platform/messages.h"
#include "platform/text.h"

namespace platform::espeak {
namespace {

constexpr int kRateMin = espeakRATE_MINIMUM;
constexpr int kRateMax = espeakRATE_MAXIMUM;
constexpr int kPitchMax = 100;
// Samples go to the device as espeak-ng hands them over (every 60 ms of
// sound); the synthesis waits while this much sound is queued and not yet
// played, so memory stays flat whatever the text's length.
constexpr int kMaxQueuedMs = 10000;
constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr auto kRoomPoll = std::chrono::milliseconds(5);
constexpr auto kResetWait = std::chrono::seconds(5);

// libespeak-ng is one synthesizer per process: every call goes through
// this lock.
std::mutex& LibraryMutex() {
  static std::mutex m;
  return m;
}

// Read and written under the library lock. A failure is remembered, so later calls do not try to
// start the library again.
int g_sampleRate = 0;  // 0: not started, −1: failed

// Where espeak-ng's callback hands a text's samples: the engine speaking it.
struct SynthTarget {
  bool (*take)(void* owner, const short* samples, int count) = nullptr;
  void* owner = nullptr;
};

// A nonzero result makes espeak-ng abandon the rest of the text; this is how a reset cuts speech
// short.
int OnSynth(short* wav, int count, espeak_EVENT* events) {
  auto* target = events ? static_cast<SynthTarget*>(events->user_data) : nullptr;
  if (target == nullptr) return 0;
  return target->take(target->owner, wav, count) ? 0 : 1;  // 1 stops the synthesis
}

// Starts the library once; the caller holds the library lock.
bool StartLibrary() {
  if (g_sampleRate == 0) {
    // Synchronous output makes espeak_Synth return only when the text is finished, with the
    // callbacks run inside it. Speak relies on this when it passes a target that lives on its
    // stack. The option keeps the library from ending the process when its data is missing.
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
  // std::tolower is undefined for negative values, which a plain char above 127 may be, hence the
  // cast to unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Sort key, lowest first: "pt-BR" gives 0, "pt" or "pt-PT" gives 1, and "en" or an empty language
// gives 2.
int Rank(const ModeInfo& m) {
  const std::string lang = Lower(m.language);
  if (lang == "pt-br") return 0;
  if (lang.rfind("pt", 0) == 0) return 1;
  return 2;
}

// The caller holds the library lock. The library's list ends with a null pointer; voices without
// an identifier are left out, since Select could not ask for them.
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
  // The sort must be stable: voices of equal rank keep the order in which espeak-ng listed them.
  std::stable_sort(modes.begin(), modes.end(),
                   [](const ModeInfo& a, const ModeInfo& b) { return Rank(a) < Rank(b); });
  return modes;
}

// A wake-up for the window's thread: its waits look at the engine again.
void WakeWindowThread() {
  PostMessage(0, 0, 0, 0);
}

// Callers touch only the queue, the sink, the flags and the reset counters under m_, and the
// atomics. The device handle, the blocks and audioActive_ belong to the engine's thread and are
// used there without a lock. Sinks are called with m_ released, so they may call back into the
// engine's setters or queue more text.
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
      // Makes Take refuse further samples, so that the join does not wait for a long text to be
      // spoken to its end.
      cancel_ = true;
    }
    cv_.notify_all();
    thread_.join();
    // The thread has ended, so live_ can be read without the lock. This closes a Begin that the
    // thread had not yet matched.
    if (live_) EndLiveSound();
  }

  bool Register(std::shared_ptr<NotifySink> sink, unsigned& key) override {
    if (!sink) return false;
    std::lock_guard lock(m_);
    // There is one sink at a time: a new one replaces the last, and the keys simply count up from
    // 1.
    notify_ = std::move(sink);
    key = ++lastKey_;
    return true;
  }

  bool TextData(int characterSet, unsigned, const char* text, std::size_t length,
                std::shared_ptr<BufNotifySink> sink) override {
    if (characterSet != 0 || text == nullptr) return false;
    // The text ends at the first NUL or at length, whichever comes first: "ab\0c" with length 4 is
    // spoken as "ab".
    const std::size_t n = std::find(text, text + length, '\0') - text;
    Item item{Cp1252ToUtf8(std::string_view(text, n)), std::move(sink)};
    // Started before it is queued (and outside the lock), so that the
    // caller never sees the text neither started nor done.
    if (item.sink) item.sink->TextDataStarted(Now());
    {
      std::lock_guard lock(m_);
      items_.push_back(std::move(item));
      // One BeginLiveSound covers a whole run of texts; live_ keeps it paired with a single
      // EndLiveSound.
      if (!live_) {
        live_ = true;
        BeginLiveSound();
      }
    }
    cv_.notify_all();
    return true;
  }

  bool AudioReset() override {
    std::unique_lock lock(m_);
    // Each reset takes a number and waits until the thread has reached it. If callers hold 1 and
    // 2, resetsDone_ = 2 releases both. The result is false when that takes longer than
    // kResetWait.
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
    // The first limit keeps the conversion to int in range: 4000000000 becomes 100000 and then
    // kRateMax. Speak reads the rate when a text starts, so a change is heard from the next text
    // on.
    rate_ = std::clamp(static_cast<int>(std::min(wordsPerMinute, 100000u)), kRateMin, kRateMax);
    return true;
  }
  bool SpeedGet(unsigned& wordsPerMinute) override {
    wordsPerMinute = static_cast<unsigned>(rate_.load());
    return true;
  }
  bool PitchSet(std::uint16_t hertz) override {
    // Halving and clamping lose detail that PitchGet cannot restore: 101 Hz reads back as 100, and
    // 300 Hz as 200.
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

  // Under m_, on the engine's thread: nothing is left to write and the
  // device has played everything (AudioStop was told).
  void EndLiveIfIdle() {
    if (live_ && items_.empty() && blocks_.empty() && !audioActive_) {
      live_ = false;
      EndLiveSound();
    }
  }

  TimeStamp Now() const {
    return static_cast<TimeStamp>(std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - epoch_)
                                      .count());
  }

  // Returns a copy, so the sink can be called without m_ and stays alive even if Register replaces
  // it meanwhile.
  std::shared_ptr<NotifySink> Notify() {
    std::lock_guard lock(m_);
    return notify_;
  }

  // A pending reset goes before quitting, and quitting before the next text. With none of these,
  // the wait times out every kPollInterval so that played blocks are noticed and AudioStop is
  // told.
  void Run() {
    std::unique_lock lock(m_);
    for (;;) {
      cv_.wait_for(lock, kPollInterval, [&] {
        return quit_ || resetsAsked_ > resetsDone_ || (!items_.empty() && !cancel_);
      });
      if (resetsAsked_ > resetsDone_) {
        // The number is fixed before the lock is released. If a second reset arrives during Cut,
        // resetsDone_ becomes 1 while resetsAsked_ is 2, so cancel_ stays set and the loop goes
        // round again.
        const std::uint64_t asked = resetsAsked_;
        std::deque<Item> dropped;
        dropped.swap(items_);
        lock.unlock();
        Cut(dropped);
        lock.lock();
        resetsDone_ = asked;
        if (resetsAsked_ == resetsDone_) cancel_ = false;
        EndLiveIfIdle();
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
      // Checks the queue afresh, since a text may have arrived while the lock was released.
      EndLiveIfIdle();
    }
    lock.unlock();
    Cut({});
    if (open_) waveOutClose(handle_);
  }

  // The library lock is held for the whole text because voice, rate and pitch are settings of the
  // process; they are set again each time, as another engine may have changed them. If the voice
  // cannot be set, the text is still reported done, without sound.
  void Speak(const Item& item) {
    {
      std::lock_guard libraryLock(LibraryMutex());
      if (espeak_SetVoiceByName(identifier_.c_str()) == EE_OK) {
        espeak_SetParameter(espeakRATE, rate_, 0);
        espeak_SetParameter(espeakPITCH, pitch_, 0);
        SynthTarget target{&EspeakEngine::TakeSamples, this};
        // The size is in bytes and includes the terminating NUL, hence the + 1.
        espeak_Synth(item.text.c_str(), item.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                     nullptr, &target);
      }
    }
    // Done means that synthesis has ended, not playback: up to about kMaxQueuedMs of sound may
    // still be queued.
    if (item.sink) item.sink->TextDataDone(Now(), 0);
    WakeWindowThread();
  }

  static bool TakeSamples(void* self, const short* samples, int count) {
    return static_cast<EspeakEngine*>(self)->Take(samples, count);
  }

  // One piece of synthesis to the device, once there is room for it;
  // false to stop the synthesis (a reset or the end).
  bool Take(const short* samples, int count) {
    if (cancel_) return false;
    if (samples == nullptr || count <= 0) return true;
    // Two bytes per sample: at 22050 Hz this is 22050 * 2 * 10000 / 1000 = 441000 bytes. The test
    // comes before the write, so the queue can pass the limit by one block.
    const std::size_t limit = static_cast<std::size_t>(sampleRate_) * 2 * kMaxQueuedMs / 1000;
    for (;;) {
      Reap();
      if (queuedBytes_ < limit) break;
      std::unique_lock lock(m_);
      if (cv_.wait_for(lock, kRoomPoll, [&] { return cancel_ || quit_; })) return false;
    }
    Play(reinterpret_cast<const std::uint8_t*>(samples),
         static_cast<std::size_t>(count) * sizeof(std::int16_t));
    return !cancel_;
  }

  // Hands one block of samples to the device.
  void Play(const std::uint8_t* bytes, std::size_t n) {
    // If the device cannot be opened the samples are dropped and synthesis goes on; the next block
    // tries to open it again.
    if (n == 0 || !Open()) return;
    // blocks_ is a list so that a block keeps its address while others come and go: the header is
    // used again by Reap, and it points into the block's own bytes.
    Block& b = blocks_.emplace_back();
    b.bytes.assign(bytes, bytes + n);
    b.header.data = b.bytes.data();
    b.header.bufferLength = static_cast<std::uint32_t>(n);
    if (waveOutPrepareHeader(handle_, &b.header) != MMSYSERR_NOERROR) {
      blocks_.pop_back();
      return;
    }
    if (waveOutWrite(handle_, &b.header) != MMSYSERR_NOERROR) {
      waveOutUnprepareHeader(handle_, &b.header);
      blocks_.pop_back();
      return;
    }
    queuedBytes_ += n;
    LiveSoundWritten();
    // Told once per stretch of sound, at its first written block, and not for each text.
    if (!audioActive_) {
      audioActive_ = true;
      if (auto sink = Notify()) sink->AudioStart(Now());
      WakeWindowThread();
    }
  }

  bool Open() {
    if (open_) return true;
    WaveFormat f;
    // Format tag 1 is PCM. One 16-bit channel makes a frame of 2 bytes.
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
      // Any result other than "still playing" lets the block go, errors included, so a failed
      // block cannot hold up the queue.
      if (waveOutUnprepareHeader(handle_, &it->header) == WAVERR_STILLPLAYING) {
        ++it;
      } else {
        queuedBytes_ -= it->bytes.size();
        it = blocks_.erase(it);
      }
    }
  }

  // Stops the sound; texts that never started are done without sound.
  void Cut(const std::deque<Item>& dropped) {
    // Call with m_ released, since Notify locks it. The device is reset first so that it gives its
    // blocks back before their memory is freed.
    if (open_) waveOutReset(handle_);
    Reap();
    blocks_.clear();
    queuedBytes_ = 0;
    for (const Item& item : dropped) {
      if (item.sink) item.sink->TextDataDone(Now(), 0);
    }
    if (audioActive_) {
      audioActive_ = false;
      if (auto sink = Notify()) sink->AudioStop(Now());
    }
    WakeWindowThread();
  }

  // Declared before identifier_, which is initialized from it; members are initialized in order of
  // declaration.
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

  bool live_ = false;  // under m_: told BeginLiveSound

  // The engine thread's own.
  std::list<Block> blocks_;
  std::size_t queuedBytes_ = 0;  // written, not yet played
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
      // The 0 asks for the library's default, not the current value, so a new engine does not
      // inherit what another one has set.
      rate = espeak_GetParameter(espeakRATE, 0);
      pitch = espeak_GetParameter(espeakPITCH, 0);
    }
    // A voice the library accepts but the list does not contain gets a mode with only its
    // identifier filled in.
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
