// The core shared by every backend: installed backends, the message queue,
// the window state and drawing context, the clock functions, random numbers
// and the end of the program.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/internal.h"
#include "platform/messages.h"
#include "platform/misc.h"
#include "platform/window.h"

namespace platform {
namespace {

// ---- the real clock -------------------------------------------------------

class RealClock : public ClockBackend {
 public:
  // Seconds and milliseconds come from the same reading of the clock, so they cannot straddle a
  // change of second.
  TimeOfDay LocalTime() override {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    return TimeOfDay{tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms.count())};
  }
  void Sleep(int milliseconds) override {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
  // Counts on the steady clock, which setting the time of day does not move. The cast keeps the
  // low 32 bits, so the tick wraps to 0 after 4294967296 ms, about 49.7 days; unsigned differences
  // stay right across the wrap.
  std::uint32_t TickCount() override {
    auto d = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  }
  // woken_ remembers a wake that came before the wait began, so a message posted between the
  // caller's last check and this call ends the wait at once. Several wakes before one wait count
  // as one. A negative timeout is taken as 0.
  void WaitForEvent(int timeoutMs) override {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [&] { return woken_; });
    woken_ = false;
  }
  void WakeWaiters() override {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
};

// The installed backends, torn down in dependency order: sound and Braille
// threads post messages, which wake the clock, so they stop before it goes.
struct Backends {
  std::unique_ptr<ClockBackend> clock;
  std::unique_ptr<WindowBackend> window;
  std::unique_ptr<AudioBackend> audio;
  std::unique_ptr<BrailleBackend> braille;

  // A null argument keeps the backend already installed. Wave streams are closed before either the
  // audio backend or the clock under them is exchanged.
  void Replace(std::unique_ptr<ClockBackend> c, std::unique_ptr<WindowBackend> w,
               std::unique_ptr<AudioBackend> a, std::unique_ptr<BrailleBackend> b) {
    if (a || c) CloseAllWaveStreams();
    if (a) audio = std::move(a);
    if (b) braille = std::move(b);
    if (w) window = std::move(w);
    if (c) clock = std::move(c);
  }
  ~Backends() {
    CloseAllWaveStreams();
    audio.reset();
    braille.reset();
    window.reset();
    clock.reset();
  }
};
Backends g_backends;

// ---- queue and window state -----------------------------------------------

struct Queue {
  std::mutex mutex;
  std::deque<Msg> messages;
  // WaitMessage compares these two counters and not the queue's length. With three messages
  // posted, one PeekMessage sets seen to 3 even if it removes only one, and WaitMessage then waits
  // for a fourth although two are still queued.
  std::uint64_t posted = 0;  // messages ever queued
  std::uint64_t seen = 0;    // `posted` at the last PeekMessage
};
Queue& TheQueue() {
  static Queue q;
  return q;
}

// The state of the program's single window, whose handle is 1 while it exists and 0 otherwise.
// Assigning WindowState{} forgets the window, its procedure, pending paint and drawing context
// together.
struct WindowState {
  HWND hwnd = 0;
  WndProc proc = nullptr;
  Rect update;  // union of the invalid rectangles, client coordinates
  // The drawing context.
  HFONT font = 0;
  COLORREF textColour = Rgb(0, 0, 0);
  COLORREF backColour = Rgb(255, 255, 255);
};
WindowState g_state;

std::vector<std::function<void()>> g_exitRoutines;
bool g_simulatedExit = false;
std::function<void(const Msg&)> g_removedHook;
// The fixed seed gives the same sequence in each run until Randomize or SeedRandom is called.
std::mt19937 g_random(1);

// Guards g_registered. ResetCoreState leaves the map alone, so message numbers that callers hold
// stay valid when backends are exchanged.
std::mutex g_registeredMutex;
std::map<std::string, UINT> g_registered;

// The window's outer size less its frame and caption, moved to the origin. An outer size of 640 x
// 480 with a frame of 4 and a caption of 20 gives 632 x 452; a window smaller than its borders
// gives 0, not a negative size.
Rect ClientRect() {
  Rect outer = Window().WindowRect();
  int w = outer.right - outer.left - 2 * Window().SystemMetrics(SM_CXFRAME);
  int h = outer.bottom - outer.top - 2 * Window().SystemMetrics(SM_CYFRAME) -
          Window().SystemMetrics(SM_CYCAPTION);
  return Rect{0, 0, std::max(w, 0), std::max(h, 0)};
}

// An empty rectangle must not take part in the minimum and maximum: {0,0,0,0} joined with
// {100,50,200,80} would otherwise stretch to {0,0,200,80}.
Rect Union(const Rect& a, const Rect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

Rect Intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  return r.Empty() ? Rect{} : r;
}

bool PaintPending() {
  return g_state.hwnd != 0 && !g_state.update.Empty();
}

// The drawing context is shared, so GetDC and BeginPaint both start from these defaults and no
// font or colour carries over from earlier drawing.
void ResetDc() {
  g_state.font = 0;
  g_state.textColour = Rgb(0, 0, 0);
  g_state.backColour = Rgb(255, 255, 255);
}

}  // namespace

// ---- backends -------------------------------------------------------------

std::unique_ptr<ClockBackend> MakeRealClock() {
  return std::make_unique<RealClock>();
}

void InstallBackends(std::unique_ptr<ClockBackend> clock, std::unique_ptr<WindowBackend> window,
                     std::unique_ptr<AudioBackend> audio, std::unique_ptr<BrailleBackend> braille) {
  // The exchange comes before the reset, so that messages posted while old backends shut down are
  // cleared too. The reset happens even when all arguments are null.
  g_backends.Replace(std::move(clock), std::move(window), std::move(audio), std::move(braille));
  internal::ResetCoreState();
}

namespace {
[[noreturn]] void NotInstalled(const char* service) {
  std::fprintf(stderr, "tirvan: no %s backend installed\n", service);
  std::abort();
}
}  // namespace

// The reference holds only until InstallBackends replaces the clock, so fetch it anew for each
// use. Without a clock the program aborts here.
ClockBackend& Clock() {
  if (!g_backends.clock) NotInstalled("clock");
  return *g_backends.clock;
}
WindowBackend& Window() {
  if (!g_backends.window) NotInstalled("window");
  return *g_backends.window;
}
AudioBackend& Audio() {
  if (!g_backends.audio) NotInstalled("audio");
  return *g_backends.audio;
}
BrailleBackend& Braille() {
  if (!g_backends.braille) NotInstalled("Braille");
  return *g_backends.braille;
}

namespace internal {

// Forgets the window without sending WM_DESTROY or calling the window backend. It also clears the
// exit routines and the removed-message hook, so both must be set after InstallBackends, not
// before.
void ResetCoreState() {
  {
    Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    q.messages.clear();
    q.posted = q.seen = 0;
  }
  g_state = WindowState{};
  g_exitRoutines.clear();
  g_removedHook = nullptr;
}

void SetSimulatedExit(bool simulated) {
  g_simulatedExit = simulated;
}

void SetRemovedMessageHook(std::function<void(const Msg&)> hook) {
  g_removedHook = std::move(hook);
}

}  // namespace internal

// ---- clock ----------------------------------------------------------------

TimeOfDay GetLocalTime() {
  return Clock().LocalTime();
}
void Sleep(int milliseconds) {
  Window().BeforeSleep();
  Clock().Sleep(milliseconds);
}
std::uint32_t GetTickCount() {
  return Clock().TickCount();
}

// ---- messages -------------------------------------------------------------

void PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Queue& q = TheQueue();
  {
    std::lock_guard lock(q.mutex);
    q.messages.push_back(Msg{hwnd, message, wParam, lParam});
    ++q.posted;
  }
  // The wake follows the push, so a thread leaving WaitForEvent finds the new count. The queue's
  // lock is already released, so that thread need not wait for it.
  Clock().WakeWaiters();
}

void WakeMessageWait() {
  Clock().WakeWaiters();
}

bool PeekMessage(Msg& msg, HWND filter, bool remove) {
  Window().PollEvents();
  Queue& q = TheQueue();
  bool found = false;
  {
    std::lock_guard lock(q.mutex);
    // Everything posted so far counts as seen, including messages the filter passes over and those
    // left in the queue.
    q.seen = q.posted;
    // Takes the oldest match. A filter other than 0 skips messages posted without a window,
    // WM_QUIT among them.
    auto it = std::find_if(q.messages.begin(), q.messages.end(),
                           [&](const Msg& m) { return filter == 0 || m.hwnd == filter; });
    if (it != q.messages.end()) {
      msg = *it;
      found = true;
      if (remove) q.messages.erase(it);
    }
  }
  // The hook runs after the queue's lock is released, so it may itself post messages.
  if (found) {
    if (remove && g_removedHook) g_removedHook(msg);
    return true;
  }
  // WM_PAINT is never queued here but made up from the update rectangle when no queued message
  // matches, so posted messages go first. Removing it changes nothing: it comes back until
  // BeginPaint or DefWindowProc empties the rectangle.
  if (PaintPending() && (filter == 0 || filter == g_state.hwnd)) {
    msg = Msg{g_state.hwnd, WM_PAINT, 0, 0};
    return true;
  }
  return false;
}

namespace {

std::atomic<int> g_waitBackstopMs{10};

// A message no PeekMessage has looked at yet, or a pending paint.
bool MessageWaiting() {
  Window().PollEvents();
  Queue& q = TheQueue();
  {
    std::lock_guard lock(q.mutex);
    if (q.posted != q.seen) return true;
  }
  return PaintPending();
}

}  // namespace

void SetMessageWaitBackstop(int milliseconds) {
  g_waitBackstopMs.store(std::max(milliseconds, 1));
}

void WaitMessage() {
  // As in Win32: returns once a message arrived that no PeekMessage has
  // looked at yet, or while a paint is pending.
  while (!MessageWaiting()) Clock().WaitForEvent(g_waitBackstopMs.load());
}

void WaitMessageFor(int milliseconds) {
  if (MessageWaiting()) return;
  Clock().WaitForEvent(milliseconds);
}

void TranslateMessage(const Msg& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return;
  int ch = KeyCharOf(msg.lParam);
  if (ch == 0) return;
  UINT charMessage = msg.message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  // The character is the next message the thread reads, as in Win32.
  Queue& q = TheQueue();
  {
    std::lock_guard lock(q.mutex);
    q.messages.push_front(Msg{msg.hwnd, charMessage, static_cast<WPARAM>(ch),
                              static_cast<LPARAM>(msg.lParam & 0xFFFFFFFF)});
    // Counts the character as new, so WaitMessage returns for it without a wake from the clock.
    ++q.posted;
  }
}

// Calls the window procedure directly on the caller's thread, past the queue. A handle that is not
// the current window gives 0, so messages left over from a destroyed window do nothing when
// dispatched.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == 0 || hwnd != g_state.hwnd) return 0;
  if (!g_state.proc) return DefWindowProc(hwnd, message, wParam, lParam);
  return g_state.proc(hwnd, message, wParam, lParam);
}

LRESULT DispatchMessage(const Msg& msg) {
  if (msg.hwnd == 0) return 0;
  return SendMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

// The quit message goes behind everything already queued. It has no window, so a message loop must
// peek with filter 0 to receive it.
void PostQuitMessage(int exitCode) {
  PostMessage(0, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

// Names differing only in case share a number. New numbers follow the map's size, which works
// because entries are never removed: the first name gets WM_REGISTERED_FIRST, the second one more.
UINT RegisterWindowMessage(const std::string& name) {
  std::string key;
  for (char c : name) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::lock_guard lock(g_registeredMutex);
  auto it = g_registered.find(key);
  if (it != g_registered.end()) return it->second;
  UINT id = WM_REGISTERED_FIRST + static_cast<UINT>(g_registered.size());
  g_registered.emplace(key, id);
  return id;
}

// ---- window ---------------------------------------------------------------

HWND CreateWindow(const std::string& title, int width, int height, WndProc proc) {
  if (g_state.hwnd != 0) return g_state.hwnd;
  // Handle and procedure are set before the backend creates anything, because SendMessage ignores
  // any other handle and WM_GETMINMAXINFO below has to reach the procedure.
  g_state.hwnd = 1;
  g_state.proc = proc;
  g_state.update = {};
  WindowBackend& w = Window();
  int fx = w.SystemMetrics(SM_CXFRAME), fy = w.SystemMetrics(SM_CYFRAME);
  int sx = w.SystemMetrics(SM_CXSCREEN), sy = w.SystemMetrics(SM_CYSCREEN);
  MinMaxInfo limits;
  // A maximized window hides its frame beyond the screen's edges: a 1024 x 768 screen with a frame
  // of 4 gives 1032 x 776 at (-4, -4).
  limits.maxSizeX = sx + 2 * fx;
  limits.maxSizeY = sy + 2 * fy;
  limits.maxPositionX = -fx;
  limits.maxPositionY = -fy;
  limits.minTrackX = 112;
  limits.minTrackY = 27;
  limits.maxTrackX = limits.maxSizeX;
  limits.maxTrackY = limits.maxSizeY;
  // The procedure may change the limits in place. The pointer to a local is valid because
  // SendMessage returns only after the procedure has finished.
  SendMessage(1, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  if (!w.Create(title, width, height, limits)) {
    g_state = WindowState{};
    return 0;
  }
  SendMessage(1, WM_CREATE, 0, 0);
  return g_state.hwnd;
}

void ShowWindow(HWND hwnd, bool maximized) {
  if (hwnd == 0 || hwnd != g_state.hwnd) return;
  Window().Show(maximized);
  InvalidateRect(hwnd, nullptr);
}

void UpdateWindow(HWND hwnd) {
  if (hwnd != 0 && hwnd == g_state.hwnd && PaintPending()) SendMessage(hwnd, WM_PAINT, 0, 0);
}

// A null rectangle means the whole client area. Only one bounding rectangle is kept, so
// {0,0,10,10} and {90,90,100,100} together invalidate {0,0,100,100}.
void InvalidateRect(HWND hwnd, const Rect* rect) {
  if (hwnd == 0 || hwnd != g_state.hwnd) return;
  Rect client = ClientRect();
  Rect r = rect ? Intersect(*rect, client) : client;
  g_state.update = Union(g_state.update, r);
}

void DestroyWindow(HWND hwnd) {
  if (hwnd == 0 || hwnd != g_state.hwnd) return;
  // WM_DESTROY is sent while the handle and the backend's window still exist, so the procedure can
  // use both.
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  Window().Destroy();
  g_state = WindowState{};
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4 posts WM_CLOSE instead of destroying the window, so the window procedure sees the
      // request and can refuse it.
      if (wParam == static_cast<WPARAM>(VK_F4) && (lParam & KEY_ALT_BIT))
        PostMessage(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_PAINT:
      // Without this, a procedure that leaves WM_PAINT to the default would be handed the same
      // paint again and again.
      if (hwnd == g_state.hwnd) g_state.update = {};
      return 0;
    default:
      return 0;
  }
}

WndProc SetWindowProc(HWND hwnd, WndProc proc) {
  if (hwnd == 0 || hwnd != g_state.hwnd) return nullptr;
  WndProc old = g_state.proc;
  g_state.proc = proc;
  return old;
}

void SetWindowText(HWND hwnd, const std::string& title) {
  if (hwnd != 0 && hwnd == g_state.hwnd) Window().SetTitle(title);
}
void EnableCloseMenu(HWND hwnd) {
  if (hwnd != 0 && hwnd == g_state.hwnd) Window().EnableClose();
}
Rect GetWindowRect(HWND hwnd) {
  if (hwnd == 0 || hwnd != g_state.hwnd) return {};
  return Window().WindowRect();
}
HWND GetActiveWindow() {
  return g_state.hwnd != 0 && Window().Active() ? g_state.hwnd : 0;
}
int GetSystemMetrics(int index) {
  return Window().SystemMetrics(index);
}
Rect GetWorkArea() {
  return Window().WorkArea();
}

HFONT CreateFont(int height, int width, int weight, const std::string& face) {
  return Window().CreateFont(height, width, weight, face);
}
void DeleteFont(HFONT font) {
  if (font != 0) Window().DeleteFont(font);
}

// The handle is only a non-zero mark; font and colours live in g_state. Getting a context while
// another is in use therefore resets that one's settings too.
HDC GetDC(HWND hwnd) {
  if (hwnd == 0 || hwnd != g_state.hwnd) return 0;
  ResetDc();
  return 1;
}
void ReleaseDC(HWND, HDC dc) {
  if (dc != 0) Window().Present();
}
HDC BeginPaint(HWND hwnd, Rect& updateRect) {
  updateRect = {};
  if (hwnd == 0 || hwnd != g_state.hwnd) return 0;
  updateRect = g_state.update;
  // Emptied before the drawing starts, so an area invalidated during the paint leads to another
  // WM_PAINT.
  g_state.update = {};
  ResetDc();
  return 2;
}
void EndPaint(HWND, HDC dc) {
  if (dc != 0) Window().Present();
}
HFONT SelectFont(HDC, HFONT font) {
  HFONT old = g_state.font;
  g_state.font = font;
  return old;
}
TextMetrics GetTextMetrics(HDC) {
  return Window().Metrics(g_state.font);
}
void SetTextColor(HDC, COLORREF colour) {
  g_state.textColour = colour;
}
void SetBkColor(HDC, COLORREF colour) {
  g_state.backColour = colour;
}
void TextOut(HDC dc, int x, int y, std::string_view text) {
  if (dc == 0) return;
  Window().TextOut(g_state.font, x, y, text, g_state.textColour, g_state.backColour);
}
void BitBlt(HDC dc, int dx, int dy, int w, int h, int sx, int sy) {
  if (dc != 0) Window().BitBlt(dx, dy, w, h, sx, sy);
}
void FillRect(HDC dc, const Rect& rect, COLORREF colour) {
  if (dc != 0) Window().FillRect(rect, colour);
}

void CreateCaret(HWND hwnd, int width, int height) {
  if (hwnd != 0 && hwnd == g_state.hwnd) Window().CreateCaret(width, height);
}
void SetCaretPos(int x, int y) {
  Window().SetCaretPos(x, y);
}
void ShowCaret(HWND hwnd) {
  if (hwnd != 0 && hwnd == g_state.hwnd) Window().ShowCaret();
}
void DestroyCaret() {
  Window().DestroyCaret();
}

short GetKeyState(int vk) {
  return Window().KeyState(vk);
}
short GetAsyncKeyState(int vk) {
  return Window().AsyncKeyState(vk);
}

// ---- misc -----------------------------------------------------------------

void Randomize() {
  // The time of day becomes milliseconds since midnight, 01:02:03.004 giving 3723004, and is mixed
  // with the tick count.
  TimeOfDay t = Clock().LocalTime();
  std::uint32_t seed =
      Clock().TickCount() ^
      static_cast<std::uint32_t>(((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond);
  g_random.seed(seed);
}
void SeedRandom(std::uint32_t s) {
  g_random.seed(s);
}
// The generator yields 0 to 4294967295, so dividing by 2^32 gives at least 0 and always less than
// 1.
double RandomReal() {
  return static_cast<double>(g_random()) / 4294967296.0;
}
// Gives 0 to n - 1: for n = 6 a draw of 0.5 gives 3. When n is 0 or less the generator is not
// advanced.
int Random(int n) {
  if (n <= 0) return 0;
  int r = static_cast<int>(RandomReal() * n);
  return std::min(r, n - 1);
}

void MessageBox(const std::string& title, const std::string& text) {
  Window().MessageBox(title, text);
}

void AddExitRoutine(std::function<void()> routine) {
  if (routine) g_exitRoutines.push_back(std::move(routine));
}

void ExitProgram(int code) {
  // Routines run last added first. Each is taken off the list before it runs, so one that calls
  // ExitProgram itself goes on with the rest and is not run twice.
  while (!g_exitRoutines.empty()) {
    auto routine = std::move(g_exitRoutines.back());
    g_exitRoutines.pop_back();
    routine();
  }
  // The exception unwinds the callers' stack and destroys their locals, which std::exit does not
  // do.
  if (g_simulatedExit) throw ProgramEnded{code};
  std::exit(code);
}

}  // namespace platform
