// What a page cannot do that the native backends ask of the system: load a
// shared library (the system voices, BrlAPI, the SDL modules) or start
// another program (the MBROLA voice's process). Both fail as the system
// would without them, and the backends report that they cannot run.
#include <dlfcn.h>
#include <spawn.h>

#include <cerrno>

extern "C" {

void* dlopen(const char*, int) {
  return nullptr;
}
void* dlsym(void*, const char*) {
  return nullptr;
}
int dlclose(void*) {
  return 0;
}

int posix_spawnp(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                 char* const[], char* const[]) {
  return ENOSYS;
}

}  // extern "C"
