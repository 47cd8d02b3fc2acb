// Backends that live in modules of their own (<prefix>/<libdir>/tirvan/
// NAME.so), loaded the first time a driver table asks for them, so that a
// program maps a backend's libraries only when it runs that backend.
//
// A module takes nothing from the program by symbol: the program exports
// none. Its one C function gets the program's ModuleTable, the core
// functions a module may call, checks the table's version and size, and
// answers its entry, or nullptr (saying why) when the table is not the one
// it was built for, as BRLTTY's loader refuses a driver of another version.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/backend.h"

namespace platform {

class WaveStream;
class WavePlayer;

// Raise with every change of ModuleTable (new fields go at its end).
inline constexpr std::uint32_t kModuleTableVersion = 1;

struct ModuleTable {
  std::uint32_t version;
  std::uint32_t size;  // sizeof (ModuleTable) of the program
  // Messages and the window (platform/messages.h, platform/window.h).
  void (*postMessage)(HWND, UINT, WPARAM, LPARAM);
  void (*invalidateRect)(HWND, const Rect*);
  // Wakes a thread waiting for messages, so that it polls its window.
  void (*wakeMessageWait)();
  // Text (platform/text.h).
  std::string (*cp1252ToUtf8)(std::string_view);
  std::string (*utf8ToCp1252)(std::string_view);
  char32_t (*cp1252CodePoint)(unsigned char);
  // The first sound and SDL's subsystems (platform/firstsound.h).
  void (*noteSoundStarted)();
  bool (*awaitSoundStarted)(std::chrono::milliseconds);
  std::mutex& (*sdlSubsystemMutex)();
  // The wave-out queue (platform/waveout.h) and the start-up trace.
  std::size_t (*consume)(WaveStream&, std::uint8_t*, std::size_t);
  std::unique_ptr<WavePlayer> (*makeSilentPlayer)(WaveStream&);
  void (*traceSoundToDevice)(const std::uint8_t*, std::size_t, int);
};

// The table this program hands its modules.
const ModuleTable& ProgramModuleTable();

struct WindowModule {
  bool (*available)();
  std::unique_ptr<WindowBackend> (*make)();
};
struct AudioModule {
  std::unique_ptr<AudioBackend> (*make)();
};
// What the modules export (extern "C").
using WindowModuleEntry =
    const WindowModule* (*)(const ModuleTable* program);  // tirvan_window_module
using AudioModuleEntry = const AudioModule* (*)(const ModuleTable* program);  // tirvan_audio_module

// The module's entry, or nullptr when it cannot be loaded (the reason goes
// to standard error once). A module once loaded stays.
const WindowModule* LoadWindowModule(const char* name);
const AudioModule* LoadAudioModule(const char* name);

// The SDL drivers of the tables: sdl-window.so and sdl-audio.so.
bool SdlVideoAvailable();
std::unique_ptr<WindowBackend> MakeSdlWindow();
bool SdlAudioAvailable();
std::unique_ptr<AudioBackend> MakeSdlAudio();

// In a module: keeps the program's table for the module's calls into the
// core; false (said on standard error) when the table is not of this
// build's version and size. Defined by the modules only
// (platform/sdl/module_table.cpp).
bool AcceptProgramTable(const ModuleTable* program, const char* module);

}  // namespace platform
