/*
 * Loads the MBROLA library at run time and fills the shared table of function pointers through
 * which it is called. LoadMbrola tries the possible places in turn, looks up each export by name
 * and publishes the table after all of them are found; UnloadMbrola frees the library and clears
 * the table.
 */
#include "tts/mbrola.h"

#include <array>

#include "speech/settings.h"

namespace tts {

MbrolaLibrary Mbrola;

namespace {

struct Binding {
  const char* name;
  void (*bind)(MbrolaLibrary& library, platform::FARPROC proc);
};

// Makes the name to look up and the field to fill from one token, so they cannot disagree.
// decltype casts the address to the type declared for that field.
#define TTS_BIND(export_)                                                                      \
  Binding {                                                                                    \
#export_, [](MbrolaLibrary & l,                                                            \
                 platform::FARPROC                                                             \
                     p) { l.export_ = reinterpret_cast<decltype(MbrolaLibrary::export_)>(p); } \
  }

// The size must match the list: a missing entry would leave a null name and a null bind function
// for LoadMbrola to use.
const std::array<Binding, 23> kExports{
    TTS_BIND(init_MBR),           TTS_BIND(init_rename_MBR), TTS_BIND(write_MBR),
    TTS_BIND(flush_MBR),          TTS_BIND(read_MBR),        TTS_BIND(readtype_MBR),
    TTS_BIND(close_MBR),          TTS_BIND(reset_MBR),       TTS_BIND(lastError_MBR),
    TTS_BIND(lastErrorStr_MBR),   TTS_BIND(setNoError_MBR),  TTS_BIND(getNoError_MBR),
    TTS_BIND(setFreq_MBR),        TTS_BIND(getFreq_MBR),     TTS_BIND(setVolumeRatio_MBR),
    TTS_BIND(getVolumeRatio_MBR), TTS_BIND(getVersion_MBR),  TTS_BIND(getDatabaseInfo_MBR),
    TTS_BIND(setParser_MBR),      TTS_BIND(init_Phone),      TTS_BIND(reset_Phone),
    TTS_BIND(close_Phone),        TTS_BIND(appendf0_Phone),
};

#undef TTS_BIND

}  // namespace

bool LoadMbrola() {
  UnloadMbrola();  // loading again replaces the library, as one handle
  const char* const places[] = {"c:\\zemlar\\mbrola.dll", "c:\\zemlar\\ilvartts\\mbrola.dll"};
  platform::HMODULE handle = platform::LoadLibrary(speech::ProgramFolder() + "\\mbrola.dll");
  for (const char* place : places) {
    if (handle == 0) handle = platform::LoadLibrary(place);
  }
  if (handle == 0) return false;
  // Bound in a local copy, so a library with a missing export does not leave a half-filled Mbrola
  // behind.
  MbrolaLibrary library;
  library.handle = handle;
  for (const Binding& b : kExports) {
    const platform::FARPROC proc = platform::GetProcAddress(handle, b.name);
    if (proc == nullptr) {
      platform::FreeLibrary(handle);
      Mbrola = MbrolaLibrary{};
      return false;
    }
    b.bind(library, proc);
  }
  Mbrola = library;
  return true;
}

void UnloadMbrola() {
  if (Mbrola.handle != 0) platform::FreeLibrary(Mbrola.handle);
  // Clearing the handle makes a second call harmless, and clearing the pointers keeps none into
  // the freed library.
  Mbrola = MbrolaLibrary{};
}

}  // namespace tts
