/*
 * Loads backend modules with dlopen and hands each one a table of program functions, getting back
 * an entry through which the backend is made. The typed loaders and the SDL helpers all go through
 * Load, which keeps entries by name under a mutex and calls OpenModule for a name it does not
 * hold.
 */
#include "platform/modules.h"

#include <dlfcn.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/files.h"
#include "platform/firstsound.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "platform/waveout.h"
#include "platform/window.h"

namespace platform {
namespace {

// A free function, because the table's plain function pointer cannot hold a member function.
std::size_t Consume(WaveStream& stream, std::uint8_t* out, std::size_t n) {
  return stream.Consume(out, n);
}

struct Loaded {
  std::string name;
  const void* entry = nullptr;  // nullptr: it could not be loaded
};
constexpr std::size_t kMaxModules = 4;
// Guards g_loaded and g_count.
std::mutex g_mutex;
std::array<Loaded, kMaxModules> g_loaded;
std::size_t g_count = 0;

// The handle is not kept: after success the module stays mapped, which the returned entry relies
// on, since it points into the module.
const void* OpenModule(const std::string& name, const char* symbol) {
  const std::string prefix = ProgramPrefix();
  const std::string file =
      (prefix.empty() ? std::string(".") : prefix) + "/" TIRVAN_MODULE_SUBDIR "/" + name + ".so";
  // RTLD_NOW makes an unresolved function fail here, with a message, and not at its first call
  // later.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "tirvan: cannot load the %s backend: %s\n", name.c_str(), ::dlerror());
    return nullptr;
  }
  auto get = reinterpret_cast<const void* (*)(const ModuleTable*)>(::dlsym(handle, symbol));
  if (!get) {
    std::fprintf(stderr, "tirvan: %s has no %s\n", file.c_str(), symbol);
    ::dlclose(handle);
    return nullptr;
  }
  // A module that refuses the table has said why.
  const void* entry = get(&ProgramModuleTable());
  if (!entry) ::dlclose(handle);
  return entry;
}

// The table's lock is held only to look up and to keep an entry, not across
// the module's load (its initialisers and its entry run with it let go).
const void* Load(const char* name, const char* symbol) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (std::size_t i = 0; i < g_count; ++i)
      if (g_loaded[i].name == name) return g_loaded[i].entry;
  }
  const void* entry = OpenModule(name, symbol);
  std::lock_guard<std::mutex> lock(g_mutex);
  for (std::size_t i = 0; i < g_count; ++i)  // another thread's load came first
    if (g_loaded[i].name == name) return g_loaded[i].entry;
  // A failure is kept as nullptr too, so later calls do not try that name again. With the table
  // full the entry is still returned, just not remembered.
  if (g_count < kMaxModules) g_loaded[g_count++] = {name, entry};
  return entry;
}

}  // namespace

const ModuleTable& ProgramModuleTable() {
  // The values are matched to fields by position, so their order must be that of ModuleTable.
  // Being static, the table outlives the call and modules may keep its address.
  static const ModuleTable table{
      kModuleTableVersion, sizeof(ModuleTable), &PostMessage,       &InvalidateRect,
      &WakeMessageWait,    &Cp1252ToUtf8,       &Utf8ToCp1252,      &Cp1252CodePoint,
      &NoteSoundStarted,   &AwaitSoundStarted,  &SdlSubsystemMutex, &Consume,
      &MakeSilentPlayer,   &TraceSoundToDevice,
  };
  return table;
}

// Entries are looked up by name alone, so one name must not be used for both a window and an audio
// module: the cast would then be wrong.
const WindowModule* LoadWindowModule(const char* name) {
  return static_cast<const WindowModule*>(Load(name, "tirvan_window_module"));
}

const AudioModule* LoadAudioModule(const char* name) {
  return static_cast<const AudioModule*>(Load(name, "tirvan_audio_module"));
}

bool SdlVideoAvailable() {
  const WindowModule* m = LoadWindowModule("sdl-window");
  return m && m->available();
}

std::unique_ptr<WindowBackend> MakeSdlWindow() {
  const WindowModule* m = LoadWindowModule("sdl-window");
  return m ? m->make() : nullptr;
}

// AudioModule has no probe of its own, so a module that loads counts as available.
bool SdlAudioAvailable() {
  return LoadAudioModule("sdl-audio") != nullptr;
}

std::unique_ptr<AudioBackend> MakeSdlAudio() {
  const AudioModule* m = LoadAudioModule("sdl-audio");
  return m ? m->make() : nullptr;
}

}  // namespace platform
