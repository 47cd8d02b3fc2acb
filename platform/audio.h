// waveOut-style sound output, the looping sound and the default beep.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace platform {

constexpr unsigned MMSYSERR_NOERROR = 0;
constexpr unsigned MMSYSERR_ERROR = 1;
constexpr unsigned MMSYSERR_BADDEVICEID = 2;
constexpr unsigned MMSYSERR_ALLOCATED = 4;
constexpr unsigned MMSYSERR_INVALHANDLE = 5;
constexpr unsigned MMSYSERR_NODRIVER = 6;
constexpr unsigned MMSYSERR_NOMEM = 7;
constexpr unsigned MMSYSERR_INVALPARAM = 11;
constexpr unsigned WAVERR_BADFORMAT = 32;
constexpr unsigned WAVERR_STILLPLAYING = 33;
constexpr unsigned WAVERR_UNPREPARED = 34;
constexpr int WAVE_MAPPER = -1;

struct WaveFormat {
  std::uint16_t formatTag = 1;
  std::uint16_t channels = 1;
  std::uint32_t samplesPerSec = 11025;
  std::uint32_t avgBytesPerSec = 11025;
  std::uint16_t blockAlign = 1;
  std::uint16_t bitsPerSample = 8;
};

constexpr std::uint32_t WHDR_DONE = 1;
constexpr std::uint32_t WHDR_PREPARED = 2;
constexpr std::uint32_t WHDR_INQUEUE = 0x10;

struct WaveHeader {  // WAVEHDR
  std::uint8_t* data = nullptr;
  std::uint32_t bufferLength = 0;
  std::uint32_t bytesRecorded = 0;
  std::uintptr_t user = 0;
  std::uint32_t flags = 0;
};

using HWAVEOUT = int;

// The PCM formats every wave-out device takes: what a sound card path
// accepts (1000 to 192000 frames per second, 1 to 8 channels, 8 or 16
// bits). Open answers WAVERR_BADFORMAT for any other.
inline bool FormatSupported(const WaveFormat& f) {
  return f.formatTag == 1 && f.channels >= 1 && f.channels <= 8 &&
         (f.bitsPerSample == 8 || f.bitsPerSample == 16) && f.samplesPerSec >= 1000 &&
         f.samplesPerSec <= 192000;
}

unsigned waveOutGetNumDevs();
// The device's product name.
unsigned waveOutGetDevCaps(unsigned deviceId, std::string& productName);
// Each finished buffer posts MM_WOM_DONE (wParam the handle, lParam the
// header's address) to callbackWindow, from the audio thread.
unsigned waveOutOpen(HWAVEOUT& handle, int deviceId, const WaveFormat& format, HWND callbackWindow);
unsigned waveOutPrepareHeader(HWAVEOUT handle, WaveHeader* header);
unsigned waveOutWrite(HWAVEOUT handle, WaveHeader* header);
unsigned waveOutUnprepareHeader(HWAVEOUT handle, WaveHeader* header);
// Stops at once and returns every queued buffer (each posts MM_WOM_DONE).
unsigned waveOutReset(HWAVEOUT handle);
unsigned waveOutClose(HWAVEOUT handle);

// sndPlaySound(SND_ASYNC | SND_MEMORY [| SND_LOOP]) of a RIFF WAVE image;
// the image must stay alive while it plays. StopSound is the null sound.
bool PlaySoundImage(const std::uint8_t* image, std::size_t size, bool loop);
void StopSound();
void MessageBeep();

}  // namespace platform
