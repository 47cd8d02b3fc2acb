// Libraries the system loads at run time by file name (LoadLibrary,
// GetProcAddress, FreeLibrary). Each known library is served by a backend
// that supplies its exports; the folder part of a path does not matter.
//
//   mbrola.dll  backends "program" (the mbrola program, when installed) and
//               "none"; $TIRVAN_MBROLA names one, else the first available.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

using HMODULE = std::intptr_t;  // 0: none
using FARPROC = void (*)();

HMODULE LoadLibrary(const std::string& path);
FARPROC GetProcAddress(HMODULE module, const std::string& name);  // nullptr: no such export
void FreeLibrary(HMODULE module);

struct LibraryExport {
  const char* name;
  FARPROC proc;
};

namespace internal {
// One way of serving a library: its name for the environment, whether it can
// run, and its exports (empty: loading fails).
struct LibraryBackend {
  const char* name;
  std::function<bool()> available;
  std::function<std::vector<LibraryExport>()> exports;
};
struct KnownLibrary {
  const char* fileName;  // lower case
  const char* environment;
  std::vector<LibraryBackend> backends;
};
// The table of known libraries and their backends (platform/drivers).
const std::vector<KnownLibrary>& KnownLibraries();
}  // namespace internal

namespace testing {
// Serves `fileName` with these exports instead of its backends until
// ClearLibraries.
void ServeLibrary(const std::string& fileName, const std::vector<LibraryExport>& exports);
void ClearLibraries();
int LoadedLibraries();  // handles not yet freed
}  // namespace testing

}  // namespace platform
