// Sound over SDL audio: one SDL device per open wave-out stream, fed from
// the stream's queue in the device's callback. Without a usable sound
// device the stream plays silently in real time, so every wait still ends.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/firstsound.h"
#include "platform/riff.h"
#include "platform/sdl/sdl.h"
#include "platform/trace.h"

namespace platform::sdl {
namespace {

// ALSA's library reports on standard error everything it cannot find (no
// card, no configuration); loaded here first with a handler that drops
// those reports, SDL's own load of it shares the handler.
void QuietAlsaReport(const char*, int, const char*, int, const char*, ...) {}

void QuietAlsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_GLOBAL);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set) set(&QuietAlsaReport);
}

// Said once per run, the first time sound falls back to silence.
void SayNoSoundDevice() {
  static bool said = false;
  if (said) return;
  said = true;
  std::fputs("tirvan: no sound device; sound plays in silence\n", stderr);
}

// A device buffer of about 20 ms: a sound starts soon after its write.
Uint16 DeviceSamples(std::uint32_t rate) {
  if (rate <= 16000) return 256;
  if (rate <= 32000) return 512;
  return 1024;
}

SDL_AudioSpec SpecOf(std::uint32_t rate, int bits, int channels) {
  SDL_AudioSpec s;
  SDL_zero(s);
  s.freq = static_cast<int>(rate);
  s.format = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  s.channels = static_cast<Uint8>(channels);
  s.samples = DeviceSamples(rate);
  return s;
}

// An SDL device lets go of the sound server a while after it last had
// something to play and opens again for the next sound: an open device
// wakes its thread every buffer, even while it plays only silence.
std::atomic<int> g_lingerMs{2000};

class LingeringDevice {
 public:
  // Fills out from the audio thread; answers whether any sound was in it.
  using Fill = bool (*)(void* user, Uint8* out, int len);

  LingeringDevice(Fill fill, void* user) : fill_(fill), user_(user), closer_([this] { Run(); }) {}
  ~LingeringDevice() {
    {
      std::lock_guard lock(signal_);
      stop_ = true;
    }
    cv_.notify_all();
    closer_.join();
    Close();
  }
  LingeringDevice(const LingeringDevice&) = delete;
  LingeringDevice& operator=(const LingeringDevice&) = delete;

  // Opens the device (nullptr: the default one) for want, closing one
  // opened before; false when SDL cannot.
  bool Open(const char* name, const SDL_AudioSpec& want) {
    std::lock_guard lock(device_);
    CloseLocked();
    name_ = name ? name : "";
    want_ = want;
    wanted_ = true;
    return OpenLocked();
  }
  // Something is there to play: the device opens again if it was let go.
  // false when it cannot.
  bool Wake() {
    std::lock_guard lock(device_);
    if (!wanted_) return false;
    Touch();
    return id_ != 0 || OpenLocked();
  }
  void Close() {
    std::lock_guard lock(device_);
    CloseLocked();
    wanted_ = false;
  }
  Uint8 Silence() const { return silence_; }

 private:
  static void SDLCALL Callback(void* user, Uint8* out, int len) {
    auto* d = static_cast<LingeringDevice*>(user);
    NoteSoundStarted();  // this thread has set itself up with SDL
    if (d->fill_(d->user_, out, len))
      d->quiet_.store(false);
    else if (!d->quiet_.exchange(true))
      d->Touch();
  }

  // Starts the wait before letting go anew.
  void Touch() {
    {
      std::lock_guard lock(signal_);
      ++activity_;
    }
    cv_.notify_all();
  }

  bool OpenLocked() {  // under device_
    SDL_AudioSpec want = want_;
    want.callback = &Callback;
    want.userdata = this;
    SDL_AudioSpec have;
    quiet_.store(false);
    std::unique_lock sdl(SdlSubsystemMutex());
    const SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(name_.empty() ? nullptr : name_.c_str(), 0, &want, &have, 0);
    sdl.unlock();
    if (id == 0) return false;
    silence_ = have.silence;
    SDL_PauseAudioDevice(id, 0);
    {
      std::lock_guard lock(signal_);
      id_ = id;
      ++activity_;
    }
    cv_.notify_all();
    return true;
  }

  void CloseLocked() {  // under device_, never under signal_: the callback takes it
    SDL_AudioDeviceID id;
    {
      std::lock_guard lock(signal_);
      id = id_;
      id_ = 0;
    }
    if (id != 0) SDL_CloseAudioDevice(id);
  }

  void Run() {
    std::unique_lock lock(signal_);
    while (!stop_) {
      cv_.wait(lock, [&] { return stop_ || (id_ != 0 && quiet_.load()); });
      if (stop_) break;
      const std::uint64_t seen = activity_;
      const std::chrono::milliseconds linger(g_lingerMs.load());
      if (cv_.wait_for(lock, linger, [&] { return stop_ || activity_ != seen; })) continue;
      lock.unlock();
      {
        std::lock_guard device(device_);
        bool still;
        {
          std::lock_guard again(signal_);
          still = activity_ == seen && quiet_.load();
        }
        if (still) CloseLocked();
      }
      lock.lock();
    }
  }

  // Locks, in order: device_, then signal_ or SdlSubsystemMutex. device_
  // keeps one open or close of this device at a time and is held only
  // around SDL's open and close of it (never while a queue or stream lock
  // is held: the wave-out queue calls its player with none). signal_ is
  // held only to change the state below; the device's callback takes it
  // (and the stream's lock, in Consume) but never device_, so the close
  // that waits for the callback cannot wait for itself.
  const Fill fill_;
  void* const user_;
  std::mutex device_;  // opening and closing
  SDL_AudioSpec want_{};
  bool wanted_ = false;  // opened and not closed since
  std::string name_;     // empty: the default device
  Uint8 silence_ = 0;
  std::atomic<bool> quiet_{false};
  std::mutex signal_;
  std::condition_variable cv_;
  SDL_AudioDeviceID id_ = 0;  // under signal_
  std::uint64_t activity_ = 0;
  bool stop_ = false;
  std::thread closer_;
};

// Plays a stream on its own SDL device; if the device cannot open again
// after it was let go, the stream goes on in silence.
class DevicePlayer final : public WavePlayer {
 public:
  explicit DevicePlayer(WaveStream& stream) : stream_(stream) {}
  ~DevicePlayer() override { device_.Close(); }
  bool Start(const char* name) {
    const WaveFormat& f = stream_.Format();
    return device_.Open(name, SpecOf(f.samplesPerSec, f.bitsPerSample, f.channels));
  }
  void Queued(const WaveHeader& header) override {
    if (!silent_ && !device_.Wake()) {
      device_.Close();
      SayNoSoundDevice();
      NoteSoundStarted();
      silent_ = MakeSilentPlayer(stream_);
    }
    if (silent_) silent_->Queued(header);
  }
  void Reset() override {
    if (silent_) silent_->Reset();
  }

 private:
  static bool Fill(void* user, Uint8* out, int len) {
    auto* p = static_cast<DevicePlayer*>(user);
    const auto n = static_cast<std::size_t>(std::max(len, 0));
    const std::size_t got = p->stream_.Consume(out, n);
    if (got < n) std::memset(out + got, p->device_.Silence(), n - got);
    TraceSoundToDevice(out, n, p->stream_.Format().bitsPerSample);
    return got > 0;
  }

  WaveStream& stream_;
  LingeringDevice device_{&Fill, this};
  std::unique_ptr<WavePlayer> silent_;  // after the device was lost
};

// A sound played on its own device, once or looping (sndPlaySound, beep).
struct OneShot {
  std::mutex m;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0, position = 0;
  bool loop = false;
  LingeringDevice device{&OneShot::Fill, this};

  static bool Fill(void* user, Uint8* out, int len) {
    auto* s = static_cast<OneShot*>(user);
    std::lock_guard<std::mutex> lock(s->m);
    std::size_t n = static_cast<std::size_t>(std::max(len, 0));
    const std::size_t wanted = n;
    while (n > 0 && s->size > 0) {
      if (s->position >= s->size) {
        if (!s->loop) break;
        s->position = 0;
      }
      const std::size_t take = std::min(n, s->size - s->position);
      std::memcpy(out, s->data + s->position, take);
      out += take;
      n -= take;
      s->position += take;
    }
    if (n > 0) std::memset(out, s->device.Silence(), n);
    return n < wanted;
  }

  void Stop() {
    device.Close();
    std::lock_guard<std::mutex> lock(m);
    data = nullptr;
    size = position = 0;
  }

  bool Start(const std::uint8_t* samples, std::size_t bytes, std::uint32_t rate, int bits,
             int channels, bool looping) {
    Stop();
    {
      std::lock_guard<std::mutex> lock(m);
      data = samples;
      size = bytes;
      position = 0;
      loop = looping;
    }
    if (device.Open(nullptr, SpecOf(rate, bits, channels))) return true;
    std::lock_guard<std::mutex> lock(m);
    data = nullptr;
    size = 0;
    return false;
  }
};

struct WavImage {
  WaveFormat format;
  const std::uint8_t* samples = nullptr;
  std::size_t size = 0;
};

using riff::Le16;
using riff::Le32;

// A RIFF WAVE image: its format chunk and its data chunk (cut to the image).
bool ParseWav(const std::uint8_t* image, std::size_t size, WavImage& out) {
  if (!image || size < 12 || std::memcmp(image, "RIFF", 4) != 0 ||
      std::memcmp(image + 8, "WAVE", 4) != 0)
    return false;
  bool haveFormat = false, haveData = false;
  std::size_t at = 12;
  while (at + 8 <= size && !(haveFormat && haveData)) {
    const std::uint8_t* chunk = image + at;
    const std::size_t length = Le32(chunk + 4);
    const std::size_t body = at + 8;
    const std::size_t avail = std::min(length, size - body);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && avail >= 16) {
      out.format.formatTag = Le16(image + body);
      out.format.channels = Le16(image + body + 2);
      out.format.samplesPerSec = Le32(image + body + 4);
      out.format.avgBytesPerSec = Le32(image + body + 8);
      out.format.blockAlign = Le16(image + body + 12);
      out.format.bitsPerSample = Le16(image + body + 14);
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      out.samples = image + body;
      out.size = avail;
      haveData = true;
    }
    if (length > size - body) break;
    at = body + length + (length & 1);
  }
  return haveFormat && haveData && FormatSupported(out.format);
}

class SdlAudio final : public AudioBackend {
 public:
  SdlAudio() {
    QuietAlsa();
    std::lock_guard sdl(SdlSubsystemMutex());
    // Signals end the program as usual: SDL's own handlers would make
    // SIGINT and SIGTERM quit events that a program without a window never
    // reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    ready_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!ready_) NoteSoundStarted();  // none will come
  }

  ~SdlAudio() override {
    sound_.Stop();
    beep_.Stop();
    std::lock_guard sdl(SdlSubsystemMutex());
    if (ready_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  unsigned NumDevs() override {
    if (!ready_) return 0;
    return static_cast<unsigned>(std::max(0, SDL_GetNumAudioDevices(0)));
  }

  unsigned DevCaps(unsigned id, std::string& name) override {
    const char* n = ready_ ? SDL_GetAudioDeviceName(static_cast<int>(id), 0) : nullptr;
    if (!n) return MMSYSERR_BADDEVICEID;
    name = n;
    return MMSYSERR_NOERROR;
  }

  unsigned Open(WaveStream& stream, std::unique_ptr<WavePlayer>& player) override {
    const int id = stream.Device();
    if (ready_ && !(id == WAVE_MAPPER && noDevice_)) {
      auto device = std::make_unique<DevicePlayer>(stream);
      if (device->Start(id == WAVE_MAPPER ? nullptr : SDL_GetAudioDeviceName(id, 0))) {
        player = std::move(device);
        return MMSYSERR_NOERROR;
      }
      // A named device that cannot be opened is an error; the default
      // device falls back to silence.
      if (id != WAVE_MAPPER) return MMSYSERR_ALLOCATED;
      noDevice_ = true;  // not tried again for the next format
      // With no device at all SDL's audio goes, and its hot-plug polling
      // with it: nothing wakes while nothing plays.
      if (SDL_GetNumAudioDevices(0) <= 0) {
        std::lock_guard sdl(SdlSubsystemMutex());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        ready_ = false;
      }
    }
    SayNoSoundDevice();
    NoteSoundStarted();
    player = MakeSilentPlayer(stream);
    return MMSYSERR_NOERROR;
  }

  bool PlaySoundImage(const std::uint8_t* image, std::size_t size, bool loop) override {
    WavImage wav;
    if (!ParseWav(image, size, wav)) {
      sound_.Stop();
      return false;
    }
    if (!ready_) return true;  // nothing to hear, nothing to wait for
    return sound_.Start(wav.samples, wav.size, wav.format.samplesPerSec, wav.format.bitsPerSample,
                        wav.format.channels, loop);
  }

  void StopSound() override { sound_.Stop(); }

  void Beep() override {
    if (!ready_) return;
    if (beepSamples_.empty()) MakeBeep();
    beep_.Start(beepSamples_.data(), beepSamples_.size(), kBeepRate, 8, 1, false);
  }

 private:
  static constexpr std::uint32_t kBeepRate = 11025;

  // 150 ms of 880 Hz, 8-bit, with short fades against clicks.
  void MakeBeep() {
    const int n = static_cast<int>(kBeepRate) * 150 / 1000;
    const int fade = static_cast<int>(kBeepRate) / 200;
    beepSamples_.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const double env =
          std::min({1.0, i / static_cast<double>(fade), (n - 1 - i) / static_cast<double>(fade)});
      const double phase = 2.0 * 3.14159265358979 * 880.0 * i / kBeepRate;
      beepSamples_[static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(128 + static_cast<int>(60.0 * env * std::sin(phase)));
    }
  }

  bool ready_ = false;
  bool noDevice_ = false;
  OneShot sound_;
  OneShot beep_;
  std::vector<std::uint8_t> beepSamples_;
};

}  // namespace

std::unique_ptr<AudioBackend> MakeAudioBackend() {
  return std::make_unique<SdlAudio>();
}

namespace testing {
void SetDeviceLinger(int ms) {
  g_lingerMs.store(ms);
}
}  // namespace testing

}  // namespace platform::sdl
