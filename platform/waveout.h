// The wave-out queue every sound backend shares. The queue owns the header
// rules of waveOut*: which header may be written, unprepared or reset, the
// order buffers come back in and their MM_WOM_DONE notices. A backend only
// consumes bytes at its stream's rate.
//
// Plugging in a backend: derive from AudioBackend (platform/backend.h). Its
// Open gets a WaveStream whose device number and format the queue already
// checked; it answers an error code, or 0 and a WavePlayer that takes the
// stream's bytes with WaveStream::Consume as they sound (from any thread:
// a device callback, a clock thread, virtual time). Consume returns each
// header played to its end in queue order and posts its notice. The
// player's destructor stops it; no Consume may follow. Without a device,
// MakeSilentPlayer plays a stream silently in real time.
//
// Lock order of the sound path, outermost first (a lock is never held
// while one above it is taken):
//   WaveQueue::mutex (the open streams), WaveStream::mutex_ (one stream);
//   then, with both let go, a player's or backend's own locks (the silent
//   player's, the SDL device's, the simulated device's g_sound, the
//   capture's g_timeMutex); SdlSubsystemMutex last. The message queue's lock
//   (PostMessage) is taken with none of them held.
// Any thread may call waveOut* (a speech engine plays from its own). The
// queue's locks (the table of streams, then one stream's queue) are held
// only while it changes its own state, never across a call into a backend,
// a player, PostMessage or a library: a player's Queued and Reset and a
// backend's Open run with no queue lock held, and MM_WOM_DONE notices are
// posted after the stream's lock is let go (in queue order). A player's own
// locks come after the queue's: it may call Consume, FrontLeft and Empty
// while holding none of them across a call out either.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/audio.h"
#include "platform/types.h"

namespace platform {

class WaveStream {
 public:
  WaveStream(HWAVEOUT handle, int device, const WaveFormat& format, HWND callback)
      : handle_(handle), device_(device), format_(format), callback_(callback) {}
  WaveStream(const WaveStream&) = delete;
  WaveStream& operator=(const WaveStream&) = delete;

  HWAVEOUT Handle() const { return handle_; }
  int Device() const { return device_; }  // as opened: WAVE_MAPPER or a number
  const WaveFormat& Format() const { return format_; }

  // Takes up to n bytes from the front of the queue into out (nullptr:
  // nowhere) and returns how many it took; the rest of out is the
  // caller's. Every header played to its end (an empty one as soon as it
  // is reached) comes back done with its notice. Thread-safe.
  std::size_t Consume(std::uint8_t* out, std::size_t n);
  // Bytes still to sound of the header at the front; 0 when none is queued.
  std::size_t FrontLeft() const;
  bool Empty() const;

 private:
  friend struct WaveQueue;
  void Finish(WaveHeader* h);  // under mutex_: marks it done, its notice to go
  void Deliver();              // posts the notices, with mutex_ let go

  const HWAVEOUT handle_;
  const int device_;
  const WaveFormat format_;
  const HWND callback_;
  mutable std::mutex mutex_;
  std::deque<WaveHeader*> queue_;
  std::size_t position_ = 0;      // bytes of the front header already taken
  std::deque<WaveHeader*> done_;  // finished, their notices not posted yet
  bool delivering_ = false;       // a thread is posting done_
};

// How a backend plays one open stream.
class WavePlayer {
 public:
  virtual ~WavePlayer() = default;
  // A header joined the back of the queue (after waveOutWrite's checks,
  // on the writing thread, under the audio lock).
  virtual void Queued(const WaveHeader& /*header*/) {}
  // waveOutReset: every queued buffer has come back and the queue is
  // empty; what the player kept of it is void. Under the audio lock.
  virtual void Reset() {}
};

// Plays a stream silently in real time: each header comes back when it
// would have sounded to its end. Its thread sleeps while nothing is queued.
std::unique_ptr<WavePlayer> MakeSilentPlayer(WaveStream& stream);

// Closes every open stream of the installed audio backend before that
// backend goes away; queued buffers are dropped without notices.
void CloseAllWaveStreams();

namespace testing {
// The next waveOutUnprepareHeader of a valid handle answers code.
void FailNextUnprepare(unsigned code);
}  // namespace testing

}  // namespace platform
