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
  h->flags = (h->flags & ~WHDR_INQUEUE) | WHDR_DONE;
  if (callback_ != 0) done_.push_back(h);
}

// The notices of the headers Finish marked, posted outside the lock and in
// queue order: one thread at a time posts, and posts what others add
// meanwhile.
void WaveStream::Deliver() {
  std::unique_lock lock(mutex_);
  if (delivering_) return;
  delivering_ = true;
  while (!done_.empty()) {
    WaveHeader* h = done_.front();
    done_.pop_front();
    lock.unlock();
    PostMessage(callback_, MM_WOM_DONE, static_cast<WPARAM>(handle_), reinterpret_cast<LPARAM>(h));
    lock.lock();
  }
  delivering_ = false;
}

std::size_t WaveStream::Consume(std::uint8_t* out, std::size_t n) {
  std::size_t taken = 0;
  {
    std::lock_guard lock(mutex_);
    while (!queue_.empty()) {
      WaveHeader* h = queue_.front();
      const std::size_t left = h->bufferLength - std::min<std::size_t>(position_, h->bufferLength);
      const std::size_t take = std::min(left, n - taken);
      if (take > 0) {
        if (out) std::memcpy(out + taken, h->data + position_, take);
        taken += take;
        position_ += take;
      }
      if (take < left) break;
      queue_.pop_front();
      position_ = 0;
      Finish(h);
    }
  }
  Deliver();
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

// Lock order: WaveQueue::mutex, then a stream's mutex_. Neither is held
// across a call into a backend, a player or PostMessage: a waveOut*
// function finds its stream under the table's lock, changes the headers
// under the stream's, and calls the player with neither held. An open
// stream stays alive while a call that found it still uses it.
struct WaveQueue {
  static constexpr int kMaxStreams = 8;
  struct Open {
    std::unique_ptr<WaveStream> stream;  // null: the slot is being opened
    std::unique_ptr<WavePlayer> player;
    ~Open() { player.reset(); }  // no Consume after this, then the stream goes
  };
  std::mutex mutex;
  std::array<std::shared_ptr<Open>, kMaxStreams> open;
  // Handles count upwards and are not given out again on close, so a stale handle finds no stream
  // instead of somebody else's.
  HWAVEOUT lastHandle = 0;
  std::optional<unsigned> failUnprepare;

  std::shared_ptr<Open> Find(HWAVEOUT handle) {
    if (handle <= 0) return nullptr;
    std::lock_guard lock(mutex);
    for (const std::shared_ptr<Open>& o : open)
      if (o && o->stream && o->stream->Handle() == handle) return o;
    return nullptr;
  }

  static void Prepare(WaveStream& s, WaveHeader* h) {
    std::lock_guard lock(s.mutex_);
    h->flags |= WHDR_PREPARED;  // preparing twice changes nothing
  }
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
    {
      std::lock_guard lock(s.mutex_);
      while (!s.queue_.empty()) {
        WaveHeader* h = s.queue_.front();
        s.queue_.pop_front();
        s.Finish(h);
      }
      s.position_ = 0;
    }
    s.Deliver();
  }
};

namespace {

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
  return Audio().NumDevs();
}

unsigned waveOutGetDevCaps(unsigned deviceId, std::string& productName) {
  AudioBackend& audio = Audio();
  if (deviceId >= audio.NumDevs()) return MMSYSERR_BADDEVICEID;
  return audio.DevCaps(deviceId, productName);
}

unsigned waveOutOpen(HWAVEOUT& handle, int deviceId, const WaveFormat& format,
                     HWND callbackWindow) {
  AudioBackend& audio = Audio();
  if (deviceId != WAVE_MAPPER &&
      (deviceId < 0 || static_cast<unsigned>(deviceId) >= audio.NumDevs()))
    return MMSYSERR_BADDEVICEID;
  if (!FormatConsistent(format)) return WAVERR_BADFORMAT;
  // A slot and a handle are kept while the backend opens its device.
  auto opening = std::make_shared<WaveQueue::Open>();
  std::size_t slot = 0;
  HWAVEOUT h = 0;
  {
    std::lock_guard lock(g_queue.mutex);
    while (slot < g_queue.open.size() && g_queue.open[slot]) ++slot;
    if (slot == g_queue.open.size()) return MMSYSERR_ALLOCATED;
    g_queue.open[slot] = opening;
    h = ++g_queue.lastHandle;
  }
  auto stream = std::make_unique<WaveStream>(h, deviceId, format, callbackWindow);
  std::unique_ptr<WavePlayer> player;
  unsigned result = audio.Open(*stream, player);
  if (result == MMSYSERR_NOERROR && !player) result = MMSYSERR_ERROR;
  if (result != MMSYSERR_NOERROR) {
    player.reset();
    std::lock_guard lock(g_queue.mutex);
    g_queue.open[slot].reset();
    if (g_queue.lastHandle == h) --g_queue.lastHandle;
    return result;
  }
  // Streams close before the statics their players use go away.
  static const bool closeAtExit = std::atexit([] { CloseAllWaveStreams(); }) == 0;
  (void)closeAtExit;
  {
    std::lock_guard lock(g_queue.mutex);
    opening->player = std::move(player);
    opening->stream = std::move(stream);
  }
  handle = h;
  return MMSYSERR_NOERROR;
}

unsigned waveOutPrepareHeader(HWAVEOUT handle, WaveHeader* header) {
  const std::shared_ptr<WaveQueue::Open> o = g_queue.Find(handle);
  if (!o) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(header)) return MMSYSERR_INVALPARAM;
  WaveQueue::Prepare(*o->stream, header);
  return MMSYSERR_NOERROR;
}

unsigned waveOutWrite(HWAVEOUT handle, WaveHeader* header) {
  const std::shared_ptr<WaveQueue::Open> o = g_queue.Find(handle);
  if (!o) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(header)) return MMSYSERR_INVALPARAM;
  const unsigned result = WaveQueue::Write(*o->stream, header);
  if (result == MMSYSERR_NOERROR) o->player->Queued(*header);
  return result;
}

unsigned waveOutUnprepareHeader(HWAVEOUT handle, WaveHeader* header) {
  const std::shared_ptr<WaveQueue::Open> o = g_queue.Find(handle);
  if (!o) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(header)) return MMSYSERR_INVALPARAM;
  {
    std::lock_guard lock(g_queue.mutex);
    if (g_queue.failUnprepare) {
      const unsigned code = *g_queue.failUnprepare;
      g_queue.failUnprepare.reset();
      return code;
    }
  }
  return WaveQueue::Unprepare(*o->stream, header);
}

unsigned waveOutReset(HWAVEOUT handle) {
  const std::shared_ptr<WaveQueue::Open> o = g_queue.Find(handle);
  if (!o) return MMSYSERR_INVALHANDLE;
  WaveQueue::ReturnAll(*o->stream);
  o->player->Reset();
  return MMSYSERR_NOERROR;
}

unsigned waveOutClose(HWAVEOUT handle) {
  std::shared_ptr<WaveQueue::Open> closing;
  {
    std::lock_guard lock(g_queue.mutex);
    for (std::shared_ptr<WaveQueue::Open>& o : g_queue.open) {
      if (!o || !o->stream || o->stream->Handle() != handle || handle <= 0) continue;
      if (!o->stream->Empty()) return WAVERR_STILLPLAYING;
      closing = std::move(o);
      break;
    }
  }
  if (!closing) return MMSYSERR_INVALHANDLE;
  closing.reset();  // the player stops here, with no lock held
  return MMSYSERR_NOERROR;
}

void CloseAllWaveStreams() {
  // The device goes with its backend: queued buffers are dropped untouched,
  // as their owners may be gone already.
  std::array<std::shared_ptr<WaveQueue::Open>, WaveQueue::kMaxStreams> closing;
  {
    std::lock_guard lock(g_queue.mutex);
    for (std::size_t i = 0; i < closing.size(); ++i)
      if (g_queue.open[i] && g_queue.open[i]->stream) closing[i] = std::move(g_queue.open[i]);
    g_queue.failUnprepare.reset();
  }
  for (auto& o : closing) o.reset();
}

namespace testing {
void FailNextUnprepare(unsigned code) {
  std::lock_guard lock(g_queue.mutex);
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
