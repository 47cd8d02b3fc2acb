// The Braille display library's functions.
#pragma once
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace platform {

using FbHandle = std::intptr_t;

// Key reports of the display library, posted with wParam the type and
// lParam the data.
namespace fbkey {
constexpr WPARAM Panel = 3;  // the front panel's scroll keys
constexpr LPARAM PanelUp = 16, PanelUp2 = 64;
constexpr LPARAM PanelDown = 32, PanelDown2 = 128;
constexpr WPARAM Keys = 1;  // the Braille keyboard and the thumb keys
constexpr LPARAM ThumbUp = 261, ThumbUp2 = 6405;
constexpr LPARAM ThumbDown = 2309, ThumbDown2 = 4357;
// A pressed key's bits come shifted left by 8; ChordEnd ends the chord.
constexpr LPARAM ChordEnd = 3;
constexpr int ChordShift = 8;
// Chord bits: dots 1 to 6 are bits 1 to 32.
constexpr long Backspace = 64, Enter = 128, Escape = 192;
constexpr long Home = 256, End = 512, Space = 32768;
}  // namespace fbkey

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
