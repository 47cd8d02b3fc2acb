#include "platform/brlapi/brlapi.h"

#include <brlapi.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/braille.h"
#include "platform/messages.h"
#include "platform/nopipe.h"

namespace platform::brlapi {
namespace {

// Key bits of a chord as the display library reports them.
constexpr long kSpaceKey = fbkey::Space;
constexpr long kTopKey = fbkey::Home;
constexpr long kBottomKey = fbkey::End;
constexpr long kBackspaceChord = fbkey::Backspace;
constexpr long kEnterChord = fbkey::Enter;
constexpr long kEscapeChord = fbkey::Escape;

std::vector<KeyReport> Chord(long bits) {
  if (bits == 0) return {};
  return {{fbkey::Keys, bits << fbkey::ChordShift}, {fbkey::Keys, fbkey::ChordEnd}};
}

std::vector<KeyReport> CommandReports(std::uint64_t code) {
  const std::uint64_t block = code & BRLAPI_KEY_CMD_BLK_MASK;
  const std::uint64_t arg = code & BRLAPI_KEY_CMD_ARG_MASK;
  if (block == BRLAPI_KEY_CMD_PASSDOTS) {
    long bits = static_cast<long>(arg & 0xFF);
    if (arg & BRLAPI_DOTC) bits |= kSpaceKey;
    return Chord(bits);
  }
  if (block != 0) return {};
  switch (code & BRLAPI_KEY_CODE_MASK) {
    case BRLAPI_KEY_CMD_LNUP:
    case BRLAPI_KEY_CMD_WINUP:
      return {{fbkey::Panel, fbkey::PanelUp}};
    case BRLAPI_KEY_CMD_LNDN:
    case BRLAPI_KEY_CMD_WINDN:
      return {{fbkey::Panel, fbkey::PanelDown}};
    case BRLAPI_KEY_CMD_TOP:
    case BRLAPI_KEY_CMD_TOP_LEFT:
    case BRLAPI_KEY_CMD_HOME:
      return Chord(kTopKey);
    case BRLAPI_KEY_CMD_BOT:
    case BRLAPI_KEY_CMD_BOT_LEFT:
      return Chord(kBottomKey);
    default:
      return {};
  }
}

std::vector<KeyReport> SymbolReports(std::uint64_t code, const CharacterDots& dotsOf) {
  const std::uint64_t sym = code & BRLAPI_KEY_CODE_MASK;
  const bool control = (code & BRLAPI_KEY_FLG_CONTROL) != 0;
  switch (sym) {
    case BRLAPI_KEY_SYM_BACKSPACE:
      return Chord(kBackspaceChord);
    case BRLAPI_KEY_SYM_LINEFEED:
      return Chord(kEnterChord);
    case BRLAPI_KEY_SYM_ESCAPE:
      return Chord(kEscapeChord);
    case BRLAPI_KEY_SYM_HOME:
      return Chord(kTopKey);
    case BRLAPI_KEY_SYM_END:
      return Chord(kBottomKey);
    case BRLAPI_KEY_SYM_UP:
      return {{fbkey::Panel, fbkey::PanelUp}};
    case BRLAPI_KEY_SYM_DOWN:
      return {{fbkey::Panel, fbkey::PanelDown}};
    default:
      break;
  }
  std::uint32_t character;
  if (sym & BRLAPI_KEY_SYM_UNICODE)
    character = static_cast<std::uint32_t>(sym & (BRLAPI_KEY_SYM_UNICODE - 1));
  else if (sym < 0x100)  // Latin-1 keysyms are their characters
    character = static_cast<std::uint32_t>(sym);
  else
    return {};
  if (character == ' ') return Chord(kSpaceKey);
  long bits;
  if (character >= 0x2800 && character <= 0x28FF) {
    bits = character & 0xFF;
  } else {
    const int dots = dotsOf ? dotsOf(character) : -1;
    if (dots <= 0) return {};
    bits = dots;
  }
  if (control) bits |= kSpaceKey;
  return Chord(bits);
}

// Errors the server reports for requests nobody waits on (a write after
// the terminal was lost, say): the display just stops showing.
void IgnoreException(brlapi_handle_t*, int, brlapi_packetType_t, const void*, size_t) {}

constexpr std::chrono::milliseconds kWriteRest{20};

// One connection to brltty, its terminal taken, with a thread that turns
// the display's keys into posted messages and one that sends the cells.
struct Connection {
  std::unique_ptr<unsigned char[]> storage;
  brlapi_handle_t* handle = nullptr;
  unsigned width = 0, height = 0;
  std::string name, firmware;
  HWND window = 0;
  UINT message = 0;
  std::atomic<bool> stop{false};
  std::thread reader;
  std::mutex rowCellsLock;
  std::map<std::uint32_t, brlapi_param_computerBrailleRowCells_t> rowCells;

  // Only the newest cells matter: a write replaces what is still unsent,
  // and the writer sends whatever is newest when brltty has taken the last.
  std::mutex cellsLock;
  std::condition_variable cellsChanged;
  std::vector<unsigned char> newest;  // guarded by cellsLock
  bool unsent = false;                // guarded by cellsLock
  bool written = false;               // guarded by cellsLock
  bool writerIdle = false;            // guarded by cellsLock
  std::thread writer;

  void Show(int first, int count, const std::uint8_t* dots) {
    std::unique_lock<std::mutex> lock(cellsLock);
    if (static_cast<std::size_t>(first) >= newest.size()) return;
    const std::size_t n =
        std::min(newest.size() - static_cast<std::size_t>(first), static_cast<std::size_t>(count));
    unsigned char* to = newest.data() + first;
    if (written && std::memcmp(to, dots, n) == 0) return;
    std::memcpy(to, dots, n);
    written = unsent = true;
    if (writerIdle) {
      lock.unlock();
      cellsChanged.notify_one();
    }
  }

  void WriteCells() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    std::vector<unsigned char> cells;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(cellsLock);
        writerIdle = true;
        cellsChanged.wait(lock, [this] { return unsent || stop.load(); });
        writerIdle = false;
        if (!unsent) return;  // stopped with everything sent
        cells = newest;
        unsent = false;
      }
      brlapi__writeDots(handle, cells.data());
      // A write to a connection brltty closed raises SIGPIPE here, blocked
      // on this thread: take it back.
      const timespec none{};
      while (sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
      }
      // No display shows more than a few rows a second: the next cells go
      // after a short rest, the newest of all that came meanwhile, and
      // brltty is not kept busy by a screen that changes fast.
      std::unique_lock<std::mutex> lock(cellsLock);
      cellsChanged.wait_for(lock, kWriteRest, [this] { return stop.load(); });
    }
  }

  void StopWriter() {
    {
      std::lock_guard<std::mutex> lock(cellsLock);
      stop = true;
    }
    cellsChanged.notify_one();
    if (writer.joinable()) writer.join();
  }

  int DotsOf(std::uint32_t character) {
    const std::uint32_t row = character >> 8;
    std::lock_guard<std::mutex> lock(rowCellsLock);
    auto it = rowCells.find(row);
    if (it == rowCells.end()) {
      brlapi_param_computerBrailleRowCells_t cells{};
      const ssize_t got = brlapi__getParameter(handle, BRLAPI_PARAM_COMPUTER_BRAILLE_ROW_CELLS, row,
                                               BRLAPI_PARAMF_GLOBAL, &cells, sizeof cells);
      if (got != static_cast<ssize_t>(sizeof cells)) cells = {};
      it = rowCells.emplace(row, cells).first;
    }
    const unsigned column = character & 0xFF;
    if (!(it->second.defined[column / 8] & (1u << (column % 8)))) return -1;
    return it->second.cells[column];
  }

  void ReadKeys() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const CharacterDots dotsOf = [this](std::uint32_t c) { return DotsOf(c); };
    while (!stop.load()) {
      brlapi_keyCode_t code = 0;
      const int got = brlapi__readKeyWithTimeout(handle, 100, &code);
      if (got == 1) {
        for (const KeyReport& report : KeyReportsFor(code, dotsOf))
          PostMessage(window, message, static_cast<WPARAM>(report.type),
                      static_cast<LPARAM>(report.data));
      } else if (got < 0 && !(brlapi_errno == BRLAPI_ERROR_LIBCERR && brlapi_libcerrno == EINTR)) {
        return;  // the connection is gone
      }
    }
  }
};

std::string Text(const char* buffer, int length) {
  if (length <= 0) return {};
  return std::string(buffer, strnlen(buffer, static_cast<std::size_t>(length)));
}

class BrlapiBackend final : public BrailleBackend {
 public:
  ~BrlapiBackend() override {
    if (connection_) Close(kHandle);
  }

  bool Available() override { return true; }

  std::intptr_t Open(const std::string&, HWND window, UINT message) override {
    if (connection_) return 0;
    auto c = std::make_unique<Connection>();
    c->storage = std::make_unique<unsigned char[]>(brlapi_getHandleSize());
    c->handle = reinterpret_cast<brlapi_handle_t*>(c->storage.get());
    const platform::NoPipeSignal guard;
    // Host and authorization from BRLAPI_HOST / BRLAPI_AUTH or the defaults.
    if (brlapi__openConnection(c->handle, nullptr, nullptr) < 0) return 0;
    brlapi__setExceptionHandler(c->handle, &IgnoreException);
    if (!Setup(*c)) {
      brlapi__closeConnection(c->handle);
      return 0;
    }
    c->window = window;
    c->message = message;
    Connection* raw = c.get();
    c->reader = std::thread([raw] { raw->ReadKeys(); });
    c->writer = std::thread([raw] { raw->WriteCells(); });
    connection_ = std::move(c);
    return kHandle;
  }

  int CellCount(std::intptr_t handle) override {
    Connection* c = Find(handle);
    return c ? static_cast<int>(c->width) : 0;
  }

  // Never waits for brltty: the cells go to the writer thread.
  void Write(std::intptr_t handle, int first, int count, const std::uint8_t* dots) override {
    Connection* c = Find(handle);
    if (!c || !dots || first < 0 || count <= 0) return;
    c->Show(first, count, dots);
  }

  // The display's key mode: brltty always reports keys.
  void Configure(std::intptr_t, int) override {}

  std::string DisplayName(std::intptr_t handle) override {
    Connection* c = Find(handle);
    return c ? c->name : std::string();
  }

  std::string FirmwareVersion(std::intptr_t handle) override {
    Connection* c = Find(handle);
    return c ? c->firmware : std::string();
  }

  void Close(std::intptr_t handle) override {
    Connection* c = Find(handle);
    if (!c) return;
    // The newest cells are sent before the connection closes.
    c->StopWriter();
    if (c->reader.joinable()) c->reader.join();
    const platform::NoPipeSignal guard;
    brlapi__leaveTtyMode(c->handle);
    brlapi__closeConnection(c->handle);
    connection_.reset();
  }

 private:
  static constexpr std::intptr_t kHandle = 1;

  Connection* Find(std::intptr_t handle) { return handle == kHandle ? connection_.get() : nullptr; }

  static bool Setup(Connection& c) {
    if (brlapi__getDisplaySize(c.handle, &c.width, &c.height) < 0 || c.width == 0) return false;
    if (c.height == 0) c.height = 1;
    c.newest.assign(static_cast<std::size_t>(c.width) * c.height, 0);
    // Dot keys as dots, not as characters of brltty's text table.
    const brlapi_param_retainDots_t retain = 1;
    brlapi__setParameter(c.handle, BRLAPI_PARAM_RETAIN_DOTS, 0, BRLAPI_PARAMF_LOCAL, &retain,
                         sizeof retain);
    // The terminal the program runs on; the root of the terminal tree (the
    // session's own terminal) when it has none.
    if (brlapi__enterTtyMode(c.handle, BRLAPI_TTY_DEFAULT, nullptr) < 0 &&
        brlapi__enterTtyModeWithPath(c.handle, nullptr, 0, nullptr) < 0)
      return false;
    std::array<char, 80> driver{}, model{}, version{};
    std::string name =
        Text(driver.data(), brlapi__getDriverName(c.handle, driver.data(), driver.size() - 1));
    const std::string modelText =
        Text(model.data(), brlapi__getModelIdentifier(c.handle, model.data(), model.size() - 1));
    if (!modelText.empty()) name += name.empty() ? modelText : " " + modelText;
    c.name = name;
    const ssize_t got =
        brlapi__getParameter(c.handle, BRLAPI_PARAM_DRIVER_VERSION, 0, BRLAPI_PARAMF_GLOBAL,
                             version.data(), version.size() - 1);
    c.firmware = Text(version.data(), static_cast<int>(got));
    return true;
  }

  std::unique_ptr<Connection> connection_;
};

}  // namespace

std::vector<KeyReport> KeyReportsFor(std::uint64_t keyCode, const CharacterDots& dotsOf) {
  if ((keyCode & BRLAPI_KEY_TYPE_MASK) == BRLAPI_KEY_TYPE_CMD) return CommandReports(keyCode);
  return SymbolReports(keyCode, dotsOf);
}

std::unique_ptr<BrailleBackend> MakeBrailleBackend() {
  return std::make_unique<BrlapiBackend>();
}

}  // namespace platform::brlapi
