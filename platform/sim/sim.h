// The simulated platform for tests: virtual clock, cell-grid window,
// scripted input, a sound device that keeps what it played, a Braille
// display that keeps what it showed.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/types.h"

namespace platform::sim {

struct Options {
  TimeOfDay start{10, 0, 0, 0};  // virtual time of day at install
  int screenWidth = 1024, screenHeight = 768;
  Rect workArea{0, 0, 1024, 734};
  int frameX = 4, frameY = 4, caption = 20;
  // Metrics of every font: width/height are taken from CreateFont when
  // given, else these. The system fixed font uses these too.
  int cellWidth = 8, cellHeight = 16, externalLeading = 0, ascent = 12, overhang = 0;
  std::vector<std::string> audioDevices{"Simulated Output"};
  bool brailleDisplay = false;  // whether a display is connected
  int brailleCells = 40;
  std::string brailleName = "Focus";
  std::string brailleFirmware = "1.0";
};

// Installs fresh simulated backends; also seeds the random source with 1,
// points drive C at driveC (when given) and resets all recorded state.
void Install(const Options& options = {}, const std::string& driveC = {});

// Virtual time. Sleep advances it, firing what falls due in order; an idle
// wait (WaitMessage with nothing new) jumps to the next scheduled event. With
// nothing scheduled the wait throws std::runtime_error, so a test that would
// hang fails instead; once another thread has posted, it first waits up to 3
// real seconds for that thread.
std::uint64_t Now();  // milliseconds since install
// Runs fn at virtual time `at` (ms since install); scripted input uses it.
void At(std::uint64_t at, std::function<void()> fn);

// Input: each call posts the messages a real backend would post now, to
// window 1 (also before the window exists: they wait in the queue). Held
// modifiers post their own key messages, as a keyboard does, and
// GetKeyState follows the key messages as the program reads them.
// Modifiers apply to this call only: those not held already are pressed
// before the key's message and released after it.
enum Mod : unsigned { kNone = 0, kShift = 1, kCtrl = 2, kAlt = 4 };
// WM_KEYDOWN, or WM_SYSKEYDOWN for Alt (without Ctrl) and F10; Ctrl+Pause
// is VK_CANCEL. character 0 derives it as TranslateMessage would, -1 none.
void KeyDown(int vk, unsigned mods = kNone, int character = 0);
void KeyUp(int vk, unsigned mods = kNone);
// A press and release of a key with its character, as typing does
// (Enter, Escape, letters ...): the character is derived when 0.
void Press(int vk, unsigned mods = kNone, int character = 0);
void Type(const std::string& text);  // Windows-1252 characters, one Press each
// Button down and up; a button held since Focus is released by its click.
void Click(int button);  // VK_LBUTTON, VK_RBUTTON, VK_MBUTTON
void Wheel(int delta);
void Focus(bool gained, unsigned buttonsHeld = 0);  // buttonsHeld: VK_* bits as 1 << vk
void CloseButton();
// Holds a key down (GetKeyState) until released with SetKeyHeld(vk, false).
void SetKeyHeld(int vk, bool held);

// Keys scheduled along virtual time: each item runs `delayMs` after the
// one before it (the first after install or the last script).
struct Step {
  std::uint64_t delayMs;
  std::function<void()> action;
};
void Script(const std::vector<Step>& steps);

// The window as drawn.
struct Cell {
  char ch = ' ';
  COLORREF fg = 0, bg = 0;
};
// Showing the window gives it the focus (posts WM_SETFOCUS).
bool WindowExists();
bool WindowMaximized();
bool WindowActive();
bool CloseEnabled();  // EnableCloseMenu was called
std::string WindowTitle();
Rect WindowRectOuter();
MinMaxInfo SizeLimits();  // what the window procedure answered
// The grid: column = (x - overhang) / average width, row = y / (height +
// external leading) of the font each text was drawn with; BitBlt and
// FillRect act on the cells under their rectangles.
int Columns();  // grid columns / rows text covered so far
int Rows();
Cell CellAt(int column, int row);  // 0-based; a cell never drawn is blank on 0
std::string RowText(int row);      // the characters of a row, Columns() long
struct TextCall {
  int x, y;
  std::string text;
  COLORREF fg, bg;
};
const std::vector<TextCall>& TextCalls();
void ClearTextCalls();
struct CaretState {
  bool exists = false, shown = false;
  int x = 0, y = 0, width = 0, height = 0;
};
CaretState Caret();
struct FontRequest {
  int height, width, weight;
  std::string face;
};
std::vector<FontRequest> Fonts();
std::vector<std::string> MessageBoxes();  // the texts shown

// Sound.
struct Played {
  std::uint64_t startMs;  // virtual time the buffer began to sound
  WaveFormat format;
  int device;  // as opened
  std::vector<std::uint8_t> bytes;
  bool cut = false;  // a reset stopped it part-way: bytes holds what sounded
};
// Every buffer written, in order of writing. A reset cuts the one sounding
// to what had sounded and removes those that had not begun.
const std::vector<Played>& Heard();
void ClearHeard();
struct LoopSound {
  std::uint64_t startMs, stopMs;  // stopMs: StopSound or the next sound
  bool stopped;
  std::vector<std::uint8_t> image;
  bool loop;
};
const std::vector<LoopSound>& Sounds();  // PlaySoundImage calls
int Beeps();                             // MessageBeep calls
int DeviceOpens();                       // successful waveOutOpen calls
void FailNextOpen(unsigned code);        // next waveOutOpen answers code
void FailNextUnprepare(unsigned code);   // next waveOutUnprepareHeader answers code

// Braille display.
// The whole display after each write.
const std::vector<std::vector<std::uint8_t>>& BrailleWrites();
int BrailleConfigureMode();  // last configure mode, -1 if never
int BrailleBeeps();
void BrailleKey(int type, int data);  // posts the display message while open

}  // namespace platform::sim
