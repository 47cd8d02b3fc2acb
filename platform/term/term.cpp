// The console window drawn in a text terminal: one pixel is one character
// cell, colours are 24-bit SGR, input comes from stdin in raw mode.
//
// Modifier keys: a terminal reports a modified key as one sequence, not as
// separate presses of Shift, Ctrl or Alt. Each press is posted as a real
// keyboard would give it: the modifiers go down, the key goes down and up,
// the modifiers go up. GetKeyState follows those messages as they are taken
// from the queue, as in Win32, so GetKeyState(VK_CONTROL) is true while
// Ctrl+Up (and the character TranslateMessage makes of a Ctrl press) is
// dispatched, however many messages were queued behind it.
//
// Reading: a thread waits on stdin (and on a pipe the signal handlers
// write to), parses what arrives and posts the messages. The terminal is
// restored on every way out: Destroy, exit(), SIGINT, SIGTERM, SIGHUP and
// the crash signals; and while the program is stopped (Ctrl+Z, SIGTSTP),
// to be taken back and redrawn when it goes on. When the terminal is gone
// (end of input, an I/O error) the window is closed, which ends the
// program.
#include "platform/term/term.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/internal.h"
#include "platform/messages.h"
#include "platform/term/input.h"
#include "platform/text.h"
#include "platform/window.h"

namespace platform::term {
namespace {

// ---- what the signal handlers may touch ----------------------------------

// Mouse and focus reports off, colours and cursor back, autowrap on, main
// screen, title back.
constexpr char kReset[] =
    "\033[?1006l\033[?1000l\033[?1004l\033[0m\033[0 q\033[?25h\033[?7h\033[?1049l\033[23;0t";
constexpr char kEnter[] = "\033[22;0t\033[?1049h\033[?7l\033[?25l\033[?1000h\033[?1006h\033[?1004h";

struct termios g_savedTermios;
volatile sig_atomic_t g_haveTermios = 0;
volatile sig_atomic_t g_active = 0;   // the terminal is in our mode
volatile sig_atomic_t g_wakeFd = -1;  // write end of the reader's pipe
std::atomic<int> g_interrupts{0};     // Ctrl+Break posted, not yet taken by the program

// While the terminal is ours, standard error (of this process and of the
// programs it starts) goes into a pipe; what arrives is kept here and
// written to the real standard error once the terminal is restored, so that
// library messages neither break the screen nor get lost.
volatile sig_atomic_t g_realStderr = -1;  // the terminal, saved
volatile sig_atomic_t g_errPipeWrite = -1;
constexpr std::size_t kErrCapacity = 64 * 1024;
char g_errText[kErrCapacity];
std::atomic<std::size_t> g_errLength{0};
std::atomic<bool> g_errLost{false};

constexpr int kAllSignals[] = {SIGINT,  SIGWINCH, SIGTSTP, SIGCONT, SIGTERM, SIGHUP, SIGQUIT,
                               SIGPIPE, SIGSEGV,  SIGABRT, SIGBUS,  SIGFPE,  SIGILL};
struct sigaction g_previous[NSIG];
bool g_installed[NSIG];

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Async-signal-safe.
void RestoreTerminal() {
  if (!g_active) return;
  g_active = 0;
  WriteAll(STDOUT_FILENO, kReset, sizeof kReset - 1);
  if (g_haveTermios) tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTermios);
  if (g_realStderr >= 0) {
    dup2(g_realStderr, STDERR_FILENO);
    const std::size_t length = g_errLength.exchange(0);
    WriteAll(STDERR_FILENO, g_errText, length);
    if (g_errLost.exchange(false)) {
      static constexpr char kLost[] = "(more messages were lost)\n";
      WriteAll(STDERR_FILENO, kLost, sizeof kLost - 1);
    }
  }
}

// Called by the reader thread with what came through the pipe.
void KeepErrorText(const char* data, std::size_t size) {
  const std::size_t length = g_errLength.load();
  const std::size_t room = kErrCapacity - length;
  if (size > room) {
    g_errLost = true;
    size = room;
  }
  std::memcpy(g_errText + length, data, size);
  g_errLength = length + size;
}

void Wake(char why) {
  const int fd = g_wakeFd;
  if (fd >= 0) {
    const ssize_t n = write(fd, &why, 1);
    (void)n;
  }
}

// A request to end (SIGTERM, SIGHUP, SIGQUIT, SIGPIPE) ends the program
// with the default action, whatever a library had installed (SDL turns
// SIGTERM into a quit event nobody reads here); a crash goes on to the
// previous handling (a sanitizer's report, a core dump).
void OnFatalSignal(int sig) {
  RestoreTerminal();
  const bool crash =
      sig == SIGSEGV || sig == SIGABRT || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
  if (crash) {
    sigaction(sig, &g_previous[sig], nullptr);
  } else {
    signal(sig, SIG_DFL);
  }
  raise(sig);  // delivered once this handler returns
}

// Ctrl+C (and SIGINT): the first ends the program in order, as Ctrl+Break;
// a second one before the program has taken the first from its queue ends
// it at once.
void EndAtOnce(int sig) {
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnInterrupt(int sig) {
  const int saved = errno;
  if (g_interrupts.load() > 0) {
    EndAtOnce(sig);
  } else {
    Wake('i');
  }
  errno = saved;
}

volatile sig_atomic_t g_resized = 0;
void OnResize(int) {
  const int saved = errno;
  g_resized = 1;
  Wake('w');
  errno = saved;
}

// Taken up by the main thread: the program runs again after a stop, and
// the terminal is to be taken back and drawn anew.
volatile sig_atomic_t g_continued = 0;

void OnSuspend(int sig);

bool SetHandler(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = handler;
  return sigaction(sig, &sa, nullptr) == 0;
}

// SIGTSTP (Ctrl+Z): the terminal goes back to the shell, then the program
// stops; it goes on from here when continued (at once when nobody could
// continue it: a stop is not taken by an orphaned process group).
void OnSuspend(int sig) {
  const int saved = errno;
  RestoreTerminal();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  SetHandler(sig, OnSuspend);
  g_continued = 1;
  Wake('c');
  errno = saved;
}

// SIGCONT, after a stop of any kind (SIGSTOP cannot be caught, and the
// shell may have changed the terminal meanwhile).
void OnContinue(int) {
  const int saved = errno;
  g_continued = 1;
  Wake('c');
  errno = saved;
}

void (*HandlerFor(int sig))(int) {
  switch (sig) {
    case SIGINT:
      return OnInterrupt;
    case SIGWINCH:
      return OnResize;
    case SIGTSTP:
      return OnSuspend;
    case SIGCONT:
      return OnContinue;
    default:
      return OnFatalSignal;
  }
}

// A signal the program ignores (nohup, a SIGPIPE it handles itself, a stop
// where there is no job control) stays ignored.
void InstallSignals() {
  for (int sig : kAllSignals) {
    g_installed[sig] = false;
    if (sigaction(sig, nullptr, &g_previous[sig]) != 0) continue;
    if (sig != SIGWINCH && sig != SIGCONT && g_previous[sig].sa_handler == SIG_IGN &&
        !(g_previous[sig].sa_flags & SA_SIGINFO)) {
      continue;
    }
    g_installed[sig] = SetHandler(sig, HandlerFor(sig));
  }
}

// Puts the previous handling back where ours is still in place (the program
// may have set its own since).
void UninstallSignals() {
  for (int sig : kAllSignals) {
    struct sigaction current {};
    if (g_installed[sig] && sigaction(sig, nullptr, &current) == 0 &&
        !(current.sa_flags & SA_SIGINFO) && current.sa_handler == HandlerFor(sig)) {
      sigaction(sig, &g_previous[sig], nullptr);
    }
    g_installed[sig] = false;
  }
}

// ---- modifier state as of the message being processed --------------------

// Follows the VK_SHIFT / VK_CONTROL / VK_MENU presses as PeekMessage takes
// them from the queue (main thread), and notes when a Ctrl+C was taken.
unsigned g_heldMods = 0;

void TrackModifiers(const Msg& msg) {
  const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
  if (down && msg.wParam == VK_CANCEL) g_interrupts = 0;  // the program took the Ctrl+C
  const bool up = msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP;
  if (!down && !up) return;
  const unsigned bit = msg.wParam == VK_SHIFT     ? kModShift
                       : msg.wParam == VK_CONTROL ? kModCtrl
                       : msg.wParam == VK_MENU    ? kModAlt
                                                  : 0;
  if (down) g_heldMods |= bit;
  if (up) g_heldMods &= ~bit;
}

// ---- the backend -----------------------------------------------------------

struct Cell {
  unsigned char ch = ' ';
  COLORREF fg = Rgb(192, 192, 192), bg = 0;
  bool operator==(const Cell&) const = default;
};

class TermWindow;
TermWindow* g_instance = nullptr;
bool g_atexitInstalled = false;

class TermWindow final : public WindowBackend {
 public:
  TermWindow() {
    for (int c = 0; c < 256; ++c) utf8_[c] = CellText(static_cast<unsigned char>(c));
  }
  ~TermWindow() override { Destroy(); }

  void PollEvents() override {
    if (!created_) return;
    if (g_continued) {
      g_continued = 0;
      EnterTerminal();
      QuerySize();
      fullRedraw_ = true;
      InvalidateRect(1, nullptr);
    }
    if (g_resized) {
      g_resized = 0;
      QuerySize();
      fullRedraw_ = true;
      InvalidateRect(1, nullptr);
    }
  }

  bool Create(const std::string& title, int width, int height, const MinMaxInfo&) override {
    if (created_) return true;
    width_ = width > 0 ? width : 1;
    height_ = height > 0 ? height : 1;
    grid_.assign(static_cast<std::size_t>(width_) * height_, Cell{' ', 0, 0});
    QuerySize();
    g_instance = this;
    if (!g_atexitInstalled) {
      g_atexitInstalled = true;
      std::atexit([] {
        if (g_instance != nullptr) g_instance->Destroy();
        RestoreTerminal();
      });
    }
    int err[2];
    if (isatty(STDERR_FILENO) && pipe2(err, O_CLOEXEC) == 0) {
      g_realStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
      errRead_ = err[0];
      g_errPipeWrite = err[1];
      fcntl(errRead_, F_SETFL, O_NONBLOCK);
      if (g_realStderr < 0) {
        close(err[0]);
        close(err[1]);
        errRead_ = -1;
        g_errPipeWrite = -1;
      }
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      wakeRead_ = fds[0];
      g_wakeFd = fds[1];
    }
    g_interrupts = 0;
    g_heldMods = 0;
    internal::SetRemovedMessageHook(TrackModifiers);
    InstallSignals();
    EnterTerminal();
    focused_ = true;
    created_ = true;
    SetTitle(title);
    reader_ = std::thread([this] { ReadLoop(); });
    return true;
  }

  void Show(bool) override {
    fullRedraw_ = true;
    Present();
    PostMessage(1, WM_SETFOCUS, 0, 0);
  }

  void Destroy() override {
    if (!created_) return;
    created_ = false;
    if (reader_.joinable()) {
      Wake('q');
      reader_.join();
    }
    UninstallSignals();
    Present();
    DrainErrorPipe();
    RestoreTerminal();
    const int errWrite = g_errPipeWrite, realErr = g_realStderr;
    g_errPipeWrite = -1;
    g_realStderr = -1;
    if (errWrite >= 0) close(errWrite);
    if (realErr >= 0) close(realErr);
    if (errRead_ >= 0) close(errRead_);
    errRead_ = -1;
    const int wake = g_wakeFd;
    g_wakeFd = -1;
    if (wake >= 0) close(wake);
    if (wakeRead_ >= 0) close(wakeRead_);
    wakeRead_ = -1;
    caret_ = {};
    if (g_instance == this) g_instance = nullptr;
  }

  void SetTitle(const std::string& title) override {
    std::string clean;
    for (unsigned char c : title) clean += utf8_[c];
    out_ += "\033]0;" + clean + "\a";
  }
  void EnableClose() override {}
  Rect WindowRect() override { return {0, 0, width_, height_}; }
  bool Active() override { return focused_; }

  int SystemMetrics(int index) override {
    switch (index) {
      case SM_CXSCREEN:
        return termCols_;
      case SM_CYSCREEN:
        return termRows_;
      default:
        return 0;  // no frame, no caption
    }
  }
  Rect WorkArea() override { return {0, 0, termCols_, termRows_}; }

  int CreateFont(int, int, int, const std::string&) override { return ++lastFont_; }
  void DeleteFont(int) override {}
  TextMetrics Metrics(int) override { return {1, 1, 0, 0, 0}; }

  void TextOut(int, int x, int y, std::string_view text, COLORREF fg, COLORREF bg) override {
    if (y < 0 || y >= height_) return;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const long col = x + static_cast<long>(i);
      if (col < 0) continue;
      if (col >= width_) break;
      At(static_cast<int>(col), y) = {static_cast<unsigned char>(text[i]), fg, bg};
    }
  }

  void BitBlt(int dx, int dy, int w, int h, int sx, int sy) override {
    if (w <= 0 || h <= 0) return;
    std::vector<Cell> block(static_cast<std::size_t>(w) * h);
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) {
        const int x = sx + c, y = sy + r;
        block[static_cast<std::size_t>(r) * w + c] = Inside(x, y) ? At(x, y) : Cell{' ', 0, 0};
      }
    }
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) {
        const int x = dx + c, y = dy + r;
        if (Inside(x, y)) At(x, y) = block[static_cast<std::size_t>(r) * w + c];
      }
    }
  }

  void FillRect(const Rect& rect, COLORREF colour) override {
    for (int y = std::max(0, rect.top); y < std::min(height_, rect.bottom); ++y) {
      for (int x = std::max(0, rect.left); x < std::min(width_, rect.right); ++x) {
        At(x, y) = {' ', colour, colour};
      }
    }
  }

  void Present() override {
    if (!g_active) {
      out_.clear();
      return;
    }
    std::string draw;
    if (fullRedraw_ || shown_.size() != grid_.size()) {
      fullRedraw_ = false;
      shown_.assign(grid_.size(), Cell{0, 0, 0});
      shownValid_.assign(grid_.size(), false);
      draw += "\033[0m\033[48;2;0;0;0m\033[2J";
      sgrValid_ = false;
    }
    int curX = -1, curY = -1;
    const int rows = std::min(height_, termRows_), cols = std::min(width_, termCols_);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < cols; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * width_ + x;
        const Cell& cell = grid_[i];
        if (shownValid_[i] && shown_[i] == cell) continue;
        if (curX != x || curY != y) {
          draw += "\033[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H";
        }
        if (!sgrValid_ || sgrFg_ != cell.fg || sgrBg_ != cell.bg) {
          draw += "\033[38;2;" + Channels(cell.fg) + ";48;2;" + Channels(cell.bg) + "m";
          sgrFg_ = cell.fg;
          sgrBg_ = cell.bg;
          sgrValid_ = true;
        }
        draw += utf8_[cell.ch];
        shown_[i] = cell;
        shownValid_[i] = true;
        curX = x + 1;
        curY = y;
        if (curX >= termCols_) curX = -1;  // no autowrap: the cursor stays put
      }
    }
    if (!draw.empty()) {
      if (cursorShown_) out_ += "\033[?25l";
      cursorShown_ = false;
      out_ += draw;
    }
    PlaceCursor();
    Flush();
  }

  void CreateCaret(int width, int height) override {
    caret_.exists = true;
    caret_.width = width;
    caret_.height = height;
    caret_.shown = false;
    PlaceCursor();
    Flush();
  }
  void SetCaretPos(int x, int y) override {
    caret_.x = x;
    caret_.y = y;
    PlaceCursor();
    Flush();
  }
  void ShowCaret() override {
    if (caret_.exists) caret_.shown = true;
    PlaceCursor();
    Flush();
  }
  void DestroyCaret() override {
    caret_ = {};
    PlaceCursor();
    Flush();
  }

  short KeyState(int vk) override {
    const unsigned mods = g_heldMods;
    switch (vk) {
      case VK_SHIFT:
        return (mods & kModShift) ? short(0x8000) : 0;
      case VK_CONTROL:
        return (mods & kModCtrl) ? short(0x8000) : 0;
      case VK_MENU:
        return (mods & kModAlt) ? short(0x8000) : 0;
      default:
        return AsyncKeyState(vk);
    }
  }
  short AsyncKeyState(int vk) override {
    if (vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON) {
      return (buttons_ & (1u << vk)) ? short(0x8000) : 0;
    }
    return 0;
  }

  // Shown on the main screen, so that it is still there after the game.
  void MessageBox(const std::string& title, const std::string& text) override {
    const std::string line = Cp1252ToUtf8(title) + ": " + Cp1252ToUtf8(text) + "\n";
    const bool leave = g_active && g_realStderr >= 0;
    if (leave) {
      Flush();
      std::lock_guard lock(errMutex_);
      DrainErrorPipeLocked();
      RestoreTerminal();
    }
    WriteAll(STDERR_FILENO, line.data(), line.size());
    if (leave) {
      EnterTerminal();
      fullRedraw_ = true;
      Present();
    }
  }

 private:
  struct Caret {
    bool exists = false, shown = false;
    int x = 0, y = 0, width = 0, height = 0;
  };

  static std::string Channels(COLORREF c) {
    return std::to_string(RedOf(c)) + ";" + std::to_string(GreenOf(c)) + ";" +
           std::to_string(BlueOf(c));
  }

  // A cell's character as UTF-8; what the terminal would take as a control
  // shows as '?'.
  static std::string CellText(unsigned char c) {
    if (c < 0x20 || c == 0x7F) return "?";
    std::string u = Cp1252ToUtf8(std::string(1, static_cast<char>(c)));
    if (u.empty()) return "?";
    const auto b0 = static_cast<unsigned char>(u[0]);
    // U+0080..U+009F encode as C2 80..C2 9F.
    if (b0 == 0xC2 && u.size() >= 2 && static_cast<unsigned char>(u[1]) < 0xA0) return "?";
    return u;
  }

  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  Cell& At(int x, int y) { return grid_[static_cast<std::size_t>(y) * width_ + x]; }

  void QuerySize() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      termCols_ = ws.ws_col;
      termRows_ = ws.ws_row;
    } else if (ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      termCols_ = ws.ws_col;
      termRows_ = ws.ws_row;
    }
  }

  // Raw input (Ctrl+C and Ctrl+\ are keys, so programs the game started
  // keep running; Ctrl+Z is taken in Deliver); alternate screen; mouse and
  // focus reports.
  void EnterTerminal() {
    struct termios t;
    if (tcgetattr(STDIN_FILENO, &t) == 0) {
      if (!g_active) {
        g_savedTermios = t;
        g_haveTermios = 1;
      }
      t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
      t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN | ISIG);
      t.c_cflag |= CS8;
      t.c_cc[VMIN] = 1;
      t.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    g_active = 1;
    WriteAll(STDOUT_FILENO, kEnter, sizeof kEnter - 1);
    if (g_errPipeWrite >= 0) dup2(g_errPipeWrite, STDERR_FILENO);
    cursorShown_ = false;
    sgrValid_ = false;
  }

  void PlaceCursor() {
    if (!g_active) return;
    const bool visible = caret_.exists && caret_.shown && caret_.x >= 0 && caret_.y >= 0 &&
                         caret_.x < std::min(width_, termCols_) &&
                         caret_.y < std::min(height_, termRows_);
    if (visible) {
      out_ += "\033[" + std::to_string(caret_.y + 1) + ";" + std::to_string(caret_.x + 1) + "H";
      if (!cursorShown_) out_ += "\033[4 q\033[?25h";
    } else if (cursorShown_) {
      out_ += "\033[?25l";
    }
    cursorShown_ = visible;
  }

  void Flush() {
    if (!g_active) {
      out_.clear();
      return;
    }
    if (out_.empty()) return;
    WriteAll(STDOUT_FILENO, out_.data(), out_.size());
    out_.clear();
  }

  void DrainErrorPipe() {
    std::lock_guard lock(errMutex_);
    DrainErrorPipeLocked();
  }
  void DrainErrorPipeLocked() {
    if (errRead_ < 0) return;
    char buf[4096];
    ssize_t n;
    while ((n = read(errRead_, buf, sizeof buf)) > 0)
      KeepErrorText(buf, static_cast<std::size_t>(n));
  }

  void Deliver(const InputEvent& e) {
    if (e.kind == InputEvent::Kind::kKey && e.vk == VK_CANCEL) {
      if (g_interrupts.exchange(1) > 0) EndAtOnce(SIGINT);
    }
    // Ctrl+Z stops the job, as the terminal would: every process of the
    // group, so that the shell takes the terminal back.
    if (e.kind == InputEvent::Kind::kKey && e.ch == 26 && e.mods == kModCtrl) {
      kill(0, SIGTSTP);
      return;
    }
    switch (e.kind) {
      case InputEvent::Kind::kFocusIn:
        focused_ = true;
        break;
      case InputEvent::Kind::kFocusOut:
        focused_ = false;
        break;
      case InputEvent::Kind::kMouseDown:
        if (e.button != 0) buttons_ |= 1u << e.button;
        break;
      case InputEvent::Kind::kMouseUp:
        if (e.button != 0) {
          buttons_ &= ~(1u << e.button);
        } else {
          buttons_ = 0;
        }
        break;
      default:
        break;
    }
    for (const Msg& m : MessagesFor(e)) PostMessage(m.hwnd, m.message, m.wParam, m.lParam);
  }

  void ReadLoop() {
    std::string pending;
    std::vector<InputEvent> events;
    bool stdinOpen = true;
    for (;;) {
      pollfd fds[3] = {{stdinOpen ? STDIN_FILENO : -1, POLLIN, 0},
                       {wakeRead_, POLLIN, 0},
                       {errRead_, POLLIN, 0}};
      const int r = poll(fds, 3, pending.empty() ? -1 : kEscapeTimeoutMs);
      if (r < 0) {
        if (errno == EINTR) continue;
        return;
      }
      events.clear();
      if (r == 0) ParseInput(pending, true, events);
      if (fds[2].revents & POLLIN) DrainErrorPipe();
      if (fds[1].revents & POLLIN) {
        char why[64];
        const ssize_t n = read(wakeRead_, why, sizeof why);
        for (ssize_t k = 0; k < n; ++k) {
          if (why[k] == 'q') return;
          if (why[k] == 'i') {  // SIGINT from outside: as Ctrl+C
            InputEvent e;
            e.vk = VK_CANCEL;
            e.ch = 3;
            e.mods = kModCtrl;
            events.push_back(e);
          }
          // PollEvents repaints, and takes the terminal back after a stop.
          if (why[k] == 'w' || why[k] == 'c') Clock().WakeWaiters();
        }
      }
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[512];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
          pending.append(buf, static_cast<std::size_t>(n));
          ParseInput(pending, false, events);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          // The terminal is gone (hung up, its emulator killed): the
          // program ends as when its window is closed.
          stdinOpen = false;
          PostMessage(1, WM_CLOSE, 0, 0);
        }
      }
      for (const InputEvent& e : events) Deliver(e);
    }
  }

  bool created_ = false;
  int width_ = 0, height_ = 0;
  int termCols_ = 80, termRows_ = 24;
  int lastFont_ = 0;
  std::vector<Cell> grid_, shown_;
  std::vector<bool> shownValid_;
  bool fullRedraw_ = true;
  bool sgrValid_ = false;
  COLORREF sgrFg_ = 0, sgrBg_ = 0;
  bool cursorShown_ = false;
  Caret caret_;
  std::string out_;
  std::array<std::string, 256> utf8_;
  std::atomic<bool> focused_{true};
  std::atomic<unsigned> buttons_{0};
  int wakeRead_ = -1;
  int errRead_ = -1;
  std::mutex errMutex_;
  std::thread reader_;
};

}  // namespace

bool Available() {
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

std::unique_ptr<WindowBackend> MakeWindowBackend() {
  return std::make_unique<TermWindow>();
}

}  // namespace platform::term
