#include "platform/headless/headless.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/internal.h"
#include "platform/livesound.h"
#include "platform/riff.h"

namespace platform::headless {

namespace {

// ---- the capture: virtual time and the sound it heard ----------------------

struct Pending {
  double dueMs;
  WaveStream* stream;
  std::size_t bytes;
};

// Where the heard samples go: streamed into the WAV file after room for its
// header, or counted and dropped. Nothing is kept in memory.
struct Output {
  std::FILE* file = nullptr;
  bool seekable = false;
  bool headerWritten = false;
  std::uint64_t written = 0;  // data bytes
  std::uint64_t limit = kWavDataLimit;
  bool full = false;    // the limit was reached; the rest was dropped
  bool failed = false;  // a write failed
  std::vector<std::uint8_t> staged;

  void Put(const std::uint8_t* data, std::size_t n, std::size_t frameBytes) {
    if (full || failed) return;
    // The cut falls between frames: with 5 bytes of room and 4-byte frames, 4 are used.
    std::uint64_t room = limit - std::min(limit, written);
    room -= room % frameBytes;
    if (n > room) {
      n = static_cast<std::size_t>(room);
      full = true;
    }
    written += n;
    if (!file) return;
    // The header waits for the first data because the file's format is not known before a sound is
    // queued.
    if (!headerWritten) WriteHeader();
    staged.insert(staged.end(), data, data + n);
    if (staged.size() >= 65536) Drain();
  }
  // A seekable file gets a placeholder, rewritten at the end; a pipe gets
  // the sound's format with sizes unknown (all ones).
  void WriteHeader();
  void Drain() {
    if (file && !staged.empty() &&
        std::fwrite(staged.data(), 1, staged.size(), file) != staged.size())
      failed = true;
    // Cleared after a failed write too; `failed` then makes Put drop what follows.
    staged.clear();
  }
};

struct Timeline {
  double nowMs = 0;
  double soundEndMs = 0;  // when the last queued buffer ends
  bool heardAny = false;
  std::deque<Pending> pending;  // in order of their end
  WaveFormat out;               // the file's format: the first sound's
  Output output;
};
Timeline g_time;

// The timeline and the output, changed by the writing thread and by the
// clock; held only for that (and the output's own file writes), never
// across a call into the core: Consume runs with it let go.
std::mutex g_timeMutex;
std::condition_variable g_consumedCv;
int g_consuming = 0;  // Consume calls under way, with g_timeMutex let go

// Returns each buffer due by t, in order, and moves time to t.
void AdvanceTo(double t) {
  std::unique_lock lock(g_timeMutex);
  while (!g_time.pending.empty() && g_time.pending.front().dueMs <= t) {
    Pending p = g_time.pending.front();
    g_time.pending.pop_front();
    g_time.nowMs = std::max(g_time.nowMs, p.dueMs);
    ++g_consuming;  // its stream stays until this is done
    lock.unlock();
    p.stream->Consume(nullptr, p.bytes);
    lock.lock();
    --g_consuming;
    g_consumedCv.notify_all();
  }
  g_time.nowMs = std::max(g_time.nowMs, t);
}

constexpr int kLiveWaitMs = 2000;

class VirtualClock : public ClockBackend {
 public:
  explicit VirtualClock(std::unique_ptr<ClockBackend> real) : real_(std::move(real)) {}
  TimeOfDay LocalTime() override { return real_->LocalTime(); }
  void Sleep(int ms) override {
    double target;
    {
      std::lock_guard lock(g_timeMutex);
      target = g_time.nowMs + std::max(ms, 0);
    }
    AdvanceHeld(target, false);
  }
  std::uint32_t TickCount() override {
    std::lock_guard lock(g_timeMutex);
    return static_cast<std::uint32_t>(g_time.nowMs);
  }
  void WaitForEvent(int timeoutMs) override {
    double target;
    {
      std::lock_guard lock(g_timeMutex);
      target = g_time.nowMs + std::max(timeoutMs, 1);
      if (!g_time.pending.empty()) target = std::min(target, g_time.pending.front().dueMs);
    }
    AdvanceHeld(target, true);
  }
  void WakeWaiters() override {}

 private:
  // Virtual time goes to target; while a live producer still has sound to
  // write (platform/livesound.h), no further than the end of the sound
  // written, waiting in real time for the next write (at most kLiveWaitMs
  // each; a wait for events ends at a write).
  static void AdvanceHeld(double target, bool endAtWrite) {
    for (;;) {
      const std::uint64_t seen = internal::LiveSoundGeneration();
      const bool busy = internal::LiveSoundBusy();
      double soundEnd, now;
      {
        std::lock_guard lock(g_timeMutex);
        soundEnd = g_time.soundEndMs;
        now = g_time.nowMs;
      }
      if (target <= soundEnd || !busy) {
        AdvanceTo(target);
        return;
      }
      AdvanceTo(std::max(now, soundEnd));
      if (!internal::WaitLiveSound(seen, kLiveWaitMs)) {
        AdvanceTo(target);
        return;
      }
      if (endAtWrite) return;
    }
  }
  std::unique_ptr<ClockBackend> real_;
};

// One frame of any PCM format as a value in -1 .. 1 (channels averaged).
double Frame(const std::uint8_t* p, const WaveFormat& f) {
  double sum = 0;
  for (int c = 0; c < f.channels; ++c) {
    // 16-bit samples are signed and little-endian; 8-bit samples are unsigned around 128.
    if (f.bitsPerSample == 16) {
      sum += static_cast<std::int16_t>(p[0] | (p[1] << 8)) / 32768.0;
      p += 2;
    } else {
      sum += (p[0] - 128) / 128.0;
      p += 1;
    }
  }
  return sum / std::max<int>(f.channels, 1);
}

void PutFrame(double v, const WaveFormat& f, std::vector<std::uint8_t>& out) {
  // A value of 1.0 would round to 32768 and not fit 16 bits. In 8 bits the top value still rounds
  // to 256, hence the second clamp to 255.
  v = std::clamp(v, -1.0, 32767.0 / 32768.0);
  for (int c = 0; c < f.channels; ++c) {
    if (f.bitsPerSample == 16) {
      const auto s = static_cast<std::int16_t>(std::lround(v * 32768.0));
      out.push_back(static_cast<std::uint8_t>(s & 0xFF));
      out.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    } else {
      out.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(v * 128.0) + 128, 0L, 255L)));
    }
  }
}

std::size_t FrameBytes(const WaveFormat& f) {
  return static_cast<std::size_t>(std::max<int>(f.channels, 1)) * (f.bitsPerSample == 16 ? 2 : 1);
}

// Builds its frame with PutFrame because silence is 0 in 16-bit sound but 128 in 8-bit. A gap of
// 100 ms at 11025 Hz is 1102.5 frames, rounded to 1103 and written as blocks of 1024 and 79.
void AppendSilence(double ms) {
  const WaveFormat& f = g_time.out;
  const std::size_t frameBytes = FrameBytes(f);
  std::vector<std::uint8_t> frame;
  PutFrame(0, f, frame);
  std::vector<std::uint8_t> block;
  for (int i = 0; i < 1024; ++i) block.insert(block.end(), frame.begin(), frame.end());
  auto frames =
      static_cast<std::uint64_t>(std::max(0.0, std::round(ms * f.samplesPerSec / 1000.0)));
  while (frames > 0 && !g_time.output.full && !g_time.output.failed) {
    const std::uint64_t n = std::min<std::uint64_t>(frames, 1024);
    g_time.output.Put(block.data(), static_cast<std::size_t>(n) * frameBytes, frameBytes);
    frames -= n;
  }
}

// Bytes after the last whole frame are dropped. Sound already in the file's format is passed on
// unchanged.
void AppendSound(const std::uint8_t* data, std::size_t bytes, const WaveFormat& in) {
  const WaveFormat& out = g_time.out;
  const std::size_t inFrame = FrameBytes(in);
  const std::size_t frames = bytes / inFrame;
  if (in.samplesPerSec == out.samplesPerSec && in.channels == out.channels &&
      in.bitsPerSample == out.bitsPerSample) {
    g_time.output.Put(data, frames * inFrame, inFrame);
    return;
  }
  // Picks the input frame at or before each output position, without filtering: from 22050 to
  // 11025 Hz the ratio is 2, so frames 0, 2, 4 are used. With no input frames the loop does not
  // run, so frames - 1 cannot wrap.
  const double ratio = static_cast<double>(in.samplesPerSec) / out.samplesPerSec;
  const auto outFrames = static_cast<std::size_t>(frames / ratio);
  std::vector<std::uint8_t> converted;
  for (std::size_t i = 0; i < outFrames; ++i) {
    const std::size_t j = std::min(frames - 1, static_cast<std::size_t>(i * ratio));
    PutFrame(Frame(data + j * inFrame, in), out, converted);
  }
  g_time.output.Put(converted.data(), converted.size(), FrameBytes(out));
}

// Hears each buffer when it is written and returns it when virtual time
// reaches its end.
class CapturePlayer final : public WavePlayer {
 public:
  explicit CapturePlayer(WaveStream& stream) : stream_(stream) {}
  ~CapturePlayer() override {
    std::unique_lock lock(g_timeMutex);
    Forget();
    g_consumedCv.wait(lock, [] { return g_consuming == 0; });
  }
  void Queued(const WaveHeader& header) override {
    std::lock_guard lock(g_timeMutex);
    const WaveFormat& format = stream_.Format();
    if (!g_time.heardAny) {
      g_time.out = format;
      g_time.heardAny = true;
      g_time.soundEndMs = g_time.nowMs;
    }
    const double start = std::max(g_time.nowMs, g_time.soundEndMs);
    if (start > g_time.soundEndMs) AppendSilence(start - g_time.soundEndMs);
    AppendSound(header.data, header.bufferLength, format);
    const double ms = 1000.0 * (header.bufferLength / FrameBytes(format)) / format.samplesPerSec;
    g_time.soundEndMs = start + ms;
    g_time.pending.push_back({g_time.soundEndMs, &stream_, header.bufferLength});
  }
  void Reset() override {
    std::lock_guard lock(g_timeMutex);
    Forget();
    g_time.soundEndMs = g_time.nowMs;
  }

 private:
  void Forget() {  // under g_timeMutex
    auto& p = g_time.pending;
    p.erase(
        std::remove_if(p.begin(), p.end(), [&](const Pending& e) { return e.stream == &stream_; }),
        p.end());
  }
  WaveStream& stream_;
};

class CaptureAudio : public AudioBackend {
 public:
  unsigned NumDevs() override { return 1; }
  unsigned DevCaps(unsigned id, std::string& name) override {
    if (id != 0) return MMSYSERR_BADDEVICEID;
    name = "WAV file";
    return MMSYSERR_NOERROR;
  }
  unsigned Open(WaveStream& stream, std::unique_ptr<WavePlayer>& player) override {
    player = std::make_unique<CapturePlayer>(stream);
    return MMSYSERR_NOERROR;
  }
  bool PlaySoundImage(const std::uint8_t*, std::size_t, bool) override { return true; }
  void StopSound() override {}
  void Beep() override {}
};

// The canonical 44-byte header for `dataBytes` of sound in format f.
void PutHeader(std::FILE* out, const WaveFormat& f, std::uint32_t dataBytes) {
  const auto h = riff::WaveHeader(dataBytes, f.samplesPerSec, f.channels, f.bitsPerSample);
  std::fwrite(h.data(), 1, h.size(), out);
}

void Output::WriteHeader() {
  headerWritten = true;
  PutHeader(file, g_time.out, seekable ? 0 : 0xFFFFFFFFu);
}

}  // namespace

Capture MakeCapture(const CaptureTarget& target) {
  // Closes the file of a capture that was never finished; virtual time then restarts at 0.
  if (g_time.output.file) std::fclose(g_time.output.file);
  g_time = Timeline{};
  // Dropped sound has no size limit.
  g_time.output.limit =
      target.wavPath.empty() ? UINT64_MAX : std::min(target.limitBytes, kWavDataLimit);
  Capture c;
  if (!target.wavPath.empty()) {
    g_time.output.file = std::fopen(target.wavPath.c_str(), "wb");
    if (!g_time.output.file) return c;
    // A seek by zero moves nothing but fails on a pipe, which shows whether the header can be
    // rewritten later.
    g_time.output.seekable = std::fseek(g_time.output.file, 0, SEEK_CUR) == 0;
  }
  // The real clock serves only LocalTime; ticks, sleeps and waits are virtual.
  c.clock = std::make_unique<VirtualClock>(MakeRealClock());
  c.audio = std::make_unique<CaptureAudio>();
  return c;
}

bool CaptureFull() {
  std::lock_guard lock(g_timeMutex);
  return g_time.output.full;
}

CaptureEnd FinishCapture() {
  Output& o = g_time.output;
  if (!o.file) return o.full ? CaptureEnd::TooLong : CaptureEnd::Done;
  o.Drain();
  const WaveFormat f = g_time.heardAny ? g_time.out : WaveFormat{};
  // No header yet means no sound reached the file, so a complete header for zero bytes is written,
  // which works on a pipe too.
  if (!o.headerWritten) {
    PutHeader(o.file, f, static_cast<std::uint32_t>(o.written));
  } else if (o.seekable && std::fseek(o.file, 0, SEEK_SET) == 0) {
    PutHeader(o.file, f, static_cast<std::uint32_t>(o.written));
  }
  // PutHeader ignores its write results, so ferror catches them here, and fclose reports a failure
  // to write the last buffered bytes. A failed write takes precedence over TooLong.
  const bool ok = std::ferror(o.file) == 0 && !o.failed;
  const bool closed = std::fclose(o.file) == 0;
  o.file = nullptr;
  if (!ok || !closed) return CaptureEnd::WriteFailed;
  return o.full ? CaptureEnd::TooLong : CaptureEnd::Done;
}

}  // namespace platform::headless
