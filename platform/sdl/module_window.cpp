// The SDL window module's entry.
#include "platform/modules.h"
#include "platform/sdl/sdl.h"

// Hands the caller pointers to the display check and window factory, or null if AcceptProgramTable
// refuses its table.
extern "C" const platform::WindowModule* tirvan_window_module(
    const platform::ModuleTable* program) {
  // Static, because the caller keeps a pointer to it after return.
  static const platform::WindowModule entry{platform::sdl::DisplayReachable,
                                            platform::sdl::MakeWindowBackend};
  return platform::AcceptProgramTable(program, "sdl-window") ? &entry : nullptr;
}
