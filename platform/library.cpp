/*
 * Imitates the Windows library loader with tables: a file name picks a list of exports,
 * LoadLibrary stores it under a new handle, and GetProcAddress searches that list by exact name.
 * Names served through ServeLibrary come before the known libraries. Loading the same name twice
 * gives two handles, each freed on its own.
 */
#include "platform/library.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <string_view>

namespace platform {

namespace {

using internal::KnownLibrary;
using internal::LibraryBackend;

std::map<std::string, std::vector<LibraryExport>> served;
std::map<HMODULE, std::vector<LibraryExport>> loaded;
HMODULE nextHandle = 1;

// "C:\Voices\MBROLA.DLL" becomes "mbrola.dll"; only A to Z are lowered, whatever the locale.
std::string FileNameOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return name;
}

std::vector<LibraryExport> ExportsOf(const KnownLibrary& library) {
  const char* chosen = std::getenv(library.environment);
  for (const LibraryBackend& b : library.backends) {
    // A backend named in the environment is used without asking available(), and an unknown name
    // yields no exports. An unset or empty variable takes the first available one.
    if (chosen && *chosen) {
      if (std::string_view(chosen) == b.name) return b.exports();
    } else if (b.available()) {
      return b.exports();
    }
  }
  return {};
}

}  // namespace

HMODULE LoadLibrary(const std::string& path) {
  const std::string name = FileNameOf(path);
  std::vector<LibraryExport> exports;
  if (auto it = served.find(name); it != served.end()) {
    exports = it->second;
  } else {
    for (const KnownLibrary& library : internal::KnownLibraries()) {
      if (name == library.fileName) exports = ExportsOf(library);
    }
  }
  if (exports.empty()) return 0;
  // Numbers are not reused, so a freed handle does not come to mean another library.
  const HMODULE handle = nextHandle++;
  loaded[handle] = std::move(exports);
  return handle;
}

FARPROC GetProcAddress(HMODULE module, const std::string& name) {
  auto it = loaded.find(module);
  if (it == loaded.end()) return nullptr;
  for (const LibraryExport& e : it->second) {
    if (name == e.name) return e.proc;
  }
  return nullptr;
}

void FreeLibrary(HMODULE module) {
  loaded.erase(module);
}

namespace testing {

void ServeLibrary(const std::string& fileName, const std::vector<LibraryExport>& exports) {
  served[FileNameOf(fileName)] = exports;
}

void ClearLibraries() {
  served.clear();
}

int LoadedLibraries() {
  return static_cast<int>(loaded.size());
}

}  // namespace testing

}  // namespace platform
