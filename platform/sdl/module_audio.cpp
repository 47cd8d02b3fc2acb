// The SDL audio module's entry.
#include "platform/modules.h"
#include "platform/sdl/sdl.h"

// The entry is static, so the pointer handed out stays valid after the call; a refused table gives
// nullptr.
extern "C" const platform::AudioModule* tirvan_audio_module(const platform::ModuleTable* program) {
  static const platform::AudioModule entry{platform::sdl::MakeAudioBackend};
  return platform::AcceptProgramTable(program, "sdl-audio") ? &entry : nullptr;
}
