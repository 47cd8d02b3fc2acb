// The Braille display library's functions.
#pragma once
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace platform {

using FbHandle = std::intptr_t;

// LoadLibrary of the display library; false when there is none.
bool BrailleLibraryAvailable();
// Key reports are posted to window as `message` (wParam type, lParam data).
FbHandle fbOpen(const std::string& port, HWND window, UINT message);
int fbGetCellCount(FbHandle handle);
void fbWrite(FbHandle handle, int firstCell, int count, const std::uint8_t* dots);
void fbConfigure(FbHandle handle, int mode);
// Zero-terminated texts cut to the buffer size.
std::string fbGetDisplayName(FbHandle handle, int bufferSize);
std::string fbGetFirmwareVersion(FbHandle handle, int bufferSize);
void fbClose(FbHandle handle);
void fbBeep(FbHandle handle);

}  // namespace platform
