// What a backend supplies. The free functions of the other headers route to
// the installed backends; the message queue, the update region and the
// window procedure live in the core and are shared by every backend.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/types.h"
#include "platform/waveout.h"
#include "platform/window.h"

namespace platform {

class ClockBackend {
 public:
  virtual ~ClockBackend() = default;
  virtual TimeOfDay LocalTime() = 0;
  virtual void Sleep(int milliseconds) = 0;
  virtual std::uint32_t TickCount() = 0;
  // Blocks until WakeWaiters, an OS event or the timeout. The virtual clock
  // instead advances to the next due event and fires it.
  virtual void WaitForEvent(int timeoutMs) = 0;
  virtual void WakeWaiters() = 0;  // thread-safe
};

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  // Moves pending OS input into the message queue (PostMessage) and keeps
  // the key state current. Main thread only.
  virtual void PollEvents() = 0;
  virtual bool Create(const std::string& title, int width, int height,
                      const MinMaxInfo& limits) = 0;
  virtual void Show(bool maximized) = 0;
  virtual void Destroy() = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void EnableClose() = 0;
  virtual Rect WindowRect() = 0;
  virtual bool Active() = 0;
  virtual int SystemMetrics(int index) = 0;
  virtual Rect WorkArea() = 0;

  virtual int CreateFont(int height, int width, int weight, const std::string& face) = 0;
  virtual void DeleteFont(int font) = 0;
  virtual TextMetrics Metrics(int font) = 0;

  virtual void TextOut(int font, int x, int y, std::string_view text, COLORREF fg, COLORREF bg) = 0;
  virtual void BitBlt(int dx, int dy, int w, int h, int sx, int sy) = 0;
  virtual void FillRect(const Rect& rect, COLORREF colour) = 0;
  // End of a drawing context or a paint: show what was drawn.
  virtual void Present() = 0;
  // The program is about to sleep without looking at its messages: show
  // anything still held back.
  virtual void BeforeSleep() {}

  virtual void CreateCaret(int width, int height) = 0;
  virtual void SetCaretPos(int x, int y) = 0;
  virtual void ShowCaret() = 0;
  virtual void DestroyCaret() = 0;

  virtual short KeyState(int vk) = 0;
  virtual short AsyncKeyState(int vk) = 0;

  virtual void MessageBox(const std::string& title, const std::string& text) = 0;
};

// Sound output. The header rules of waveOut* live in the queue core
// (platform/waveout.h); a backend supplies its devices and plays streams.
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual unsigned NumDevs() = 0;
  virtual unsigned DevCaps(unsigned id, std::string& name) = 0;
  // A stream opens: its device number (WAVE_MAPPER or below NumDevs) and
  // format are valid. Answers 0 and the stream's player, or an error code.
  virtual unsigned Open(WaveStream& stream, std::unique_ptr<WavePlayer>& player) = 0;
  virtual bool PlaySoundImage(const std::uint8_t* image, std::size_t size, bool loop) = 0;
  virtual void StopSound() = 0;
  virtual void Beep() = 0;
};

class BrailleBackend {
 public:
  virtual ~BrailleBackend() = default;
  virtual void Beep(std::intptr_t /*handle*/) {}
  virtual bool Available() = 0;
  virtual std::intptr_t Open(const std::string& port, HWND window, UINT message) = 0;
  virtual int CellCount(std::intptr_t handle) = 0;
  virtual void Write(std::intptr_t handle, int first, int count, const std::uint8_t* dots) = 0;
  virtual void Configure(std::intptr_t handle, int mode) = 0;
  virtual std::string DisplayName(std::intptr_t handle) = 0;
  virtual std::string FirmwareVersion(std::intptr_t handle) = 0;
  virtual void Close(std::intptr_t handle) = 0;
};

// The real clock (std::chrono, a condition variable for WaitForEvent); the
// SDL and terminal platforms use it.
std::unique_ptr<ClockBackend> MakeRealClock();

// Replaces the installed backends (and resets the queue and window state);
// the replaced ones go down in dependency order, the clock last. A null
// backend keeps the one installed. Using a service before anything was
// installed for it ends the program with a message.
void InstallBackends(std::unique_ptr<ClockBackend> clock, std::unique_ptr<WindowBackend> window,
                     std::unique_ptr<AudioBackend> audio, std::unique_ptr<BrailleBackend> braille);
ClockBackend& Clock();
WindowBackend& Window();
AudioBackend& Audio();
BrailleBackend& Braille();

// The real program: the window, audio and Braille drivers chosen as
// platform/drivers/drivers.h says (by default the SDL2 window when a
// graphical display is there, else the terminal; SDL audio; BrlAPI), the
// system voices (espeak-ng, Speech Dispatcher) and the
// real clock. Returns false, with a message on standard error, when a
// service has no driver that can run.
bool StartRealPlatform();

}  // namespace platform
