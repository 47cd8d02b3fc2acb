// The console window: start-up, creation from the settings, painting, the
// window procedure, the end of the program, the settings folder and the
// registry look-up.
#pragma once
#include <string>

#include "braille/display.h"
#include "platform/registry.h"
#include "platform/types.h"

namespace console {

// Runs once when the program starts (before main's own work).
void ConsoleStartup();
void EnsureConsoleWindow();
bool ConsoleWindowExists();
platform::HWND ConsoleWindow();
[[noreturn]] void CloseConsoleAndExit();
platform::LRESULT ConsoleWindowProc(platform::HWND hwnd, platform::UINT message,
                                    platform::WPARAM wParam, platform::LPARAM lParam);

std::string SettingsFolder();  // without a trailing backslash
bool ReadRegistryString(platform::HKEY root, const std::string& path, std::string& text);

// A font size from the settings held to what a screen can show: at most
// kMaxFontPixels either way (a 40-column row of such cells is wider than any
// screen); the sign (character height when negative) is kept.
inline constexpr int kMaxFontPixels = 256;
int BoundedFontPixels(long long pixels);
// A font weight held to 0..1000.
int BoundedFontWeight(long long weight);

struct TimeOfDayValue {
  int hours, minutes, seconds, hundredths;
};
TimeOfDayValue TimeOfDay();

// The WAV player's buffer-done handler.
using WaveDoneHandler = void (*)(platform::HWND, platform::WPARAM, platform::LPARAM);
void SetWaveDoneHandler(WaveDoneHandler handler);  // nullptr: none

// The Braille display: opened with the window; while its keys are active
// its key reports go through the installed translation.
using DisplayKey = braille::DisplayKey;
using DisplayKeyTranslation = DisplayKey (*)(platform::HWND, platform::WPARAM, platform::LPARAM);
void SetDisplayKeyTranslation(DisplayKeyTranslation translation);  // nullptr: none
extern bool BrailleDisplayOpen;
extern bool BrailleDisplayKeysActive;
extern std::string BrailleDisplayDescription;
platform::UINT BrailleDisplayMessage();  // the registered "kzLinBrl"

}  // namespace console
