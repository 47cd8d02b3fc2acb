#include "platform/lazy.h"

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

struct Library {
  const char* soname = nullptr;
  void* handle = nullptr;  // nullptr: it could not be opened
};
constexpr std::size_t kMaxLibraries = 8;
std::mutex g_mutex;
std::array<Library, kMaxLibraries> g_libraries;
std::size_t g_count = 0;

// The table's lock is held only to look up and to keep a handle, not across
// dlopen (the library's initialisers run with it let go).
void* Handle(const char* soname) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (std::size_t i = 0; i < g_count; ++i)
      if (std::strcmp(g_libraries[i].soname, soname) == 0) return g_libraries[i].handle;
  }
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) std::fprintf(stderr, "tirvan: cannot load %s: %s\n", soname, ::dlerror());
  std::lock_guard<std::mutex> lock(g_mutex);
  for (std::size_t i = 0; i < g_count; ++i)  // another thread's open came first
    if (std::strcmp(g_libraries[i].soname, soname) == 0) {
      if (handle) ::dlclose(handle);
      return g_libraries[i].handle;
    }
  if (g_count < kMaxLibraries) g_libraries[g_count++] = {soname, handle};
  return handle;
}

}  // namespace

void* LazySymbol(const char* library, const char* symbol) {
  void* handle = Handle(library);
  if (!handle) return nullptr;
  void* f = ::dlsym(handle, symbol);
  if (!f) std::fprintf(stderr, "tirvan: %s has no %s\n", library, symbol);
  return f;
}

}  // namespace platform
