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

// Virtual time.
std::uint64_t Now();  // milliseconds since install
// Runs fn at virtual time `at` (ms since install); scripted input uses it.
void At(std::uint64_t at, std::function<void()> fn);

// Input: each call posts the messages a real backend would post now.
// Modifiers apply to this press only.
enum Mod : unsigned { kNone = 0, kShift = 1, kCtrl = 2, kAlt = 4 };
void KeyDown(int vk, unsigned mods = kNone, int character = 0);  // WM_KEYDOWN/WM_SYSKEYDOWN
void KeyUp(int vk, unsigned mods = kNone);
// A press and release of a key with its character, as typing does
// (Enter, Escape, letters ...): the character is derived when 0.
void Press(int vk, unsigned mods = kNone, int character = 0);
void Type(const std::string& text);  // Windows-1252 characters, one Press each
void Click(int button);              // VK_LBUTTON, VK_RBUTTON, VK_MBUTTON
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
bool WindowExists();
bool WindowMaximized();
std::string WindowTitle();
Rect WindowRectOuter();
MinMaxInfo SizeLimits();  // what the window procedure answered
int Columns();            // grid columns / rows the drawing covered so far
Cell CellAt(int column, int row);  // 0-based, by pixel / cell metrics
std::string RowText(int row);      // the characters of a row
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
std::vector<std::string> MessageBoxes();

// Sound.
struct Played {
  std::uint64_t startMs;  // virtual time the buffer began to sound
  WaveFormat format;
  int device;  // as opened
  std::vector<std::uint8_t> bytes;
};
const std::vector<Played>& Heard();  // every buffer written, in order
void ClearHeard();
struct LoopSound {
  std::uint64_t startMs, stopMs;  // stopMs 0 while still playing
  std::vector<std::uint8_t> image;
  bool loop;
};
const std::vector<LoopSound>& Sounds();  // PlaySoundImage calls
int Beeps();                             // MessageBeep calls
int DeviceOpens();                       // successful waveOutOpen calls
void FailNextOpen(unsigned code);        // next waveOutOpen answers code
void FailNextUnprepare(unsigned code);   // next waveOutUnprepareHeader answers code

// Braille display.
const std::vector<std::vector<std::uint8_t>>& BrailleWrites();
int BrailleConfigureMode();  // last configure mode, -1 if never
void BrailleKey(int type, int data);  // posts the display message

}  // namespace platform::sim
