/*
 * Creates the console window on first use, answers its messages and closes it when the program
 * ends. EnsureConsoleWindow reads Tirvan.ini, makes and measures the font and creates the window;
 * ConsoleWindowProc then passes key, mouse, focus and paint messages to the input and drawing
 * code. Windows sends messages before the creation call returns, so the procedure itself records
 * the handle, the cell size and that the window exists. Drawing code borrows a context through
 * TakeContext, which serves painting and direct output alike. Both opening and closing depend on
 * the created flag.
 */
#include "console/window.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "braille/display.h"
#include "braille/testing.h"
#include "console/input.h"
#include "console/internal.h"
#include "console/screen.h"
#include "console/testing.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/misc.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "platform/window.h"

namespace console {

bool BrailleDisplayOpen = false;
bool BrailleDisplayKeysActive = false;
std::string BrailleDisplayDescription;

namespace detail {
int CellWidth = 0, CellHeight = 0, Ascent = 0, Overhang = 0;
bool Painting = false;
}  // namespace detail

namespace {

constexpr std::size_t kTitleSize = 80;
constexpr std::size_t kSettingSize = 80;
constexpr std::size_t kWindowsFolderSize = 255;

bool started = false;
// Read by the threads that wake the speaking thread with a post.
std::atomic<platform::HWND> window{0};
// Set by WM_CREATE, or by EnsureConsoleWindow if creation failed; cleared by WM_DESTROY or
// CloseConsoleAndExit. While it is true, EnsureConsoleWindow returns at once, which lets code that
// runs during the opening call it again.
bool created = false;
bool maximized = false;
// Number registered for the display's key reports; 0 until ConsoleStartup has run.
platform::UINT displayMessage = 0;
std::string title;
platform::HFONT consoleFont = 0;
bool fontMade = false;
platform::HDC paintContext = 0;
WaveDoneHandler waveDone = nullptr;
DisplayKeyTranslation displayKeys = nullptr;

std::string_view Trim(std::string_view s) {
  return platform::Trim(s, " \t");
}

// A decimal number with an optional sign; false for anything else.
bool ParseNumber(std::string_view s, int& value) {
  s = Trim(s);
  // from_chars accepts a minus sign but no plus sign, so the plus is removed here.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  int parsed = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), parsed);
  // The whole text must be used up: "12a" fails, and value then keeps what the caller put there,
  // which serves as the fallback.
  if (error != std::errc() || end != s.data() + s.size()) return false;
  value = parsed;
  return true;
}

bool FirstIsYes(const std::string& value, std::size_t position) {
  return value.size() > position && (value[position] == 'S' || value[position] == 's');
}

std::string ReadIni(const std::string& file, const char* section, const char* key,
                    const char* defaultValue) {
  return platform::GetPrivateProfileString(section, key, defaultValue, kSettingSize, file);
}

// Reads up to 16 numbers separated by commas and stops at the first that is unreadable; the
// entries from there on keep their values. "0,4,x,9" sets entries 0 and 1 only.
void ParseColourMap(const std::string& value) {
  std::string_view rest = value;
  for (std::size_t n = 0; n < ColourMap.size(); ++n) {
    const std::size_t comma = rest.find(',');
    int number = 0;
    if (!ParseNumber(rest.substr(0, comma), number)) break;
    // Only the low byte is kept, so 256 becomes 0 and −1 becomes 255.
    ColourMap[n] = static_cast<std::uint8_t>(number & 0xFF);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

struct FontSettings {
  int height = 0, width = 0, weight = 0;
  std::string face;
  int brailleMode = 0;
};

// The VIDEO and BRAILLE settings; an empty value keeps the start value.
FontSettings ReadWindowSettings() {
  const std::string file = SettingsFolder() + "\\Tirvan.ini";
  FontSettings font;

  const std::string map =
      ReadIni(file, "VIDEO", "TABCORES", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15");
  if (!map.empty()) ParseColourMap(map);
  ColoursFixed = FirstIsYes(ReadIni(file, "VIDEO", "CORESFIXAS", "N"), 0);
  Lento = FirstIsYes(ReadIni(file, "VIDEO", "LENTO", "N"), 0);

  int background = 0;
  // Stays in force when CORLETRA is present but empty or not a number; a missing key gives 15,
  // from the default text below.
  int text = 7;
  ParseNumber(ReadIni(file, "VIDEO", "CORFUNDO", "0"), background);
  ParseNumber(ReadIni(file, "VIDEO", "CORLETRA", "15"), text);
  // ((background × 16) OR text) AND FFh, taken on the bits that remain.
  CurrentAttribute = static_cast<std::uint8_t>(((background & 0x0F) << 4) | (text & 0xFF));

  const std::string mode = ReadIni(file, "BRAILLE", "MODO", "0");
  // Takes the low two bits of the first character: "0" to "3" give 0 to 3, and
  // SetBrailleKeyboardMode turns 3 into 1.
  if (!mode.empty()) font.brailleMode = static_cast<unsigned char>(mode[0]) & 3;

  font.face = ReadIni(file, "VIDEO", "FONTE", "Lucida Console");
  const platform::Rect work = platform::GetWorkArea();
  // The empty default fails to parse, so a missing width is derived from the work area: 1024
  // pixels give 13, and 1920 give 24. The height below works the same way, with 28 for 734 pixels.
  // The product is taken in long long so that it cannot overflow.
  if (!ParseNumber(ReadIni(file, "VIDEO", "LARGURALETRA", ""), font.width))
    font.width = BoundedFontPixels(static_cast<long long>(work.right - work.left) * 13 / 1024);
  if (!ParseNumber(ReadIni(file, "VIDEO", "ALTURALETRA", ""), font.height))
    font.height = BoundedFontPixels(static_cast<long long>(work.bottom - work.top) * 28 / 734);
  ParseNumber(ReadIni(file, "VIDEO", "PESOLETRA", "700"), font.weight);
  font.width = BoundedFontPixels(font.width);
  font.height = BoundedFontPixels(font.height);
  font.weight = BoundedFontWeight(font.weight);

  const std::string corner = ReadIni(file, "VIDEO", "CANTOTELA", "SIM");
  maximized = !corner.empty() && !FirstIsYes(corner, 1);
  return font;
}

// The console font's metrics, each held to 0 … 4 × kMaxFontPixels, so that
// the window's size arithmetic stays in range whatever a backend answers.
platform::TextMetrics MeasureFont(platform::HWND hwnd) {
  const platform::HDC dc = platform::GetDC(hwnd);
  const platform::HFONT previous = platform::SelectFont(dc, consoleFont);
  platform::TextMetrics metrics = platform::GetTextMetrics(dc);
  // The context gets its old font back before it is released, so the console font does not stay
  // selected in it.
  platform::SelectFont(dc, previous);
  platform::ReleaseDC(hwnd, dc);
  for (int* m : {&metrics.aveCharWidth, &metrics.height, &metrics.externalLeading, &metrics.ascent,
                 &metrics.overhang})
    *m = std::clamp(*m, 0, 4 * kMaxFontPixels);
  return metrics;
}

// Answers WM_GETMINMAXINFO, which Windows sends even before WM_CREATE, so the cell size is
// normally first set here. The largest size is the full text grid or the screen, whichever is
// smaller, plus the frame: 80 columns of 10 pixels with a 4-pixel frame give 808. The smallest
// leaves 16 columns and 4 rows.
void SizeLimits(platform::MinMaxInfo& info) {
  const platform::TextMetrics metrics = MeasureFont(window);
  detail::CellWidth = metrics.aveCharWidth;
  detail::CellHeight = metrics.height + metrics.externalLeading;
  detail::Ascent = metrics.ascent;
  const int frameX = platform::GetSystemMetrics(platform::SM_CXFRAME);
  const int frameY = platform::GetSystemMetrics(platform::SM_CYFRAME);
  const int caption = platform::GetSystemMetrics(platform::SM_CYCAPTION);
  const int columns = std::clamp(ScreenColumns, 1, 255);
  const int rows = std::clamp(ScreenRows, 1, 255);
  const int maxX =
      std::min(columns * detail::CellWidth, platform::GetSystemMetrics(platform::SM_CXSCREEN)) +
      2 * frameX;
  const int maxY = std::min(caption + rows * detail::CellHeight,
                            platform::GetSystemMetrics(platform::SM_CYSCREEN)) +
                   2 * frameY;
  // The tracking limit equals the maximized size, so dragging the border cannot make the window
  // larger than its text.
  info.maxSizeX = info.maxTrackX = maxX;
  info.maxSizeY = info.maxTrackY = maxY;
  info.minTrackX = 2 * frameX + 16 * detail::CellWidth;
  info.minTrackY = 2 * frameY + 4 * detail::CellHeight + caption;
}

void Paint() {
  // While this is set, TakeContext hands out paintContext, so DrawCells draws into the context
  // that BeginPaint gave.
  detail::Painting = true;
  platform::Rect update;
  paintContext = platform::BeginPaint(window, update);
  if (detail::ScreenAllocated() && detail::CellWidth > 0 && detail::CellHeight > 0) {
    const int cw = detail::CellWidth;
    const int ch = detail::CellHeight;
    const int firstColumn = std::max(0, update.left / cw);
    // The rectangle's right and bottom edges are exclusive, so the division rounds up to include a
    // partly covered cell. With cells 28 high, top 30 and bottom 57 give rows 1 and 2.
    const int endColumn = std::min(detail::Columns(), (update.right + cw - 1) / cw);
    const int firstRow = std::max(0, update.top / ch);
    const int endRow = std::min(detail::Rows(), (update.bottom + ch - 1) / ch);
    for (int r = firstRow; r < endRow; ++r) detail::DrawCells(firstColumn, endColumn, r);
  }
  // Called even when nothing was drawn: BeginPaint needs its EndPaint.
  platform::EndPaint(window, paintContext);
  paintContext = 0;
  detail::Painting = false;
}

// Runs at program exit and leaves a window that is still open on the screen with its last text,
// under a new title and with closing enabled. After CloseConsoleAndExit there is nothing to do, as
// created is already false.
void ExitRoutine() {
  if (!created) return;
  platform::SetWindowText(window, W("Programa terminado"));
  platform::EnableCloseMenu(window);
  BreakEnabled = false;
  // From here on messages no longer reach the console's code.
  platform::SetWindowProc(window, &platform::DefWindowProc);
}

// The Braille display, if one is connected, with its keys.
void OpenDisplay() {
  if (!braille::OpenBrailleDisplay(window, displayMessage)) return;
  BrailleDisplayOpen = true;
  BrailleDisplayKeysActive = false;
  BrailleDisplayDescription = braille::DisplayDescription();
  braille::EnableDisplayKeys();
  SetDisplayKeyTranslation(&braille::TranslateDisplayKey);
  BrailleDisplayKeysActive = true;
}

}  // namespace

// Negative values are let through because Windows reads a negative font height as the character
// height instead of the cell height.
int BoundedFontPixels(long long pixels) {
  return static_cast<int>(std::clamp<long long>(pixels, -kMaxFontPixels, kMaxFontPixels));
}

int BoundedFontWeight(long long weight) {
  return static_cast<int>(std::clamp<long long>(weight, 0, 1000));
}

void ConsoleStartup() {
  window = 0;
  detail::ClearBrailleMode();
  BrailleDisplayOpen = false;
  BrailleDisplayKeysActive = false;
  waveDone = nullptr;
  displayKeys = nullptr;
  displayMessage = platform::RegisterWindowMessage("kzLinBrl");
  title = platform::GetModuleFileName().substr(0, kTitleSize);
  // Registers the exit routine once, even if the program calls ConsoleStartup again.
  if (!started) platform::AddExitRoutine(&ExitRoutine);
  started = true;
  ColourMap = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
}

// The order matters: the font must exist before CreateWindow, because the size request sent during
// creation measures it, and the Braille steps come last because the tones pump messages and the
// display needs the window handle.
void EnsureConsoleWindow() {
  if (created) return;
  if (!started) ConsoleStartup();

  const FontSettings settings = ReadWindowSettings();
  consoleFont =
      platform::CreateFont(settings.height, settings.width, settings.weight, settings.face);
  fontMade = consoleFont != 0;

  // No window exists yet, so the font is measured on the screen's own context.
  const platform::TextMetrics metrics = MeasureFont(0);
  detail::Overhang = metrics.overhang;
  const int width = 2 * platform::GetSystemMetrics(platform::SM_CXFRAME) +
                    metrics.aveCharWidth * std::clamp(ScreenColumns, 1, 255);
  const int height = 2 * platform::GetSystemMetrics(platform::SM_CYFRAME) +
                     (metrics.height + metrics.externalLeading) * std::clamp(ScreenRows, 1, 255) +
                     platform::GetSystemMetrics(platform::SM_CYCAPTION);

  const platform::HWND made = platform::CreateWindow(title, width, height, &ConsoleWindowProc);
  // A failed creation returns 0, which must not replace a handle that the window procedure has
  // recorded.
  if (made != 0) window = made;
  if (!created) {
    // Creation is taken as done even when the system refused it, so the
    // screen model stays usable.
    if (detail::CellWidth == 0) {
      detail::CellWidth = metrics.aveCharWidth;
      detail::CellHeight = metrics.height + metrics.externalLeading;
      detail::Ascent = metrics.ascent;
    }
    detail::AllocateScreen();
    created = true;
  }

  platform::ShowWindow(window, maximized);
  platform::UpdateWindow(window);

  SetBrailleKeyboardMode(settings.brailleMode);

  OpenDisplay();
}

bool ConsoleWindowExists() {
  return created;
}
platform::HWND ConsoleWindow() {
  return window;
}
platform::UINT BrailleDisplayMessage() {
  return displayMessage;
}

void SetWaveDoneHandler(WaveDoneHandler handler) {
  waveDone = handler;
}
void SetDisplayKeyTranslation(DisplayKeyTranslation translation) {
  displayKeys = translation;
}

platform::LRESULT ConsoleWindowProc(platform::HWND hwnd, platform::UINT message,
                                    platform::WPARAM wParam, platform::LPARAM lParam) {
  // Recorded on every message because the first ones arrive before CreateWindow has returned the
  // handle, and SizeLimits already needs it.
  window = hwnd;
  switch (message) {
    case platform::WM_CREATE:
      detail::AllocateScreen();
      created = true;
      return 0;
    case platform::WM_DESTROY:
      detail::ReleaseScreen();
      // Puts WM_QUIT in the queue; Pump answers that by calling CloseConsoleAndExit.
      platform::PostQuitMessage(0);
      created = false;
      return 0;
    case platform::WM_SETFOCUS:
      detail::FocusMessage(true);
      return 0;
    case platform::WM_KILLFOCUS:
      detail::FocusMessage(false);
      return 0;
    case platform::WM_PAINT:
      Paint();
      return 0;
    case platform::WM_CLOSE:
      // Ends the program, so control does not run on into the next case.
      CloseConsoleAndExit();
    case platform::WM_GETMINMAXINFO:
      if (lParam != 0) SizeLimits(*reinterpret_cast<platform::MinMaxInfo*>(lParam));
      return 0;
    case platform::WM_KEYDOWN:
      if (detail::KeyDownMessage(wParam)) return 0;
      break;
    case platform::WM_SYSKEYDOWN:
      // With BreakEnabled on, only Alt with Left or Right becomes a console key here; the rest
      // goes to Windows, so Alt+F4 still closes the window. With it off, Alt+F4 is queued as 0, 62
      // instead.
      if ((!BreakEnabled || wParam == platform::VK_LEFT || wParam == platform::VK_RIGHT) &&
          detail::KeyDownMessage(wParam))
        return 0;
      break;
    case platform::WM_KEYUP:
      if (detail::KeyUpMessage(wParam)) return 0;
      break;
    case platform::WM_CHAR:
      if (detail::CharMessage(wParam)) return 0;
      break;
    case platform::WM_LBUTTONDOWN:
    case platform::WM_RBUTTONDOWN:
    case platform::WM_MBUTTONDOWN:
    case platform::WM_MOUSEWHEEL:
      if (detail::MouseMessage(message, wParam)) return 0;
      break;
    case platform::MM_WOM_DONE:
      if (waveDone != nullptr) {
        waveDone(hwnd, wParam, lParam);
        return 0;
      }
      break;
    default:
      // The test for 0 keeps a null message from matching a displayMessage that has not been
      // registered.
      if (message != 0 && message == displayMessage && displayKeys != nullptr) {
        detail::DisplayKeyMessage(displayKeys, hwnd, wParam, lParam);
        return 0;
      }
      break;
  }
  return platform::DefWindowProc(hwnd, message, wParam, lParam);
}

void CloseConsoleAndExit() {
  // The queue is drained only while the window exists, since KeyWaiting would otherwise create
  // one.
  if (created) {
    if (detail::CaretShown()) detail::HideCaret();
    while (KeyWaiting()) TakeKey();
    if (fontMade) {
      const platform::HDC dc = platform::GetDC(window);
      platform::SelectFont(dc, 0);
      platform::DeleteFont(consoleFont);
      platform::ReleaseDC(window, dc);
      consoleFont = 0;
      fontMade = false;
    }
    // With the default procedure in place, DestroyWindow no longer reaches the WM_DESTROY case, so
    // no quit message is posted; that is why created is cleared by hand below.
    platform::SetWindowProc(window, &platform::DefWindowProc);
    platform::DestroyWindow(window);
    created = false;
  }
  platform::ExitProgram(0);
}

// Prefers the Tirvan folder under AppData, then the Windows folder, each only if it holds
// Tirvan.ini. If neither does, the first is returned all the same, and settings read from there
// take their defaults.
std::string SettingsFolder() {
  std::string appData;
  ReadRegistryString(platform::HKEY_CURRENT_USER,
                     "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell "
                     "Folders\\AppData",
                     appData);
  const std::string candidate = appData + "\\Tirvan";
  if (platform::FileExists(platform::MapPath(candidate + "\\Tirvan.ini"))) return candidate;
  const std::string windows = platform::GetWindowsDirectory().substr(0, kWindowsFolderSize);
  if (platform::FileExists(platform::MapPath(windows + "\\Tirvan.ini"))) return windows;
  return candidate;
}

// The part after the last backslash is the value's name and the rest is the key. On failure text
// is left unchanged; without a backslash nothing is opened.
bool ReadRegistryString(platform::HKEY root, const std::string& path, std::string& text) {
  const std::size_t split = path.rfind('\\');
  if (split == std::string::npos) return false;
  platform::HKEY key = 0;
  if (platform::RegOpenKeyEx(root, path.substr(0, split), key) != platform::ERROR_SUCCESS)
    return false;
  const std::string valueName = path.substr(split + 1);
  bool ok = false;
  std::uint32_t type = platform::REG_NONE;
  std::uint32_t size = 0;
  // The first query asks only for the size, the second fetches the data into a buffer of that
  // size.
  if (platform::RegQueryValueEx(key, valueName, &type, nullptr, &size) == platform::ERROR_SUCCESS) {
    std::vector<std::uint8_t> data(size);
    std::uint32_t got = size;
    if (platform::RegQueryValueEx(key, valueName, &type, data.data(), &got) ==
            platform::ERROR_SUCCESS &&
        type == platform::REG_SZ) {
      // The count is held to the buffer, and the last byte is dropped as the string's closing
      // zero: 6 bytes give 5 characters, and 0 bytes give an empty text.
      const std::size_t length = std::min<std::size_t>(got, data.size());
      text.assign(data.begin(),
                  data.begin() + static_cast<std::ptrdiff_t>(length > 0 ? length - 1 : 0));
      ok = true;
    }
  }
  platform::RegCloseKey(key);
  return ok;
}

TimeOfDayValue TimeOfDay() {
  const platform::TimeOfDay now = platform::GetLocalTime();
  // Milliseconds become whole hundredths, cut and not rounded: 987 gives 98.
  return {now.hour, now.minute, now.second, now.millisecond / 10};
}

namespace detail {

// Each call needs a ReleaseContext with the same value, which puts the old font back and releases
// the context only if it was taken here; the paint context belongs to Paint.
DrawingContext TakeContext() {
  DrawingContext context;
  if (Painting) {
    context.dc = paintContext;
  } else {
    context.dc = platform::GetDC(window);
    context.taken = true;
  }
  context.previous = platform::SelectFont(context.dc, consoleFont);
  return context;
}

void ReleaseContext(const DrawingContext& context) {
  platform::SelectFont(context.dc, context.previous);
  if (context.taken) platform::ReleaseDC(window, context.dc);
}

// Only forgets the handles: no window is destroyed and no font is deleted.
void ResetWindow() {
  started = false;
  window = 0;
  created = false;
  maximized = false;
  displayMessage = 0;
  title.clear();
  consoleFont = 0;
  fontMade = false;
  paintContext = 0;
  waveDone = nullptr;
  displayKeys = nullptr;
  BrailleDisplayOpen = false;
  BrailleDisplayKeysActive = false;
  BrailleDisplayDescription.clear();
  CellWidth = CellHeight = Ascent = Overhang = 0;
  Painting = false;
}

}  // namespace detail

void ResetForTests() {
  braille::ResetForTests();
  detail::ResetInput();
  detail::ResetWindow();
  detail::ResetScreen();
}

}  // namespace console
