/*
 * Turns keyboard, mouse and Braille display messages into one queue of key bytes and hands them
 * out, pumping window messages whenever it waits. The window procedure calls the mappings in
 * detail, which queue a character as one byte and an extended key as 0 followed by its code.
 * TakeKey takes from the front and sleeps until a message brings a key. In a Braille keyboard
 * mode, key-down messages gather a chord, and the release of its last key queues the character.
 * The state is global and unlocked, so it belongs to the thread that pumps the messages.
 */
#include "console/input.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "console/internal.h"
#include "console/screen.h"
#include "console/window.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/keycodes.h"
#include "platform/messages.h"
#include "platform/riff.h"
#include "platform/window.h"

namespace console {

bool BreakEnabled = true;
bool MouseKeys = true;

namespace {

using platform::WPARAM;

// The key queue: first in, first out; full means dropped.
std::array<std::uint8_t, kKeyQueueSize> keyQueue{};
// The valid keys are slots 0 to keyCount − 1, the next one to hand out in slot 0; bytes beyond
// that are stale.
std::size_t keyCount = 0;

bool focused = false;
// True while TakeKey sleeps; FocusMessage reads it to decide whether the caret comes and goes with
// the focus.
bool waiting = false;
bool caretShown = false;
// Set when the focus arrives with a mouse button already down, so that the click that activated
// the window is not taken as a key.
bool swallowNextClick = false;

int brailleMode = 0;
// Gathers the dots pressed since the chord began, while heldKeys has just those still down.
std::uint8_t brailleChord = 0;
std::uint8_t heldKeys = 0;
bool capitalSign = false;
bool capitalLock = false;
bool numberMode = false;

// PlaySoundImage gets a pointer into these bytes, so they are kept until ToneStop has stopped the
// sound.
std::vector<std::uint8_t> toneImage;

// An extended key and the code queued after a 0: F1 (0x70) gives 0, 59 and Ctrl+F1 gives 0, 94.
struct FunctionKey {
  int vk;
  std::uint8_t plain;
  std::uint8_t ctrl;  // 255: Insert, which has a Shift code instead
};
constexpr std::array<FunctionKey, 22> kFunctionKeys = {{
    {0x70, 59, 94},
    {0x71, 60, 95},
    {0x72, 61, 96},
    {0x73, 62, 97},
    {0x74, 63, 98},
    {0x75, 64, 99},
    {0x76, 65, 100},
    {0x77, 66, 101},
    {0x78, 67, 102},
    {0x79, 68, 103},
    {0x7A, 69, 104},
    {0x7B, 70, 105},
    {0x2D, 82, 255},
    {0x2E, 83, 83},
    {0x24, platform::keycode::Home, 119},
    {0x23, platform::keycode::End, 117},
    {0x21, platform::keycode::PageUp, 132},
    {0x22, platform::keycode::PageDown, 118},
    {0x26, platform::keycode::Up, 113},
    {0x28, platform::keycode::Down, 114},
    {0x25, platform::keycode::Left, 115},
    {0x27, platform::keycode::Right, 116},
}};
constexpr std::uint8_t kInsertShift = 254;

// PC scan codes of the letter keys A … Z.
constexpr std::array<std::uint8_t, 26> kLetterScanCodes = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};

// Six-dot cell (dot 1 = bit 0 … dot 6 = bit 5) to Windows-1252 character.
constexpr std::array<std::uint8_t, 64> kSixDotTable = {
    ' ',  'a',  ',',  'b',  '\'', 'k', ';', 'l',  '^',  'c',  'i',  'f',  0xED, 'm', 's',  'p',
    '~',  'e',  ':',  'h',  '*',  'o', '!', 'r',  0xAC, 'd',  'j',  'g',  0xE3, 'n', 't',  'q',
    0xFD, 0xE2, '?',  0xEA, '-',  'u', '"', 'v',  '{',  0xEE, 0xF5, 0xE0, 0xF3, 'x', 0xE8, 0xE7,
    '$',  0xFB, 0xFF, 0xFC, '}',  'z', '=', 0xE1, '_',  0xF4, 'w',  0xEF, '#',  'y', 0xFA, 0xE9,
};
constexpr std::uint8_t kSpaceBarBit = 64;

bool Held(int vk) {
  return (platform::GetKeyState(vk) & 0x8000) != 0;
}

void Queue(std::uint8_t key) {
  if (keyCount < keyQueue.size()) keyQueue[keyCount++] = key;
}

// F, D, S are dots 1 to 3 and J, K, L dots 4 to 6; 0 means that the key is no part of a chord.
std::uint8_t ChordBit(WPARAM vk) {
  switch (vk) {
    case 'F':
      return 1;
    case 'D':
      return 2;
    case 'S':
      return 4;
    case 'J':
      return 8;
    case 'K':
      return 16;
    case 'L':
      return 32;
    case platform::VK_SPACE:
      return kSpaceBarBit;
    default:
      return 0;
  }
}

void ClearContext() {
  capitalSign = false;
  capitalLock = false;
  numberMode = false;
}

// Mode 2's capital and number signs; nullopt when nothing is to be queued.
std::optional<std::uint8_t> ApplyContext(std::uint8_t c) {
  if (c == '\'') c = '.';
  if (c == 0xFB) c = '@';
  // After a number sign the letters a to j are digits, so the cells #, a, j queue 1 and 0. This
  // runs before the capital test, which then no longer sees a letter.
  if (numberMode) {
    if (c >= 'a' && c <= 'i') {
      c = static_cast<std::uint8_t>('1' + (c - 'a'));
    } else if (c == 'j') {
      c = '0';
    } else if (c == '~') {
      numberMode = false;
    }
  }
  if ((capitalSign || capitalLock) && c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 32);
  if (c == '#') {
    numberMode = true;
    return std::nullopt;
  }
  // One sign capitalises the next character only; a second one straight after it sets the lock, so
  // {, {, a, b queue A and B. The lock lasts until ClearContext.
  if (c == '{') {
    if (capitalSign) capitalLock = true;
    capitalSign = true;
    return std::nullopt;
  }
  capitalSign = false;
  return c;
}

void Tone(int frequency) {
  ToneStart(frequency);
  Pause(200);
  ToneStop();
}

void ShowCaretNow() {
  const platform::HWND hwnd = ConsoleWindow();
  platform::CreateCaret(hwnd, detail::CellWidth, 2);
  platform::SetCaretPos(detail::CursorX() * detail::CellWidth,
                        detail::CursorY() * detail::CellHeight + detail::Ascent);
  platform::ShowCaret(hwnd);
  caretShown = true;
}

// A filter of 0 takes the messages of all the thread's windows. Dispatching runs the window
// procedure, so the queue, the focus and the Braille state may have changed when this returns.
void Pump(platform::HWND filter) {
  platform::Msg msg;
  while (platform::PeekMessage(msg, filter, true)) {
    if (msg.message == platform::WM_QUIT) CloseConsoleAndExit();
    platform::TranslateMessage(msg);
    platform::DispatchMessage(msg);
  }
}

}  // namespace

// The posted message ends the WaitMessage in TakeKey. Mappings that run inside a dispatched
// message can use Queue alone, because KeyWaiting counts the keys after pumping.
void PushKey(std::uint8_t key) {
  Queue(key);
  platform::PostMessage(ConsoleWindow(), platform::WM_NOTIFY, 0, 0);
}

std::size_t KeyCount() {
  return keyCount;
}

bool KeyWaiting() {
  EnsureConsoleWindow();
  PumpAllMessages();
  return keyCount > 0;
}

std::uint8_t TakeKey() {
  EnsureConsoleWindow();
  if (keyCount == 0) {
    waiting = true;
    if (focused) ShowCaretNow();
    // WaitMessage returns for any message, not just for a key, so the loop pumps and looks again.
    do {
      platform::WaitMessage();
    } while (!KeyWaiting());
    // If the focus went during the wait, FocusMessage has already removed the caret.
    if (focused && caretShown) detail::HideCaret();
    waiting = false;
  }
  const std::uint8_t key = keyQueue[0];
  for (std::size_t i = 1; i < keyCount; ++i) keyQueue[i - 1] = keyQueue[i];
  --keyCount;
  return key;
}

// The length test adds 2 to the size instead of subtracting it from capacity, which would wrap
// below 2. A capacity of 10 takes 8 bytes; one of 2 or less takes none, and only Enter has an
// effect.
std::string InputLine(std::size_t capacity) {
  std::string line;
  for (;;) {
    const std::uint8_t k = TakeKey();
    if (k == 13) break;
    if (k == 8) {
      if (!line.empty()) {
        line.pop_back();
        WriteChars("\b", 1);
      }
    } else if (k >= 32 && line.size() + 2 < capacity) {
      line.push_back(static_cast<char>(k));
      WriteChars(&line.back(), 1);
    }
  }
  line += "\r\n";
  WriteChars("\r\n", 2);
  return line;
}

// The window does not respond during the sleep; what arrived meanwhile is handled afterwards.
void Pause(int milliseconds) {
  platform::Sleep(milliseconds);
  PumpAllMessages();
  PumpWindowMessages();
}

void PumpAllMessages() {
  Pump(0);
}

void PumpWindowMessages() {
  // Without a window the handle is 0, which Pump would take as no filter at all.
  if (ConsoleWindow() != 0) Pump(ConsoleWindow());
}

void SetBrailleKeyboardMode(int mode) {
  // Ctrl+Alt+F11 asks for the current mode + 1, so from 2 it asks for 3 and lands on 1: the key
  // alternates between 1 and 2 and never switches off.
  if (mode < 0 || mode > 2) mode = 1;
  if (mode == 0) {
    brailleChord = 0;
    heldKeys = 0;
    ClearContext();
    if (brailleMode != 0) Tone(100);
  } else {
    Tone(800);
    Tone(mode == 1 ? 1600 : 400);
  }
  // Set after the tones: they pump messages, and keys handled meanwhile still follow the old mode.
  brailleMode = mode;
}

int BrailleKeyboardMode() {
  return brailleMode;
}

void ToneStart(int frequency) {
  if (!toneImage.empty()) ToneStop();
  constexpr int kRate = 11025;
  constexpr std::size_t kHeader = platform::riff::kHeaderSize;
  // Keeps the division below from failing on 0 and the period at one sample or more.
  frequency = std::clamp(frequency, 1, kRate);
  const int period = kRate / frequency;
  // Periods start at k × rate / f: the first half of each is low, the second
  // high; the one sample that the rounding may leave between two periods
  // stays high.
  std::vector<std::uint8_t> samples;
  // At 800 Hz the period is 13 samples and the starts are 0, 13, 27, 41: resize fills sample 26,
  // then 6 low and 7 high samples follow. Starts lie at least one period apart, so resize never
  // cuts samples off.
  for (long k = 0;; ++k) {
    const long start = k * kRate / frequency;
    // Only whole periods are written, and header and periods together stay within 11025 bytes.
    if (start > kRate - period - static_cast<long>(kHeader)) break;
    samples.resize(static_cast<std::size_t>(start), 160);
    samples.insert(samples.end(), static_cast<std::size_t>(period / 2), 96);
    samples.insert(samples.end(), static_cast<std::size_t>(period - period / 2), 160);
  }
  // 8-bit wave samples are unsigned with 128 as the middle, so the sound ends at rest; 96 and 160
  // lie 32 to either side.
  samples.push_back(128);

  const auto header =
      platform::riff::WaveHeader(static_cast<std::uint32_t>(samples.size()), kRate, 1, 8);
  toneImage.assign(header.begin(), header.end());
  toneImage.insert(toneImage.end(), samples.begin(), samples.end());
  platform::PlaySoundImage(toneImage.data(), toneImage.size(), true);
}

void ToneStop() {
  platform::StopSound();
  toneImage.clear();
  toneImage.shrink_to_fit();
}

namespace detail {

bool CharMessage(WPARAM character) {
  const auto c = static_cast<std::uint8_t>(character);
  // These characters are swallowed because their keys reach the queue as chords, through
  // KeyDownMessage and KeyUpMessage.
  if (brailleMode != 0 && (c == ' ' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
    return true;
  if (keyCount >= kKeyQueueSize) return true;
  const bool ctrl = Held(platform::VK_CONTROL);
  if (c == 8 && ctrl) {
    Queue(127);
  } else if (c == 13 && ctrl) {
    Queue(10);
  } else {
    Queue(c);
  }
  return true;
}

bool KeyDownMessage(WPARAM vk) {
  if (BreakEnabled && vk == platform::VK_CANCEL) CloseConsoleAndExit();
  const bool ctrl = Held(platform::VK_CONTROL);
  if (Held(platform::VK_MENU)) {
    if (ctrl && vk == platform::VK_F12) {
      SetBrailleKeyboardMode(0);
      return true;
    }
    if (ctrl && vk == platform::VK_F11) {
      SetBrailleKeyboardMode(brailleMode + 1);
      return true;
    }
    if (vk >= 'A' && vk <= 'Z') {
      // Room for both bytes is checked first, so that a nearly full queue does not get a 0 without
      // its code. Alt+A queues 0, 30.
      if (keyCount + 2 <= kKeyQueueSize) {
        Queue(0);
        Queue(kLetterScanCodes[vk - 'A']);
      }
      return true;
    }
    if (vk >= '0' && vk <= '9') {
      if (keyCount + 2 <= kKeyQueueSize) {
        Queue(0);
        // Alt+1 gives 120, Alt+9 gives 128 and Alt+0 gives 129.
        Queue(static_cast<std::uint8_t>(vk == '0' ? 129 : 120 + (vk - '1')));
      }
      return true;
    }
  }
  if (!ctrl && brailleMode != 0) {
    if (const std::uint8_t bit = ChordBit(vk); bit != 0) {
      // Auto-repeat sends further key-downs for a held key; setting the same bit again changes
      // nothing.
      brailleChord |= bit;
      heldKeys |= bit;
      return true;
    }
  }
  if (keyCount + 2 > kKeyQueueSize) return true;
  for (const FunctionKey& key : kFunctionKeys) {
    if (key.vk != static_cast<int>(vk)) continue;
    Queue(0);
    if (ctrl) {
      Queue(key.ctrl);
    } else if (key.ctrl == 255 && Held(platform::VK_SHIFT)) {
      Queue(kInsertShift);
    } else {
      Queue(key.plain);
    }
    break;
  }
  return true;
}

bool KeyUpMessage(WPARAM vk) {
  if (brailleMode == 0) return false;
  if (Held(platform::VK_CONTROL) || !(vk == platform::VK_SPACE || (vk >= 'A' && vk <= 'Z'))) {
    ClearContext();
    return false;
  }
  heldKeys = static_cast<std::uint8_t>(heldKeys & ~ChordBit(vk));
  // The chord counts only when its last key is up, so the dots may be pressed and released in any
  // order. F and D give 1 + 2 = 3, the cell for b.
  if (heldKeys != 0) return true;
  std::optional<std::uint8_t> result;
  if ((brailleChord & kSpaceBarBit) != 0) {
    ClearContext();
    if (brailleChord == kSpaceBarBit) {
      result = ' ';
    } else {
      // Space with dots makes a control character: F with space finds a (97), and 97 AND 31 is 1,
      // Ctrl+A.
      result = static_cast<std::uint8_t>(kSixDotTable[brailleChord & 63] & 31);
    }
  } else {
    result = kSixDotTable[brailleChord & 63];
    if (brailleMode == 2) result = ApplyContext(*result);
  }
  if (result && keyCount < kKeyQueueSize) Queue(*result);
  brailleChord = 0;
  return true;
}

bool MouseMessage(platform::UINT message, WPARAM wParam) {
  if (!MouseKeys) return false;
  if (swallowNextClick) {
    swallowNextClick = false;
    return true;
  }
  switch (message) {
    case platform::WM_LBUTTONDOWN:
      PushKey(platform::keychar::Enter);
      break;
    case platform::WM_RBUTTONDOWN:
      PushKey(platform::keychar::Escape);
      break;
    case platform::WM_MBUTTONDOWN:
      PushKey(0);
      PushKey(67);
      break;
    case platform::WM_MOUSEWHEEL: {
      // The wheel's movement is the signed high word: 0xFF88 is −120, towards the user, and gives
      // Down.
      const auto delta = static_cast<std::int16_t>((wParam >> 16) & 0xFFFF);
      if (delta > 0) {
        PushKey(0);
        PushKey(platform::keycode::Up);
      } else if (delta < 0) {
        PushKey(0);
        PushKey(platform::keycode::Down);
      }
      break;
    }
    default:
      break;
  }
  return true;
}

void FocusMessage(bool gained) {
  if (gained) {
    focused = true;
    if (waiting) ShowCaretNow();
    if (MouseKeys) {
      // GetAsyncKeyState tells how the buttons are now; GetKeyState follows the messages already
      // taken and could miss the click still queued.
      const auto down = [](int vk) { return (platform::GetAsyncKeyState(vk) & 0x8000) != 0; };
      swallowNextClick =
          down(platform::VK_LBUTTON) || down(platform::VK_MBUTTON) || down(platform::VK_RBUTTON);
    } else {
      swallowNextClick = false;
    }
  } else {
    if (waiting && caretShown) HideCaret();
    focused = false;
    swallowNextClick = false;
  }
}

void DisplayKeyMessage(DisplayKeyTranslation translation, platform::HWND hwnd, WPARAM wParam,
                       platform::LPARAM lParam) {
  const DisplayKey key = translation(hwnd, wParam, lParam);
  if (key.character != 0) {
    PushKey(static_cast<std::uint8_t>(key.character));
  } else if (key.code != 0) {
    PushKey(0);
    PushKey(static_cast<std::uint8_t>(key.code));
  }
  platform::PostMessage(hwnd, platform::WM_NOTIFY, 0, 0);
}

void ClearBrailleMode() {
  brailleMode = 0;
  brailleChord = 0;
  heldKeys = 0;
  ClearContext();
}

bool CaretShown() {
  return caretShown;
}

void HideCaret() {
  platform::DestroyCaret();
  caretShown = false;
}

// Keys are dropped by the count alone, and no tone sounds, since ClearBrailleMode bypasses
// SetBrailleKeyboardMode.
void ResetInput() {
  keyCount = 0;
  focused = false;
  waiting = false;
  caretShown = false;
  swallowNextClick = false;
  ClearBrailleMode();
  toneImage.clear();
  BreakEnabled = true;
  MouseKeys = true;
}

}  // namespace detail

}  // namespace console
