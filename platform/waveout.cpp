// waveOut*: the open streams and the header rules, shared by every sound
// backend.
#include "platform/waveout.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/backend.h"
#include "platform/internal.h"
#include "platform/messages.h"

namespace platform {

// ---- one stream -----------------------------------------------------------

void WaveStream::Finish(WaveHeader* h) {
  // The flags are settled before the notice goes out, so whoever handles it finds the header done.
  // With no callback window the flags are the only sign.
  h->flags = (h->flags & ~WHDR_INQUEUE) | WHDR_DONE;
  if (callback_ != 0)
    PostMessage(callback_, MM_WOM_DONE, static_cast<WPARAM>(handle_), reinterpret_cast<LPARAM>(h));
}

// One call can cross several headers. With 100 and 50 bytes queued and n = 120, it takes the first
// header whole and finishes it, then takes 20 bytes of the second, which stays in front with
// position_ at 20.
std::size_t WaveStream::Consume(std::uint8_t* out, std::size_t n) {
  std::lock_guard lock(mutex_);
  std::size_t taken = 0;
  while (!queue_.empty()) {
    WaveHeader* h = queue_.front();
    // The minimum keeps the unsigned subtraction from wrapping should bufferLength be lowered
    // below position_ while the header is queued.
    const std::size_t left = h->bufferLength - std::min<std::size_t>(position_, h->bufferLength);
    const std::size_t take = std::min(left, n - taken);
    if (take > 0) {
      if (out) std::memcpy(out + taken, h->data + position_, take);
      taken += take;
      position_ += take;
    }
    // Out of room with bytes still left in this header. An empty header has take and left both 0,
    // so it passes on and is finished even when n is used up.
    if (take < left) break;
    queue_.pop_front();
    position_ = 0;
    Finish(h);
  }
  return taken;
}

// An empty header at the front also answers 0, so a caller that must tell it from an empty queue
// has to ask Empty as well.
std::size_t WaveStream::FrontLeft() const {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return 0;
  return queue_.front()->bufferLength -
         std::min<std::size_t>(position_, queue_.front()->bufferLength);
}

bool WaveStream::Empty() const {
  std::lock_guard lock(mutex_);
  return queue_.empty();
}

// ---- the open streams -----------------------------------------------------

struct WaveQueue {
  static constexpr int kMaxStreams = 8;
  struct Open {
    std::unique_ptr<WaveStream> stream;
    std::unique_ptr<WavePlayer> player;
  };
  std::array<Open, kMaxStreams> open;
  // Handles count upwards and are not given out again on close, so a stale handle finds no stream
  // instead of somebody else's.
  HWAVEOUT lastHandle = 0;
  std::optional<unsigned> failUnprepare;

  Open* Find(HWAVEOUT handle) {
    if (handle <= 0) return nullptr;
    for (Open& o : open)
      if (o.stream && o.stream->Handle() == handle) return &o;
    return nullptr;
  }

  // The queue keeps the pointer, not a copy: the header and its data must stay alive until the
  // header comes back. Clearing WHDR_DONE lets a header that was played be written again without
  // preparing it anew.
  static unsigned Write(WaveStream& s, WaveHeader* h) {
    std::lock_guard lock(s.mutex_);
    if (!(h->flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (h->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    h->flags = (h->flags & ~WHDR_DONE) | WHDR_INQUEUE;
    s.queue_.push_back(h);
    return MMSYSERR_NOERROR;
  }
  static unsigned Unprepare(WaveStream& s, WaveHeader* h) {
    std::lock_guard lock(s.mutex_);
    if (h->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    h->flags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  // Every queued header comes back, in queue order.
  static void ReturnAll(WaveStream& s) {
    std::lock_guard lock(s.mutex_);
    while (!s.queue_.empty()) {
      WaveHeader* h = s.queue_.front();
      s.queue_.pop_front();
      s.Finish(h);
    }
    // The front header may have been partly played; the next one written must start at its first
    // byte.
    s.position_ = 0;
  }

  // A player may hold a reference to its stream, so the stream has to be freed second.
  void Close(Open& o) {
    o.player.reset();  // no Consume after this
    o.stream.reset();
  }
};

namespace internal {
// Recursive, so a thread that already holds the lock may call the waveOut functions. As a
// function-local static it is built on first use, whatever the order of static initialisation.
std::recursive_mutex& AudioMutex() {
  static std::recursive_mutex m;
  return m;
}
}  // namespace internal

namespace {

using AudioLock = std::lock_guard<std::recursive_mutex>;

// Never destroyed: the installed backends close its streams when they go.
WaveQueue& g_queue = *new WaveQueue;

// A header the device could read: a null header or a null buffer with a
// length is a bad parameter.
bool ValidHeader(const WaveHeader* h) {
  return h && (h->data || h->bufferLength == 0);
}

// The derived fields must agree with the basic ones: 16 bits and 2 channels make a block of 4
// bytes, and at 44100 samples per second avgBytesPerSec must be 176400.
bool FormatConsistent(const WaveFormat& f) {
  const unsigned block = static_cast<unsigned>(f.bitsPerSample / 8) * f.channels;
  return FormatSupported(f) && f.blockAlign == block && f.avgBytesPerSec == f.samplesPerSec * block;
}

}  // namespace

unsigned waveOutGetNumDevs() {
  AudioLock lock(internal::AudioMutex());
  return Audio().NumDevs();
}

unsigned waveOutGetDevCaps(unsigned deviceId, std::string& productName) {
  AudioLock lock(internal::AudioMutex());
  if (deviceId >= Audio().NumDevs()) return MMSYSERR_BADDEVICEID;
  return Audio().DevCaps(deviceId, productName);
}

// The slot, the handle number and the caller's handle change only once the backend has delivered a
// player, so a failed open leaves all three as they were.
unsigned waveOutOpen(HWAVEOUT& handle, int deviceId, const WaveFormat& format,
                     HWND callbackWindow) {
  AudioLock lock(internal::AudioMutex());
  AudioBackend& audio = Audio();
  if (deviceId != WAVE_MAPPER &&
      (deviceId < 0 || static_cast<unsigned>(deviceId) >= audio.NumDevs()))
    return MMSYSERR_BADDEVICEID;
  if (!FormatConsistent(format)) return WAVERR_BADFORMAT;
  auto free = std::find_if(g_queue.open.begin(), g_queue.open.end(),
                           [](const WaveQueue::Open& o) { return !o.stream; });
  if (free == g_queue.open.end()) return MMSYSERR_ALLOCATED;
  auto stream =
      std::make_unique<WaveStream>(g_queue.lastHandle + 1, deviceId, format, callbackWindow);
  std::unique_ptr<WavePlayer> player;
  // The backend may keep a reference to the stream: moving the unique_ptr into the slot later does
  // not move the object itself.
  const unsigned result = audio.Open(*stream, player);
  if (result != MMSYSERR_NOERROR) return result;
  // Success without a player counts as an error, because write and reset use the player of an open
  // stream without testing it.
  if (!player) return MMSYSERR_ERROR;
  // Streams close before the statics their players use go away.
  static const bool closeAtExit = std::atexit([] { CloseAllWaveStreams(); }) == 0;
  (void)closeAtExit;
  handle = ++g_queue.lastHandle;
  free->stream = std::move(stream);
  free->player = std::move(player);
  return MMSYSERR_NOERROR;
}

unsigned waveOutPrepareHeader(HWAVEOUT handle, WaveHeader* header) {
  AudioLock lock(internal::AudioMutex());
  if (!g_queue.Find(handle)) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(header)) return MMSYSERR_INVALPARAM;
  header->flags |= WHDR_PREPARED;  // preparing twice changes nothing
  return MMSYSERR_NOERROR;
}

unsigned waveOutWrite(HWAVEOUT handle, WaveHeader* header) {
  AudioLock lock(internal::AudioMutex());
  WaveQueue::Open* o = g_queue.Find(handle);
  if (!o) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(header)) return MMSYSERR_INVALPARAM;
  const unsigned result = WaveQueue::Write(*o->stream, header);
  // Told only after the header is in the queue, so a player woken by this call finds it there. A
  // refused header is not announced.
  if (result == MMSYSERR_NOERROR) o->player->Queued(*header);
  return result;
}

unsigned waveOutUnprepareHeader(HWAVEOUT handle, WaveHeader* header) {
  AudioLock lock(internal::AudioMutex());
  WaveQueue::Open* o = g_queue.Find(handle);
  if (!o) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(header)) return MMSYSERR_INVALPARAM;
  // A planned failure is used up by one call. It comes after the handle and header checks and
  // leaves the header's flags untouched.
  if (g_queue.failUnprepare) {
    const unsigned code = *g_queue.failUnprepare;
    g_queue.failUnprepare.reset();
    return code;
  }
  return WaveQueue::Unprepare(*o->stream, header);
}

unsigned waveOutReset(HWAVEOUT handle) {
  AudioLock lock(internal::AudioMutex());
  WaveQueue::Open* o = g_queue.Find(handle);
  if (!o) return MMSYSERR_INVALHANDLE;
  // The queue is emptied before the player hears of the reset. A Consume that slips in between the
  // two finds nothing to take.
  WaveQueue::ReturnAll(*o->stream);
  o->player->Reset();
  return MMSYSERR_NOERROR;
}

unsigned waveOutClose(HWAVEOUT handle) {
  AudioLock lock(internal::AudioMutex());
  WaveQueue::Open* o = g_queue.Find(handle);
  if (!o) return MMSYSERR_INVALHANDLE;
  // A stream with headers queued stays open; the caller must let them play out or call
  // waveOutReset first.
  if (!o->stream->Empty()) return WAVERR_STILLPLAYING;
  g_queue.Close(*o);
  return MMSYSERR_NOERROR;
}

void CloseAllWaveStreams() {
  AudioLock lock(internal::AudioMutex());
  // The device goes with its backend: queued buffers are dropped untouched,
  // as their owners may be gone already.
  for (WaveQueue::Open& o : g_queue.open)
    if (o.stream) g_queue.Close(o);
  g_queue.failUnprepare.reset();
}

namespace testing {
void FailNextUnprepare(unsigned code) {
  g_queue.failUnprepare = code;
}
}  // namespace testing

// ---- the silent player ----------------------------------------------------

namespace {

// Sleeps until the front header would have sounded to its end, takes the
// bytes due and sleeps again; with nothing queued it sleeps until a write.
class SilentPlayer final : public WavePlayer {
 public:
  explicit SilentPlayer(WaveStream& stream)
      : stream_(stream),
        bytesPerSec_(std::max<std::uint32_t>(stream.Format().avgBytesPerSec, 1)),
        block_(std::max<std::uint32_t>(stream.Format().blockAlign, 1)),
        thread_([this] { Run(); }) {}
  // The flag is set under m_ so that the wake-up cannot fall between the thread's test of it and
  // its going to sleep. The join ensures that the thread no longer touches the stream once the
  // player is gone.
  ~SilentPlayer() override {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Queued(const WaveHeader&) override {
    {
      std::lock_guard lock(m_);
      ++writes_;
    }
    cv_.notify_all();
  }
  void Reset() override {
    {
      std::lock_guard lock(m_);
      restart_ = true;
    }
    cv_.notify_all();
  }

 private:
  using Clock = std::chrono::steady_clock;

  // Due times are reckoned from origin, the moment play began after an idle spell, and not from
  // the last wake-up, so small delays do not add up. A reset or an empty queue makes the next
  // header start a new origin.
  void Run() {
    std::unique_lock lock(m_);
    Clock::time_point origin;
    std::uint64_t taken = 0;  // bytes taken since origin
    bool idle = true;
    while (!stop_) {
      if (restart_) {
        restart_ = false;
        idle = true;
      }
      // Noted before the queue is looked at with m_ released. A write that lands in between
      // changes writes_, so the wait below ends at once and the header is not missed.
      const std::uint64_t seen = writes_;
      lock.unlock();
      const bool empty = stream_.Empty();
      const std::size_t left = stream_.FrontLeft();
      lock.lock();
      if (empty) {
        idle = true;
        cv_.wait(lock, [&] { return stop_ || restart_ || writes_ != seen; });
        continue;
      }
      if (idle) {
        idle = false;
        origin = Clock::now();
        taken = 0;
      }
      // The front header ends after its last whole frame.
      std::uint64_t end = taken + left;
      // Rounds up to a whole frame: with a block of 4, an end of 10 becomes 12, while 12 stays 12.
      end += (block_ - end % block_) % block_;
      // The division rounds up too, so the thread does not wake before the frame is over: 4 bytes
      // at 176400 per second take 22.7 µs and are due after 23.
      const auto due =
          origin + std::chrono::microseconds((end * 1000000 + bytesPerSec_ - 1) / bytesPerSec_);
      // Only a stop or a reset cuts this sleep short. A new write joins the back of the queue and
      // cannot change when the front header ends.
      if (cv_.wait_until(lock, due, [&] { return stop_ || restart_; })) continue;
      const auto us =
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - origin).count();
      std::uint64_t now = static_cast<std::uint64_t>(us) * bytesPerSec_ / 1000000;
      now -= now % block_;
      // At least the rest of the front header, so that it is finished; more if the thread woke
      // late. With taken 0, left 4000 and now 10000, it asks for 10000 bytes and so also finishes
      // later headers that end within them.
      const std::uint64_t n = std::max<std::uint64_t>(now > taken ? now - taken : 0, left);
      lock.unlock();
      stream_.Consume(nullptr, static_cast<std::size_t>(n));
      lock.lock();
      // Follows the clock and not what Consume found. If the queue ran dry during a late wake-up,
      // a header written since then starts from the present time, not in the past.
      taken += n;
    }
  }

  WaveStream& stream_;
  const std::uint32_t bytesPerSec_;
  const std::uint32_t block_;
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool restart_ = false;
  std::uint64_t writes_ = 0;
  // Declared last, so the mutex, the condition and the flags exist before Run starts using them.
  std::thread thread_;
};

}  // namespace

// The player keeps a reference, so the stream must outlive it.
std::unique_ptr<WavePlayer> MakeSilentPlayer(WaveStream& stream) {
  return std::make_unique<SilentPlayer>(stream);
}

}  // namespace platform
