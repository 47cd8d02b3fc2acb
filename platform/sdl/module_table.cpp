// A module's side of the program's ModuleTable: the core functions the SDL
// backends call, each through the table the module was loaded with.
#include <cstdio>

#include "platform/firstsound.h"
#include "platform/messages.h"
#include "platform/modules.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "platform/waveout.h"
#include "platform/window.h"

namespace platform {
namespace {

// Set by AcceptProgramTable and read without a null check by each forwarder below, so a table must
// be accepted before any of them is called.
const ModuleTable* g_program = nullptr;

}  // namespace

// Version and size must both match exactly, since the forwarders call through the table's layout
// as compiled here. A null table is reported as version 0 with 0 bytes, and a refusal leaves
// g_program as it was.
bool AcceptProgramTable(const ModuleTable* program, const char* module) {
  if (!program || program->version != kModuleTableVersion || program->size != sizeof(ModuleTable)) {
    std::fprintf(stderr,
                 "tirvan: %s.so was built for module table version %u (%zu bytes); the program "
                 "offers version %u (%u bytes): not loaded\n",
                 module, static_cast<unsigned>(kModuleTableVersion), sizeof(ModuleTable),
                 program ? static_cast<unsigned>(program->version) : 0u,
                 program ? static_cast<unsigned>(program->size) : 0u);
    return false;
  }
  // Only the pointer is kept, so the table has to outlive every later call from the module.
  g_program = program;
  return true;
}

void PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  g_program->postMessage(hwnd, message, wParam, lParam);
}
void WakeMessageWait() {
  g_program->wakeMessageWait();
}
void InvalidateRect(HWND hwnd, const Rect* rect) {
  g_program->invalidateRect(hwnd, rect);
}
std::string Cp1252ToUtf8(std::string_view text) {
  return g_program->cp1252ToUtf8(text);
}
std::string Utf8ToCp1252(std::string_view text) {
  return g_program->utf8ToCp1252(text);
}
char32_t Cp1252CodePoint(unsigned char byte) {
  return g_program->cp1252CodePoint(byte);
}
// The audio backend calls this by its plain name and so reaches the program's function through the
// table.
void NoteSoundStarted() {
  g_program->noteSoundStarted();
}
bool AwaitSoundStarted(std::chrono::milliseconds limit) {
  return g_program->awaitSoundStarted(limit);
}
// Hands on the reference itself, so a lock taken in the module is on the mutex the program
// supplies.
std::mutex& SdlSubsystemMutex() {
  return g_program->sdlSubsystemMutex();
}
// A member function cannot sit in the table as a plain function, so the stream goes along as the
// first argument.
std::size_t WaveStream::Consume(std::uint8_t* out, std::size_t n) {
  return g_program->consume(*this, out, n);
}
std::unique_ptr<WavePlayer> MakeSilentPlayer(WaveStream& stream) {
  return g_program->makeSilentPlayer(stream);
}
void TraceSoundToDevice(const std::uint8_t* samples, std::size_t size, int bitsPerSample) {
  g_program->traceSoundToDevice(samples, size, bitsPerSample);
}

}  // namespace platform
