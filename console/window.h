// The console window: start-up, creation from the settings, painting, the
// window procedure, the end of the program, the settings folder and the
// registry look-up.
#pragma once
#include <string>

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

struct TimeOfDayValue {
  int hours, minutes, seconds, hundredths;
};
TimeOfDayValue TimeOfDay();

// Hooks filled in by the WAV player and the Braille display driver.
using WaveDoneHandler = void (*)(platform::HWND, platform::WPARAM, platform::LPARAM);
void SetWaveDoneHandler(WaveDoneHandler handler);  // nullptr: none
struct DisplayKey {
  int character = 0, code = 0;
};
using DisplayKeyTranslation = DisplayKey (*)(platform::HWND, platform::WPARAM, platform::LPARAM);
void SetDisplayKeyTranslation(DisplayKeyTranslation translation);  // nullptr: none
extern bool BrailleDisplayOpen;
extern bool BrailleDisplayKeysActive;
extern std::string BrailleDisplayDescription;
platform::UINT BrailleDisplayMessage();  // the registered "kzLinBrl"

}  // namespace console
