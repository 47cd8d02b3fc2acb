// The simulated platform: virtual clock, cell-grid window, scripted input,
// a sound device playing in virtual time, a Braille display.
#include "platform/sim/sim.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/backend.h"
#include "platform/files.h"
#include "platform/internal.h"
#include "platform/messages.h"
#include "platform/misc.h"

namespace platform::sim {
namespace {

constexpr int kMaxGrid = 1000;  // cells beyond this are not kept
// Marks a queued buffer whose record ClearHeard has dropped. As the largest size_t it also fails
// the range check in Reset, so it is never used as an index.
constexpr std::size_t kNotHeard = SIZE_MAX;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr WPARAM MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_MBUTTON = 0x0010;

using KeyTable = std::array<bool, 256>;

// One buffer in a device's queue, with its place on the virtual time line. heardIndex points into
// State::heard, so it has to be moved down whenever an earlier record there is erased.
struct Queued {
  std::uint32_t bytes;
  std::uint64_t startUs, endUs;
  std::size_t heardIndex;
};

// What the simulated device knows of one open stream.
struct Device {
  // Not owned. The stream must outlive the SimPlayer, whose destructor removes this entry.
  WaveStream* stream;
  // End of the last buffer queued; the next one starts here or now, whichever is later.
  std::uint64_t busyUntilUs = 0;
  // Raised by Reset. A scheduled completion carries the value it was queued under and does nothing
  // once the two differ.
  std::uint64_t generation = 0;
  std::deque<Queued> queue;
  int consuming = 0;  // CompleteDue calls handing it bytes, with g_sound let go
};

// An input message together with the key table as it stood when the message was posted. OnRemoved
// hands that table to the program when the message is read.
struct Pending {
  Msg msg;
  KeyTable keys;
};

// All the simulation's state apart from the wake-up flags. Install replaces the whole object, so
// events, input, recordings and window start from these defaults.
struct State {
  Options options;

  // Virtual time, in microseconds since install; events ordered by time,
  // then by scheduling order.
  std::uint64_t nowUs = 0;
  // Second half of the event key. It keeps two events at the same microsecond apart in the map and
  // runs them in the order they were scheduled.
  std::uint64_t eventSeq = 0;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::function<void()>> events;
  // Time of the last scripted step, so that a second Script call continues after the first instead
  // of overlapping it.
  std::uint64_t scriptCursorMs = 0;

  // Window.
  bool exists = false, maximized = false, closeEnabled = false, active = false;
  std::string title;
  Rect rect;
  MinMaxInfo limits;
  std::vector<FontRequest> fonts;
  // Runs parallel to fonts; font handle n is index n - 1 in both. Entries are not removed on
  // deletion, so a handle is not given out twice.
  std::vector<bool> fontAlive;
  // Indexed by row, then column. Rows differ in length because Put grows them on demand; read
  // through CellAt, which covers the gaps.
  std::vector<std::vector<Cell>> grid;
  // Extent of the text drawn so far. TextOut alone raises these; fills and copies leave them as
  // they are.
  int columns = 0, rows = 0;
  // Pixels per cell, as set by the latest TextOut. BitBlt and FillRect convert their pixel
  // coordinates with the same values, so they depend on what was drawn last.
  int gridWidth = 8, gridHeight = 16;
  std::vector<TextCall> textCalls;
  CaretState caret;
  std::vector<std::string> boxes;

  // Keyboard and mouse: the state now, and the state as of the message the
  // program read last.
  KeyTable physical{}, current{};
  // Messages posted but not yet seen leaving the queue, oldest first.
  std::deque<Pending> pending;

  // Sound.
  std::vector<Played> heard;
  std::vector<LoopSound> sounds;
  int beeps = 0, opens = 0;
  // When set, the next Open returns this code and clears it.
  std::optional<unsigned> failOpen;
  std::map<HWAVEOUT, Device> devices;

  // Braille display.
  bool brailleOpen = false;
  HWND brailleWindow = 0;
  UINT brailleMessage = 0;
  std::vector<std::uint8_t> brailleCells;
  std::vector<std::vector<std::uint8_t>> brailleWrites;
  int brailleMode = -1, brailleBeeps = 0;
};

std::unique_ptr<State> g_state;

// Creates a default state on first use, so the query functions also work before Install.
State& S() {
  if (!g_state) g_state = std::make_unique<State>();
  return *g_state;
}

// Virtual time and the sound devices: a speech engine's thread writes while
// the main thread runs due events. Held only to change that state, never
// across a call out (Consume, an event's function); taken after nothing.
std::mutex g_sound;
std::condition_variable g_soundCv;  // a closing device waits for its CompleteDue calls

// Wake-ups from other threads outlive the installs.
std::mutex g_wakeMutex;
std::condition_variable g_wakeCv;
// Stays set until a wait takes it, so a wake-up that arrives before the wait begins is not lost.
bool g_wakePending = false;
std::thread::id g_mainThread;
bool g_otherThreads = false;  // something posted from another thread since install

// ---- virtual time ---------------------------------------------------------

// Under g_sound.
void ScheduleLocked(std::uint64_t atUs, std::function<void()> fn) {
  State& s = S();
  // A time already past is raised to now, which keeps the clock from having to run backwards.
  s.events.emplace(std::make_pair(std::max(atUs, s.nowUs), s.eventSeq++), std::move(fn));
}

// For callers that do not hold g_sound. The mutex is not recursive, so code already under it must
// use ScheduleLocked.
void Schedule(std::uint64_t atUs, std::function<void()> fn) {
  std::lock_guard lock(g_sound);
  ScheduleLocked(atUs, std::move(fn));
}

// Runs the earliest event, with g_sound let go; false when nothing is
// scheduled.
bool RunNext(std::uint64_t limitUs) {
  std::function<void()> fn;
  {
    std::lock_guard lock(g_sound);
    State& s = S();
    if (s.events.empty()) return false;
    auto it = s.events.begin();
    // An event exactly at the limit still runs; a later one stays queued and the clock does not
    // move.
    if (it->first.first > limitUs) return false;
    // The clock moves before the event runs, so the event sees its own time in Now().
    s.nowUs = std::max(s.nowUs, it->first.first);
    // Taken out and erased while the lock is held, then called without it: the event may itself
    // schedule more or ask for Now(), and both take g_sound.
    fn = std::move(it->second);
    s.events.erase(it);
  }
  fn();
  return true;
}

// Time passes only when the program sleeps or waits. Both run due events on the calling thread and
// move the clock to them, without real delay as long as events are scheduled.
class SimClock : public ClockBackend {
 public:
  TimeOfDay LocalTime() override {
    const TimeOfDay& t = S().options.start;
    // The starting time of day in milliseconds plus the virtual time elapsed, wrapped at midnight.
    // A start of 23:59:59.500 and 1000 ms elapsed give 86400500, which wraps to 500, or
    // 0:00:00.500.
    std::uint64_t ms =
        ((static_cast<std::uint64_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 1000 +
        t.millisecond + Now();
    ms %= 24ull * 3600 * 1000;
    return TimeOfDay{static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                     static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000)};
  }
  void Sleep(int milliseconds) override {
    State& s = S();
    // The target is fixed first, so events that run during the sleep, including those scheduled by
    // other events, do not lengthen it. A negative duration counts as 0 and still runs what is due
    // now.
    std::uint64_t target = s.nowUs + static_cast<std::uint64_t>(std::max(milliseconds, 0)) * 1000;
    while (RunNext(target)) {
    }
    std::lock_guard lock(g_sound);
    // Covers the stretch after the last event. An event that sleeps itself may already have moved
    // the clock past the target, hence the max.
    s.nowUs = std::max(s.nowUs, target);
  }
  // Cut to 32 bits, so the count wraps to 0 after 4294967296 ms, about 49.7 days of virtual time.
  std::uint32_t TickCount() override { return static_cast<std::uint32_t>(Now()); }
  // Ignores the timeout. It takes a pending wake-up first, else runs one event, else waits in real
  // time for another thread.
  void WaitForEvent(int) override {
    {
      std::lock_guard lock(g_wakeMutex);
      // A wake-up is used up without moving the clock, so the caller can deal with what was posted
      // before any later event runs.
      if (g_wakePending) {
        g_wakePending = false;
        return;
      }
    }
    // With no limit, the clock jumps to the next event however far off it is. One event runs per
    // wait, giving the caller a turn between events.
    if (RunNext(UINT64_MAX)) return;
    // Nothing scheduled: only another thread can still post something, and
    // only if one has posted before.
    std::unique_lock lock(g_wakeMutex);
    // Real milliseconds, not virtual ones. With a grace of 0 the flag is still tested once, so a
    // wake-up that came in since the check above is taken rather than reported as a deadlock.
    auto grace = std::chrono::milliseconds(g_otherThreads ? 3000 : 0);
    if (!g_wakeCv.wait_for(lock, grace, [] { return g_wakePending; }))
      throw std::runtime_error("simulated wait with nothing to wait for");
    g_wakePending = false;
  }
  void WakeWaiters() override {
    {
      std::lock_guard lock(g_wakeMutex);
      // Set under the mutex and before the notify, so a waiter cannot test the flag, miss the
      // change and then go to sleep.
      g_wakePending = true;
      if (std::this_thread::get_id() != g_mainThread) g_otherThreads = true;
    }
    g_wakeCv.notify_all();
  }
};

// ---- input ----------------------------------------------------------------

void PostInput(UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = S();
  Msg m{1, message, wParam, lParam};
  // Recorded before the message is posted, so its key table is in place by the time the message
  // can be read. Callers therefore change s.physical first and post afterwards.
  s.pending.push_back(Pending{m, s.physical});
  PostMessage(1, message, wParam, lParam);
}

// Makes the key state seen by the program that of the moment the message was posted. The first
// entry equal in all four fields is taken and dropped together with everything older. A message
// with no equal entry leaves the table alone.
void OnRemoved(const Msg& m) {
  State& s = S();
  for (auto it = s.pending.begin(); it != s.pending.end(); ++it) {
    const Msg& p = it->msg;
    if (p.hwnd == m.hwnd && p.message == m.message && p.wParam == m.wParam &&
        p.lParam == m.lParam) {
      s.current = it->keys;
      s.pending.erase(s.pending.begin(), it + 1);
      return;
    }
  }
}

// US layout punctuation: key, plain character, shifted character.
struct OemKey {
  int vk;
  char plain, shifted;
};
constexpr OemKey kOem[] = {
    {VK_OEM_1, ';', ':'},     {VK_OEM_PLUS, '=', '+'},   {VK_OEM_COMMA, ',', '<'},
    {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},
    {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},      {VK_OEM_5, '\\', '|'},
    {VK_OEM_6, ']', '}'},     {VK_OEM_7, '\'', '"'}};
// Indexed by digit: '1' gives '!', '0' gives ')'.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

// The character a key gives on a US layout under these modifiers, or 0 for none. Ctrl and Alt
// together give none.
int DeriveChar(int vk, unsigned mods) {
  bool shift = mods & kShift, ctrl = mods & kCtrl, alt = mods & kAlt;
  if (ctrl && alt) return 0;
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl with a letter gives a control code: 'C' is 67 - 65 + 1 = 3.
    if (ctrl) return vk - 'A' + 1;
    // Virtual keys for letters equal the capitals, so adding 32 makes them small. Alt cancels
    // Shift here: Alt+Shift+A gives 'a'.
    return shift && !alt ? vk : vk + 32;
  }
  if (ctrl) return vk == VK_RETURN ? 13 : vk == VK_BACK ? 8 : vk == VK_SPACE ? 32 : 0;
  if (vk >= '0' && vk <= '9') return shift ? kShiftedDigits[vk - '0'] : vk;
  switch (vk) {
    case VK_RETURN:
      return 13;
    case VK_ESCAPE:
      return 27;
    case VK_TAB:
      return 9;
    case VK_BACK:
      return 8;
    case VK_SPACE:
      return 32;
    default:
      break;
  }
  for (const OemKey& k : kOem)
    if (k.vk == vk) return static_cast<unsigned char>(shift ? k.shifted : k.plain);
  return 0;
}

// Decides between the WM_SYSKEY and WM_KEY messages. Ctrl turns both cases off, so Ctrl+Alt
// combinations arrive as ordinary keys.
bool SystemKey(int vk, unsigned mods) {
  bool ctrl = mods & kCtrl, alt = mods & kAlt;
  return (alt && !ctrl) || (vk == VK_F10 && !ctrl);
}

// Returns whether this call pressed the key, so that the caller later releases just what it
// pressed and not a modifier held from before.
bool ModifierDown(int vk, unsigned mods) {
  State& s = S();
  if (s.physical[vk]) return false;
  s.physical[vk] = true;
  // Judged on the whole requested set: in Ctrl+Alt+X neither modifier is sent as a system key.
  bool alt = (mods & kAlt) && !(mods & kCtrl);
  LPARAM lp = 1 | (alt ? KEY_ALT_BIT : 0);
  PostInput(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(vk), lp);
  return true;
}

// modsLeft is what stays down once this key is up; it decides whether the release goes out as a
// system key.
void ModifierUp(int vk, unsigned modsLeft) {
  State& s = S();
  if (!s.physical[vk]) return;
  s.physical[vk] = false;
  bool alt = (modsLeft & kAlt) && !(modsLeft & kCtrl);
  LPARAM lp = LPARAM{0xC0000001} | (alt ? KEY_ALT_BIT : 0);
  PostInput(alt ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(vk), lp);
}

// ---- window ---------------------------------------------------------------

class SimWindow : public WindowBackend {
 public:
  // Nothing to collect: input enters the queue directly through PostInput.
  void PollEvents() override {}
  bool Create(const std::string& title, int width, int height, const MinMaxInfo& limits) override {
    State& s = S();
    s.exists = true;
    s.maximized = false;
    // The window becomes active in Show, which also posts the first focus message.
    s.active = false;
    s.title = title;
    s.limits = limits;
    s.rect = Rect{0, 0, width, height};
    return true;
  }
  void Show(bool maximized) override {
    State& s = S();
    s.maximized = maximized;
    if (maximized) {
      // The maximized size comes from the limits only if both dimensions are given; otherwise the
      // window fills the work area.
      if (s.limits.maxSizeX > 0 && s.limits.maxSizeY > 0)
        s.rect = Rect{s.limits.maxPositionX, s.limits.maxPositionY,
                      s.limits.maxPositionX + s.limits.maxSizeX,
                      s.limits.maxPositionY + s.limits.maxSizeY};
      else
        s.rect = s.options.workArea;
    } else {
      int w = s.rect.right - s.rect.left, h = s.rect.bottom - s.rect.top;
      // A maximum of 0 means no limit. The minimum is applied last and so wins a conflict: width
      // 800 with maximum 640 and minimum 700 becomes 640, then 700.
      if (s.limits.maxTrackX > 0) w = std::min(w, s.limits.maxTrackX);
      if (s.limits.maxTrackY > 0) h = std::min(h, s.limits.maxTrackY);
      w = std::max(w, s.limits.minTrackX);
      h = std::max(h, s.limits.minTrackY);
      s.rect = Rect{s.rect.left, s.rect.top, s.rect.left + w, s.rect.top + h};
    }
    // Showing a window that is already active posts no second focus message.
    if (!s.active) {
      s.active = true;
      PostInput(WM_SETFOCUS, 0, 0);
    }
  }
  void Destroy() override {
    State& s = S();
    // The drawn cells, recorded text and title are left in place, so they can still be examined
    // after the window is gone.
    s.exists = false;
    s.active = false;
    s.caret = CaretState{};
  }
  void SetTitle(const std::string& title) override { S().title = title; }
  void EnableClose() override { S().closeEnabled = true; }
  Rect WindowRect() override { return S().rect; }
  bool Active() override { return S().exists && S().active; }
  int SystemMetrics(int index) override {
    const Options& o = S().options;
    switch (index) {
      case SM_CXSCREEN:
        return o.screenWidth;
      case SM_CYSCREEN:
        return o.screenHeight;
      case SM_CYCAPTION:
        return o.caption;
      case SM_CXFRAME:
        return o.frameX;
      case SM_CYFRAME:
        return o.frameY;
      default:
        return 0;
    }
  }
  Rect WorkArea() override { return S().options.workArea; }

  int CreateFont(int height, int width, int weight, const std::string& face) override {
    State& s = S();
    s.fonts.push_back(FontRequest{height, width, weight, face});
    s.fontAlive.push_back(true);
    // The size after adding is the index plus 1, which keeps 0 free to mean no font.
    return static_cast<int>(s.fonts.size());
  }
  void DeleteFont(int font) override {
    State& s = S();
    // The request stays in the list that Fonts returns; only Metrics treats the font as gone.
    if (font > 0 && font <= static_cast<int>(s.fontAlive.size())) s.fontAlive[font - 1] = false;
  }
  TextMetrics Metrics(int font) override {
    State& s = S();
    const Options& o = s.options;
    // The defaults from the options, which also serve for font 0, an unknown handle or a deleted
    // font.
    TextMetrics m{o.cellWidth, o.cellHeight, o.externalLeading, o.ascent, o.overhang};
    if (font > 0 && font <= static_cast<int>(s.fonts.size()) && s.fontAlive[font - 1]) {
      const FontRequest& f = s.fonts[font - 1];
      if (f.width > 0) m.aveCharWidth = f.width;
      if (f.height != 0) {
        // The sign of a requested height is ignored, and the ascent is scaled to match: ascent 12
        // in a cell of 16 with height -24 becomes 12 * 24 / 16 = 18.
        m.height = std::abs(f.height);
        if (o.cellHeight > 0) m.ascent = o.ascent * m.height / o.cellHeight;
      }
    }
    return m;
  }

  void TextOut(int font, int x, int y, std::string_view text, COLORREF fg, COLORREF bg) override {
    State& s = S();
    // Recorded as asked for, before any conversion, so text that falls outside the grid shows up
    // here too.
    s.textCalls.push_back(TextCall{x, y, std::string(text), fg, bg});
    TextMetrics m = Metrics(font);
    // At least 1, because these values are divisors here and in BitBlt and FillRect.
    s.gridWidth = std::max(m.aveCharWidth, 1);
    s.gridHeight = std::max(m.height + m.externalLeading, 1);
    // Pixels to cells: with cells 8 wide and no overhang, x = 24 is column 3.
    int column = FloorDiv(x - m.overhang, s.gridWidth);
    int row = FloorDiv(y, s.gridHeight);
    for (std::size_t i = 0; i < text.size(); ++i) {
      int c = column + static_cast<int>(i);
      // Characters off the grid are skipped one by one: "abcd" starting at column -2 leaves 'c'
      // and 'd' in columns 0 and 1.
      if (Put(c, row, Cell{text[i], fg, bg})) {
        s.columns = std::max(s.columns, c + 1);
        s.rows = std::max(s.rows, row + 1);
      }
    }
  }
  void BitBlt(int dx, int dy, int w, int h, int sx, int sy) override {
    State& s = S();
    int cw = s.gridWidth, ch = s.gridHeight;
    // Rounded up so that a partly covered cell is copied whole: 20 pixels at 8 per cell make (20 +
    // 7) / 8 = 3 columns.
    int columns = (w + cw - 1) / cw, rows = (h + ch - 1) / ch;
    int sc = FloorDiv(sx, cw), sr = FloorDiv(sy, ch), dc = FloorDiv(dx, cw), dr = FloorDiv(dy, ch);
    if (columns <= 0 || rows <= 0) return;
    // The source is read completely before anything is written. When scrolling, source and target
    // overlap, and copying in place would read cells already overwritten.
    std::vector<Cell> copy;
    copy.reserve(static_cast<std::size_t>(columns) * rows);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) copy.push_back(CellAt(sc + c, sr + r));
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) Put(dc + c, dr + r, copy[r * columns + c]);
  }
  void FillRect(const Rect& rect, COLORREF colour) override {
    State& s = S();
    int cw = s.gridWidth, ch = s.gridHeight;
    // The left edge rounds down and the right edge up, so any cell the rectangle touches is
    // cleared. Left 4 and right 12 at width 8 give c0 = 0 and c1 = 2, that is columns 0 and 1.
    int c0 = FloorDiv(rect.left, cw), c1 = FloorDiv(rect.right + cw - 1, cw);
    int r0 = FloorDiv(rect.top, ch), r1 = FloorDiv(rect.bottom + ch - 1, ch);
    for (int r = std::max(r0, 0); r < std::min(r1, kMaxGrid); ++r)
      for (int c = std::max(c0, 0); c < std::min(c1, kMaxGrid); ++c) {
        // Starts from the existing cell so that its text colour survives; just the character and
        // background change.
        Cell cell = CellAt(c, r);
        cell.ch = ' ';
        cell.bg = colour;
        Put(c, r, cell);
      }
  }
  void Present() override {}

  void CreateCaret(int width, int height) override {
    CaretState& c = S().caret;
    // A new caret drops the old one's position and shown flag, so SetCaretPos and ShowCaret have
    // to follow.
    c = CaretState{};
    c.exists = true;
    c.width = width;
    c.height = height;
  }
  void SetCaretPos(int x, int y) override {
    S().caret.x = x;
    S().caret.y = y;
  }
  void ShowCaret() override {
    if (S().caret.exists) S().caret.shown = true;
  }
  void DestroyCaret() override { S().caret = CaretState{}; }

  // The key state as of the last input message read, not the latest posted. A key that is down
  // sets the top bit, which makes the result negative.
  short KeyState(int vk) override {
    if (vk < 0 || vk > 255) return 0;
    return S().current[vk] ? static_cast<short>(0x8000) : 0;
  }
  short AsyncKeyState(int vk) override {
    if (vk < 0 || vk > 255) return 0;
    // Press posts both down and up at once, so the key is physically up before the program reads
    // the first of them. Looking at current as well keeps it down while that message is being
    // handled.
    return S().physical[vk] || S().current[vk] ? static_cast<short>(0x8000) : 0;
  }

  // Records the text and returns at once, so a message box never blocks the run.
  void MessageBox(const std::string&, const std::string& text) override {
    S().boxes.push_back(text);
  }

  // Rounds down for negative values as well; b must be positive. -1 at width 8 gives -1, where
  // plain division would give 0 and put an off-screen pixel into the first column.
  static int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
  // Stores a cell, growing the grid as needed; false means the position lies outside the grid and
  // nothing was stored.
  static bool Put(int column, int row, const Cell& cell) {
    if (column < 0 || row < 0 || column >= kMaxGrid || row >= kMaxGrid) return false;
    auto& grid = S().grid;
    if (row >= static_cast<int>(grid.size())) grid.resize(row + 1);
    auto& line = grid[row];
    if (column >= static_cast<int>(line.size())) line.resize(column + 1);
    line[column] = cell;
    return true;
  }
};

// ---- sound ----------------------------------------------------------------

std::uint64_t DurationUs(const WaveFormat& f, std::uint32_t bytes) {
  // A format without a byte rate gives buffers of no length, which come back at the moment they
  // start.
  if (f.avgBytesPerSec == 0) return 0;
  // Widened to 64 bits before multiplying, as bytes * 1000000 would overflow 32. 4410 bytes at
  // 44100 per second last 100000 us.
  return static_cast<std::uint64_t>(bytes) * 1000000 / f.avgBytesPerSec;
}

// The event scheduled for the end of a buffer: it returns finished buffers to their stream through
// Consume.
void CompleteDue(HWAVEOUT handle, std::uint64_t generation) {
  WaveStream* stream = nullptr;
  std::size_t bytes = 0;
  {
    std::lock_guard lock(g_sound);
    State& s = S();
    auto it = s.devices.find(handle);
    // The device was closed, or reset since this event was scheduled; its buffers are no longer
    // ours to return.
    if (it == s.devices.end() || it->second.generation != generation) return;
    Device& d = it->second;
    // Takes every buffer that has ended, not just the one this event was scheduled for. A later
    // event may then find none left and stops at the check below.
    while (!d.queue.empty() && d.queue.front().endUs <= s.nowUs) {
      bytes += d.queue.front().bytes;
      d.queue.pop_front();
      stream = d.stream;
    }
    if (!stream) return;
    // Raised under the same lock as the lookup, so the destructor of SimPlayer cannot slip in
    // between and let the stream go.
    ++d.consuming;  // the stream stays until this call is done with it
  }
  // Called without g_sound, because a stream that queues more data from here comes back into
  // SimPlayer::Queued, which takes the lock.
  stream->Consume(nullptr, bytes);
  {
    std::lock_guard lock(g_sound);
    // Looked up afresh, since the lock was let go and an Install in between replaces the device
    // table.
    auto it = S().devices.find(handle);
    if (it != S().devices.end()) --it->second.consuming;
  }
  g_soundCv.notify_all();
}

// Plays a stream in virtual time: each buffer sounds after the one before
// and comes back at its end.
class SimPlayer final : public WavePlayer {
 public:
  explicit SimPlayer(WaveStream& stream) : handle_(stream.Handle()) {
    std::lock_guard lock(g_sound);
    S().devices.emplace(handle_, Device{&stream, 0, 0, {}, 0});
  }
  ~SimPlayer() override {
    std::unique_lock lock(g_sound);
    // The wait lets go of g_sound, so a running CompleteDue can finish and lower the count. A
    // player must not be destroyed from inside its own stream's Consume: it would wait for itself.
    g_soundCv.wait(lock, [&] {
      auto it = S().devices.find(handle_);
      return it == S().devices.end() || it->second.consuming == 0;
    });
    S().devices.erase(handle_);
  }

  void Queued(const WaveHeader& header) override {
    std::lock_guard lock(g_sound);
    State& s = S();
    auto it = s.devices.find(handle_);
    if (it == s.devices.end()) return;
    Device& d = it->second;
    const WaveFormat& format = d.stream->Format();
    // Follows the previous buffer without a gap, or starts now if the device has run dry. At
    // 1000000 us with the device busy until 1250000, a 100 ms buffer sounds from 1250000 to
    // 1350000.
    std::uint64_t start = std::max(s.nowUs, d.busyUntilUs);
    std::uint64_t end = start + DurationUs(format, header.bufferLength);
    d.busyUntilUs = end;
    Played p{start / 1000, format, d.stream->Device(), {}};
    // Copied, so the record does not depend on the buffer, which the stream may refill.
    if (header.data) p.bytes.assign(header.data, header.data + header.bufferLength);
    s.heard.push_back(std::move(p));
    // The qualified name is needed because the method Queued hides the struct inside this class.
    d.queue.push_back(::platform::sim::Queued{header.bufferLength, start, end, s.heard.size() - 1});
    // The event captures values rather than this: it can fire after the player is gone, and
    // CompleteDue then finds no device under the handle.
    const HWAVEOUT handle = handle_;
    const std::uint64_t generation = d.generation;
    ScheduleLocked(end, [handle, generation] { CompleteDue(handle, generation); });
  }

  // The one sounding keeps what had sounded; those not begun are forgotten.
  void Reset() override {
    std::lock_guard lock(g_sound);
    State& s = S();
    auto it = s.devices.find(handle_);
    if (it == s.devices.end()) return;
    Device& d = it->second;
    const WaveFormat& format = d.stream->Format();
    std::vector<std::size_t> unsounded;
    for (const ::platform::sim::Queued& q : d.queue) {
      if (q.heardIndex >= s.heard.size()) continue;  // cleared meanwhile
      Played& p = s.heard[q.heardIndex];
      // Not begun yet, so its record goes. Buffers of zero length are exempt and keep theirs.
      if (q.startUs >= s.nowUs && q.endUs > q.startUs) {
        unsounded.push_back(q.heardIndex);
      } else if (q.endUs > s.nowUs) {
        // Bytes sounded so far, cut to whole blocks: 50000 us at 44100 bytes per second are 2205
        // bytes, or 2204 with a block of 4.
        std::uint64_t bytes = (s.nowUs - q.startUs) * format.avgBytesPerSec / 1000000;
        bytes -= bytes % format.blockAlign;
        p.bytes.resize(std::min<std::uint64_t>(bytes, p.bytes.size()));
        p.cut = true;
      }
    }
    // Largest index first, so that erasing one record does not shift those still to be erased.
    std::sort(unsounded.rbegin(), unsounded.rend());
    for (std::size_t index : unsounded) {
      s.heard.erase(s.heard.begin() + static_cast<std::ptrdiff_t>(index));
      // The record list is shared by all devices, so the queues of the others must follow the
      // shift too. kNotHeard is left out, or it would stop being the mark.
      for (auto& [h, dev] : s.devices)
        for (::platform::sim::Queued& q : dev.queue)
          if (q.heardIndex != kNotHeard && q.heardIndex > index) --q.heardIndex;
    }
    d.queue.clear();
    d.busyUntilUs = s.nowUs;
    // Turns the completions already scheduled for the cleared buffers into no-ops. Reset itself
    // does not hand their bytes back through Consume.
    ++d.generation;
  }

 private:
  const HWAVEOUT handle_;
};

class SimAudio : public AudioBackend {
 public:
  unsigned NumDevs() override { return static_cast<unsigned>(S().options.audioDevices.size()); }
  unsigned DevCaps(unsigned id, std::string& name) override {
    const auto& devices = S().options.audioDevices;
    if (id >= devices.size()) return MMSYSERR_BADDEVICEID;
    name = devices[id];
    return MMSYSERR_NOERROR;
  }
  unsigned Open(WaveStream& stream, std::unique_ptr<WavePlayer>& player) override {
    State& s = S();
    {
      std::lock_guard lock(g_sound);
      // A forced failure comes before the check for devices, is used up by one call and does not
      // count as an open.
      if (s.failOpen) {
        unsigned code = *s.failOpen;
        s.failOpen.reset();
        return code;
      }
      if (s.options.audioDevices.empty()) return MMSYSERR_NODRIVER;
      // The lock must end with this block: the constructor of SimPlayer takes the same mutex.
      ++s.opens;
    }
    player = std::make_unique<SimPlayer>(stream);
    return MMSYSERR_NOERROR;
  }
  bool PlaySoundImage(const std::uint8_t* image, std::size_t size, bool loop) override {
    // One sound at a time: a new one ends the previous and records when.
    StopSound();
    State& s = S();
    s.sounds.push_back(
        LoopSound{Now(), 0, false, std::vector<std::uint8_t>(image, image + size), loop});
    return true;
  }
  void StopSound() override {
    State& s = S();
    // Only the last sound can still be running, since starting one stops its predecessor. A second
    // stop keeps the first stop time.
    if (!s.sounds.empty() && !s.sounds.back().stopped) {
      s.sounds.back().stopped = true;
      s.sounds.back().stopMs = Now();
    }
  }
  void Beep() override { ++S().beeps; }
};

// ---- Braille display ------------------------------------------------------

class SimBraille : public BrailleBackend {
 public:
  bool Available() override { return S().options.brailleDisplay; }
  std::intptr_t Open(const std::string&, HWND window, UINT message) override {
    State& s = S();
    if (!s.options.brailleDisplay) return 0;
    s.brailleOpen = true;
    s.brailleWindow = window;
    s.brailleMessage = message;
    // The display opens blank; a negative cell count in the options becomes 0.
    s.brailleCells.assign(static_cast<std::size_t>(std::max(s.options.brailleCells, 0)), 0);
    return 1;
  }
  int CellCount(std::intptr_t handle) override {
    return Valid(handle) ? static_cast<int>(S().brailleCells.size()) : 0;
  }
  void Write(std::intptr_t handle, int first, int count, const std::uint8_t* dots) override {
    if (!Valid(handle)) return;
    State& s = S();
    for (int i = 0; i < count; ++i) {
      int cell = first + i;
      // Cells beyond either end of the display are ignored, while those in range are still
      // written.
      if (cell >= 0 && cell < static_cast<int>(s.brailleCells.size()))
        s.brailleCells[cell] = dots[i];
    }
    // Keeps the full display after the write, not just the part that changed, so each entry can be
    // read on its own.
    s.brailleWrites.push_back(s.brailleCells);
  }
  void Configure(std::intptr_t handle, int mode) override {
    if (Valid(handle)) S().brailleMode = mode;
  }
  std::string DisplayName(std::intptr_t handle) override {
    return Valid(handle) ? S().options.brailleName : std::string();
  }
  std::string FirmwareVersion(std::intptr_t handle) override {
    return Valid(handle) ? S().options.brailleFirmware : std::string();
  }
  void Close(std::intptr_t handle) override {
    if (Valid(handle)) S().brailleOpen = false;
  }
  void Beep(std::intptr_t handle) override {
    if (Valid(handle)) ++S().brailleBeeps;
  }

 private:
  // Open gives out 1 as its only handle, which stops being valid on Close until the display is
  // opened again.
  static bool Valid(std::intptr_t handle) { return handle == 1 && S().brailleOpen; }
};

}  // namespace

void Install(const Options& options, const std::string& driveC) {
  // Drops the previous run's state with its pending events before the new backends go in.
  g_state = std::make_unique<State>();
  g_state->options = options;
  {
    std::lock_guard lock(g_wakeMutex);
    g_wakePending = false;
    g_otherThreads = false;
    // The installing thread counts as the main one; WakeWaiters compares against it to notice
    // posts from elsewhere.
    g_mainThread = std::this_thread::get_id();
  }
  InstallBackends(std::make_unique<SimClock>(), std::make_unique<SimWindow>(),
                  std::make_unique<SimAudio>(), std::make_unique<SimBraille>());
  internal::SetSimulatedExit(true);
  internal::SetRemovedMessageHook(OnRemoved);
  // A fixed seed, so that each installed run starts from the same random sequence.
  SeedRandom(1);
  if (!driveC.empty()) SetDriveC(driveC);
}

// Virtual milliseconds since install. Takes g_sound, so it must not be called with that lock held.
std::uint64_t Now() {
  std::lock_guard lock(g_sound);
  return S().nowUs / 1000;
}

void At(std::uint64_t at, std::function<void()> fn) {
  // `at` is an absolute virtual time in milliseconds, not a delay; a time already past is treated
  // as now.
  Schedule(at * 1000, std::move(fn));
}

namespace {

// Presses the modifiers of `mods` not held yet; returns those it pressed.
unsigned HoldModifiers(unsigned mods) {
  unsigned pressed = 0;
  if ((mods & kShift) && ModifierDown(VK_SHIFT, mods)) pressed |= kShift;
  if ((mods & kCtrl) && ModifierDown(VK_CONTROL, mods)) pressed |= kCtrl;
  if ((mods & kAlt) && ModifierDown(VK_MENU, mods)) pressed |= kAlt;
  return pressed;
}

void ReleaseModifiers(unsigned mods, unsigned pressed) {
  // Releases in the reverse of the pressing order, shrinking `left` as it goes. For Ctrl+Alt, Alt
  // goes up with Ctrl still left, so its release is an ordinary key message.
  unsigned left = mods;
  if (pressed & kAlt) ModifierUp(VK_MENU, left &= ~kAlt);
  if (pressed & kCtrl) ModifierUp(VK_CONTROL, left &= ~kCtrl);
  if (pressed & kShift) ModifierUp(VK_SHIFT, left &= ~kShift);
}

// Modifiers held beyond this call (SetKeyHeld, a KeyDown of a modifier).
unsigned WithHeld(unsigned mods) {
  const KeyTable& k = S().physical;
  // With Shift held through SetKeyHeld, a plain Press('A') is treated as Shift+A and gives a
  // capital.
  unsigned held = (k[VK_SHIFT] ? 1u * kShift : 0u) | (k[VK_CONTROL] ? 1u * kCtrl : 0u) |
                  (k[VK_MENU] ? 1u * kAlt : 0u);
  return mods | held;
}

int KeyOf(int vk, unsigned mods) {
  // Ctrl turns Pause into the Break key, as on a real keyboard.
  return (mods & kCtrl) && vk == VK_PAUSE ? VK_CANCEL : vk;
}

void PostKeyDown(int vk, unsigned mods, int character) {
  State& s = S();
  // A negative character means none, 0 asks for the one the layout gives, and anything else is
  // sent as it is.
  int ch = character < 0 ? 0 : character == 0 ? DeriveChar(vk, mods) : character;
  if (vk == VK_CANCEL && character == 0) ch = 0;
  // Read before the key is marked as down. A second KeyDown without a KeyUp thus sets bit 30, the
  // mark of a repeat.
  bool repeat = s.physical[vk];
  s.physical[vk] = true;
  LPARAM lp = 1 | (repeat ? LPARAM{1} << 30 : 0) | (LPARAM{ch & 0xFF} << KEY_CHAR_SHIFT);
  if ((mods & kAlt) && !(mods & kCtrl)) lp |= KEY_ALT_BIT;
  PostInput(SystemKey(vk, mods) ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(vk), lp);
}

void PostKeyUp(int vk, unsigned mods) {
  // Cleared before posting, so the program sees the key as up when it reads this message.
  S().physical[vk] = false;
  LPARAM lp = LPARAM{0xC0000001};
  if ((mods & kAlt) && !(mods & kCtrl)) lp |= KEY_ALT_BIT;
  PostInput(SystemKey(vk, mods) ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(vk), lp);
}

}  // namespace

// Modifiers go down, then the key, then the modifiers pressed here go up again. The key itself
// stays down until KeyUp.
void KeyDown(int vk, unsigned mods, int character) {
  if (vk < 0 || vk > 255) return;
  unsigned pressed = HoldModifiers(mods);
  mods = WithHeld(mods);
  PostKeyDown(KeyOf(vk, mods), mods, character);
  ReleaseModifiers(mods, pressed);
}

void KeyUp(int vk, unsigned mods) {
  if (vk < 0 || vk > 255) return;
  unsigned pressed = HoldModifiers(mods);
  mods = WithHeld(mods);
  PostKeyUp(KeyOf(vk, mods), mods);
  ReleaseModifiers(mods, pressed);
}

void Press(int vk, unsigned mods, int character) {
  if (vk < 0 || vk > 255) return;
  unsigned pressed = HoldModifiers(mods);
  // Widened after the modifiers are pressed, so mods covers those held from before as well; they
  // shape the messages but are not released at the end.
  mods = WithHeld(mods);
  PostKeyDown(KeyOf(vk, mods), mods, character);
  PostKeyUp(KeyOf(vk, mods), mods);
  ReleaseModifiers(mods, pressed);
}

void Type(const std::string& text) {
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z') {
      // 'a' is 97, and 97 - 32 = 65 is the virtual key for A.
      Press(b - 32);
    } else if (b >= 'A' && b <= 'Z') {
      Press(b, kShift);
    } else if (b >= '0' && b <= '9') {
      Press(b);
    } else if (b == ' ') {
      Press(VK_SPACE);
    } else if (b == '\r' || b == '\n') {
      Press(VK_RETURN);
    } else if (b == '\t') {
      Press(VK_TAB);
    } else if (b == '\b') {
      Press(VK_BACK);
    } else if (b == 27) {
      Press(VK_ESCAPE);
    } else {
      int vk = 0;
      unsigned mods = kNone;
      for (const OemKey& k : kOem) {
        if (k.plain == c) vk = k.vk;
        if (k.shifted == c) vk = k.vk, mods = kShift;
      }
      // Tried when the punctuation table has no match: '!' is found at d = 1 and becomes the key
      // '1' with Shift.
      for (int d = 0; d < 10 && vk == 0; ++d)
        if (kShiftedDigits[d] == c) vk = '0' + d, mods = kShift;
      // The character is passed along explicitly, so one without a key on this layout still
      // reaches the program, with key 0.
      Press(vk, mods, b);
    }
  }
}

void Click(int button) {
  UINT down, up;
  WPARAM flag;
  switch (button) {
    case VK_LBUTTON:
      down = WM_LBUTTONDOWN, up = WM_LBUTTONUP, flag = MK_LBUTTON;
      break;
    case VK_RBUTTON:
      down = WM_RBUTTONDOWN, up = WM_RBUTTONUP, flag = MK_RBUTTON;
      break;
    case VK_MBUTTON:
      down = WM_MBUTTONDOWN, up = WM_MBUTTONUP, flag = MK_MBUTTON;
      break;
    default:
      return;
  }
  State& s = S();
  // The button is set before the down message and cleared before the up message, so each carries
  // the matching state. Both report position 0.
  s.physical[button] = true;
  PostInput(down, flag, 0);
  s.physical[button] = false;
  PostInput(up, 0, 0);
}

void Wheel(int delta) {
  // The delta is packed as a signed 16-bit value into the upper word: -120 becomes 0xFF88, and
  // wParam 0xFF880000.
  auto high = static_cast<WPARAM>(static_cast<std::uint16_t>(static_cast<std::int16_t>(delta)));
  PostInput(WM_MOUSEWHEEL, high << 16, 0);
}

void Focus(bool gained, unsigned buttonsHeld) {
  State& s = S();
  for (int vk : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON})
    if (buttonsHeld & (1u << vk)) s.physical[vk] = true;
  s.active = gained;
  PostInput(gained ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
}

void CloseButton() {
  PostInput(WM_CLOSE, 0, 0);
}

void SetKeyHeld(int vk, bool held) {
  if (vk < 0 || vk > 255) return;
  // Changes both tables and posts no message. Input posted earlier still carries its old snapshot,
  // which replaces `current` when it is read.
  S().physical[vk] = held;
  S().current[vk] = held;
}

void Script(const std::vector<Step>& steps) {
  State& s = S();
  // Delays are relative to the step before. Steps of 100 and 50 from time 0 run at 100 and 150,
  // and a further Script call counts from 150, or from now if that is later.
  std::uint64_t at = std::max(s.scriptCursorMs, Now());
  for (const Step& step : steps) {
    at += step.delayMs;
    At(at, step.action);
  }
  s.scriptCursorMs = at;
}

bool WindowExists() {
  return S().exists;
}
bool WindowMaximized() {
  return S().maximized;
}
bool WindowActive() {
  return S().exists && S().active;
}
bool CloseEnabled() {
  return S().closeEnabled;
}
std::string WindowTitle() {
  return S().title;
}
Rect WindowRectOuter() {
  return S().rect;
}
MinMaxInfo SizeLimits() {
  return S().limits;
}
int Columns() {
  return S().columns;
}
int Rows() {
  return S().rows;
}

// Anything outside the grid or never drawn reads as a default cell, so callers need no range
// checks of their own.
Cell CellAt(int column, int row) {
  const auto& grid = S().grid;
  if (row < 0 || column < 0 || row >= static_cast<int>(grid.size())) return Cell{};
  const auto& line = grid[row];
  if (column >= static_cast<int>(line.size())) return Cell{};
  return line[column];
}

std::string RowText(int row) {
  std::string text;
  // Runs to the full drawn width, so a shorter row is filled up with the default cell's character.
  for (int c = 0; c < Columns(); ++c) text += CellAt(c, row).ch;
  return text;
}

const std::vector<TextCall>& TextCalls() {
  // A reference into the live state: it changes with further drawing and dangles after the next
  // Install.
  return S().textCalls;
}
void ClearTextCalls() {
  S().textCalls.clear();
}
CaretState Caret() {
  return S().caret;
}
std::vector<FontRequest> Fonts() {
  return S().fonts;
}
std::vector<std::string> MessageBoxes() {
  return S().boxes;
}

const std::vector<Played>& Heard() {
  return S().heard;
}
void ClearHeard() {
  // Locked because a stream's thread may be adding records. The queued buffers keep playing and
  // still come back on time.
  std::lock_guard lock(g_sound);
  State& s = S();
  s.heard.clear();
  // Buffers still sounding are no longer recorded anywhere.
  for (auto& [h, d] : s.devices)
    for (Queued& q : d.queue) q.heardIndex = kNotHeard;
}
const std::vector<LoopSound>& Sounds() {
  return S().sounds;
}
int Beeps() {
  return S().beeps;
}
int DeviceOpens() {
  return S().opens;
}
void FailNextOpen(unsigned code) {
  S().failOpen = code;
}
void FailNextUnprepare(unsigned code) {
  testing::FailNextUnprepare(code);
}

const std::vector<std::vector<std::uint8_t>>& BrailleWrites() {
  return S().brailleWrites;
}
int BrailleConfigureMode() {
  return S().brailleMode;
}
int BrailleBeeps() {
  return S().brailleBeeps;
}
void BrailleKey(int type, int data) {
  State& s = S();
  if (!s.brailleOpen) return;
  // Goes to the window and message given to Open. It bypasses PostInput, so no key snapshot is
  // recorded for it.
  PostMessage(s.brailleWindow, s.brailleMessage, static_cast<WPARAM>(type),
              static_cast<LPARAM>(data));
}

}  // namespace platform::sim
