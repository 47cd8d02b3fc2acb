// The looping sound, the beep and the Braille display functions route to
// the installed backends; waveOut* lives in waveout.cpp.
#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/braille.h"

namespace platform {

// A null or empty image is a request for silence: it stops the current sound and counts as
// success, so the backend's PlaySoundImage gets only non-empty images.
bool PlaySoundImage(const std::uint8_t* image, std::size_t size, bool loop) {
  if (!image || size == 0) {
    Audio().StopSound();
    return true;
  }
  return Audio().PlaySoundImage(image, size, loop);
}
void StopSound() {
  Audio().StopSound();
}
void MessageBeep() {
  Audio().Beep();
}

namespace {
// bufferSize counts a terminating zero as a C buffer would, so at most bufferSize - 1 characters
// are kept: 8 keeps 7, 1 keeps none. Zero and negative sizes must leave first, or bufferSize - 1
// would turn into a huge unsigned length.
std::string CutText(std::string s, int bufferSize) {
  if (bufferSize <= 0) return {};
  if (s.size() > static_cast<std::size_t>(bufferSize - 1)) s.resize(bufferSize - 1);
  return s;
}
}  // namespace

bool BrailleLibraryAvailable() {
  return Braille().Available();
}
FbHandle fbOpen(const std::string& port, HWND window, UINT message) {
  return Braille().Open(port, window, message);
}
int fbGetCellCount(FbHandle handle) {
  return Braille().CellCount(handle);
}
void fbWrite(FbHandle handle, int firstCell, int count, const std::uint8_t* dots) {
  // Nothing to write is not an error; the backend's Write gets at least one cell and a non-null
  // pointer.
  if (count <= 0 || !dots) return;
  Braille().Write(handle, firstCell, count, dots);
}
void fbConfigure(FbHandle handle, int mode) {
  Braille().Configure(handle, mode);
}
std::string fbGetDisplayName(FbHandle handle, int bufferSize) {
  return CutText(Braille().DisplayName(handle), bufferSize);
}
std::string fbGetFirmwareVersion(FbHandle handle, int bufferSize) {
  return CutText(Braille().FirmwareVersion(handle), bufferSize);
}
void fbClose(FbHandle handle) {
  Braille().Close(handle);
}
void fbBeep(FbHandle handle) {
  Braille().Beep(handle);
}

}  // namespace platform
