// waveOut over SDL audio: one SDL device per open handle, fed from a queue
// of headers in the device's callback; every finished header is posted as
// MM_WOM_DONE. Without a usable sound device a clock thread consumes the
// queue in real time instead, so every wait still ends.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "platform/sdl/sdl.h"

namespace platform::sdl {
namespace {

constexpr unsigned WAVERR_UNPREPARED = 34;
constexpr int kMaxStreams = 8;

// A device buffer of about 20 ms: a sound starts soon after its write.
Uint16 DeviceSamples(std::uint32_t rate) {
  if (rate <= 16000) return 256;
  if (rate <= 32000) return 512;
  return 1024;
}

SDL_AudioSpec SpecOf(std::uint32_t rate, int bits, int channels, SDL_AudioCallback callback,
                     void* user) {
  SDL_AudioSpec s;
  SDL_zero(s);
  s.freq = static_cast<int>(rate);
  s.format = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  s.channels = static_cast<Uint8>(channels);
  s.samples = DeviceSamples(rate);
  s.callback = callback;
  s.userdata = user;
  return s;
}

// Plays silently in real time: calls consume(bytes) for the bytes that
// would have sounded since the last call.
class SilentClock {
 public:
  template <typename Consume>
  void Start(std::uint32_t bytesPerSec, std::uint32_t blockAlign, Consume consume) {
    stop_ = false;
    thread_ = std::thread([this, bytesPerSec, blockAlign, consume] {
      using Clock = std::chrono::steady_clock;
      const auto start = Clock::now();
      std::uint64_t done = 0;
      std::unique_lock<std::mutex> lock(m_);
      while (!stop_) {
        cv_.wait_for(lock, std::chrono::milliseconds(5));
        if (stop_) break;
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        std::uint64_t due = static_cast<std::uint64_t>(us) * bytesPerSec / 1000000;
        due -= due % std::max<std::uint32_t>(blockAlign, 1);
        if (due > done) {
          const std::uint64_t n = due - done;
          done = due;
          lock.unlock();
          consume(static_cast<std::size_t>(n));
          lock.lock();
        }
      }
    });
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool Running() const { return thread_.joinable(); }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

// One open waveOut handle.
struct Stream {
  HWAVEOUT handle = 0;
  HWND callback = 0;
  WaveFormat format;
  SDL_AudioDeviceID device = 0;  // 0: the silent clock plays it
  SilentClock silent;
  Uint8 silence = 0;
  std::mutex m;
  std::deque<WaveHeader*> queue;
  std::size_t position = 0;  // bytes of the front header already played

  // Moves up to n bytes from the queue to out (nullptr: nowhere), returns
  // every finished header; fills the rest of out with silence.
  void Consume(Uint8* out, std::size_t n) {
    std::lock_guard<std::mutex> lock(m);
    while (!queue.empty()) {
      WaveHeader* h = queue.front();
      const std::size_t left = h->bufferLength > position ? h->bufferLength - position : 0;
      if (left > 0 && n == 0) break;
      const std::size_t take = std::min(left, n);
      if (take > 0) {
        if (out) {
          std::memcpy(out, h->data + position, take);
          out += take;
        }
        n -= take;
        position += take;
      }
      if (position < h->bufferLength) break;
      queue.pop_front();
      position = 0;
      Finish(h);
    }
    if (out && n > 0) std::memset(out, silence, n);
  }

  // The caller holds m.
  void Finish(WaveHeader* h) {
    h->flags = (h->flags & ~WHDR_INQUEUE) | WHDR_DONE;
    if (callback != 0)
      PostMessage(callback, MM_WOM_DONE, static_cast<WPARAM>(handle), reinterpret_cast<LPARAM>(h));
  }

  static void SDLCALL Callback(void* user, Uint8* out, int len) {
    static_cast<Stream*>(user)->Consume(out, static_cast<std::size_t>(std::max(len, 0)));
  }
};

// A sound played on its own device, once or looping (sndPlaySound, beep).
struct OneShot {
  SDL_AudioDeviceID device = 0;
  std::mutex m;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0, position = 0;
  bool loop = false;
  Uint8 silence = 0;

  static void SDLCALL Callback(void* user, Uint8* out, int len) {
    auto* s = static_cast<OneShot*>(user);
    std::lock_guard<std::mutex> lock(s->m);
    std::size_t n = static_cast<std::size_t>(std::max(len, 0));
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
    if (n > 0) std::memset(out, s->silence, n);
  }

  void Stop() {
    if (device != 0) SDL_CloseAudioDevice(device);
    device = 0;
    data = nullptr;
    size = position = 0;
  }

  bool Start(const std::uint8_t* samples, std::size_t bytes, std::uint32_t rate, int bits,
             int channels, bool looping) {
    Stop();
    data = samples;
    size = bytes;
    position = 0;
    loop = looping;
    SDL_AudioSpec want = SpecOf(rate, bits, channels, &OneShot::Callback, this);
    SDL_AudioSpec have;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
      data = nullptr;
      size = 0;
      return false;
    }
    silence = have.silence;
    SDL_PauseAudioDevice(device, 0);
    return true;
  }
};

struct WavImage {
  WaveFormat format;
  const std::uint8_t* samples = nullptr;
  std::size_t size = 0;
};

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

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
  SdlAudio() { ready_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }

  ~SdlAudio() override {
    for (auto& s : streams_) {
      if (s) {
        Reset(s->handle);
        Stop(*s);
        s.reset();
      }
    }
    sound_.Stop();
    beep_.Stop();
    if (ready_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  unsigned NumDevs() override {
    if (!ready_) return 0;
    return static_cast<unsigned>(std::max(0, SDL_GetNumAudioDevices(0)));
  }

  unsigned DevCaps(unsigned id, std::string& name) override {
    if (id >= NumDevs()) return MMSYSERR_BADDEVICEID;
    const char* n = SDL_GetAudioDeviceName(static_cast<int>(id), 0);
    if (!n) return MMSYSERR_BADDEVICEID;
    name = n;
    return MMSYSERR_NOERROR;
  }

  unsigned Open(HWAVEOUT& handle, int deviceId, const WaveFormat& format, HWND callback) override {
    if (deviceId != WAVE_MAPPER && (deviceId < 0 || static_cast<unsigned>(deviceId) >= NumDevs()))
      return MMSYSERR_BADDEVICEID;
    if (!FormatSupported(format)) return WAVERR_BADFORMAT;
    int slot = 0;
    while (slot < kMaxStreams && streams_[slot]) ++slot;
    if (slot == kMaxStreams) return MMSYSERR_ALLOCATED;

    auto s = std::make_unique<Stream>();
    s->handle = slot + 1;
    s->callback = callback;
    s->format = format;
    if (ready_) {
      const char* name = deviceId == WAVE_MAPPER ? nullptr : SDL_GetAudioDeviceName(deviceId, 0);
      SDL_AudioSpec want = SpecOf(format.samplesPerSec, format.bitsPerSample, format.channels,
                                  &Stream::Callback, s.get());
      SDL_AudioSpec have;
      s->device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
      if (s->device != 0) s->silence = have.silence;
      // A named device that cannot be opened is an error; the default
      // device falls back to silence.
      if (s->device == 0 && deviceId != WAVE_MAPPER) return MMSYSERR_ALLOCATED;
    }
    if (s->device == 0) {
      const std::uint32_t block =
          static_cast<std::uint32_t>(format.bitsPerSample / 8) * format.channels;
      Stream* raw = s.get();
      raw->silent.Start(block * format.samplesPerSec, block,
                        [raw](std::size_t n) { raw->Consume(nullptr, n); });
    } else {
      SDL_PauseAudioDevice(s->device, 0);
    }
    handle = s->handle;
    streams_[slot] = std::move(s);
    return MMSYSERR_NOERROR;
  }

  unsigned Prepare(HWAVEOUT handle, WaveHeader* header) override {
    Stream* s = StreamOf(handle);
    if (!s) return MMSYSERR_INVALHANDLE;
    if (!header) return MMSYSERR_ERROR;
    std::lock_guard<std::mutex> lock(s->m);
    header->flags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }

  unsigned Write(HWAVEOUT handle, WaveHeader* header) override {
    Stream* s = StreamOf(handle);
    if (!s) return MMSYSERR_INVALHANDLE;
    if (!header || (!header->data && header->bufferLength > 0)) return MMSYSERR_ERROR;
    std::lock_guard<std::mutex> lock(s->m);
    if (!(header->flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (header->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->flags = (header->flags & ~WHDR_DONE) | WHDR_INQUEUE;
    s->queue.push_back(header);
    return MMSYSERR_NOERROR;
  }

  unsigned Unprepare(HWAVEOUT handle, WaveHeader* header) override {
    Stream* s = StreamOf(handle);
    if (!s) return MMSYSERR_INVALHANDLE;
    if (!header) return MMSYSERR_ERROR;
    std::lock_guard<std::mutex> lock(s->m);
    if (header->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->flags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }

  unsigned Reset(HWAVEOUT handle) override {
    Stream* s = StreamOf(handle);
    if (!s) return MMSYSERR_INVALHANDLE;
    std::lock_guard<std::mutex> lock(s->m);
    while (!s->queue.empty()) {
      WaveHeader* h = s->queue.front();
      s->queue.pop_front();
      s->Finish(h);
    }
    s->position = 0;
    return MMSYSERR_NOERROR;
  }

  unsigned Close(HWAVEOUT handle) override {
    Stream* s = StreamOf(handle);
    if (!s) return MMSYSERR_INVALHANDLE;
    {
      std::lock_guard<std::mutex> lock(s->m);
      if (!s->queue.empty()) return WAVERR_STILLPLAYING;
    }
    Stop(*s);
    streams_[handle - 1].reset();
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

  Stream* StreamOf(HWAVEOUT handle) {
    if (handle < 1 || handle > kMaxStreams) return nullptr;
    return streams_[handle - 1].get();
  }

  static void Stop(Stream& s) {
    if (s.device != 0) SDL_CloseAudioDevice(s.device);
    s.device = 0;
    s.silent.Stop();
  }

  bool ready_ = false;
  std::array<std::unique_ptr<Stream>, kMaxStreams> streams_;
  OneShot sound_;
  OneShot beep_;
  std::vector<std::uint8_t> beepSamples_;
};

}  // namespace

std::unique_ptr<AudioBackend> MakeAudioBackend() {
  return std::make_unique<SdlAudio>();
}

}  // namespace platform::sdl
