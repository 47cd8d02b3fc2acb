// Backends that live in modules of their own (<prefix>/<libdir>/tirvan/
// NAME.so), loaded the first time a driver table asks for them, so that a
// program maps a backend's libraries only when it runs that backend. A
// module exports one C function that returns its entry.
#pragma once
#include <memory>

#include "platform/backend.h"

namespace platform {

struct WindowModule {  // tirvan_window_module()
  bool (*available)();
  std::unique_ptr<WindowBackend> (*make)();
};
struct AudioModule {  // tirvan_audio_module()
  std::unique_ptr<AudioBackend> (*make)();
};

// The module's entry, or nullptr when it cannot be loaded (the reason goes
// to standard error once). A module once loaded stays.
const WindowModule* LoadWindowModule(const char* name);
const AudioModule* LoadAudioModule(const char* name);

// The SDL drivers of the tables: sdl-window.so and sdl-audio.so.
bool SdlVideoAvailable();
std::unique_ptr<WindowBackend> MakeSdlWindow();
bool SdlAudioAvailable();
std::unique_ptr<AudioBackend> MakeSdlAudio();

}  // namespace platform
