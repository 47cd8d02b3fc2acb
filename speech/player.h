// WAV playback through the wave-out device in a ring of 16 buffers of 8192
// bytes. Runs on the window's thread; the device's buffer-done notices
// (message 957) reach BufferDone through the console window.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/types.h"

namespace speech {

constexpr int kWaveSlots = 16;
constexpr std::size_t kWaveBlock = 8192;
constexpr std::size_t kMinWaveBuffer = 256;

extern bool StopOnKey;  // on at start and never turned off
extern bool Rapidinho;  // RAPIDINHO: rate × 1.5
extern bool CortaFala;  // CORTAFALA: shortened speech, or the "rapido\" copy
extern bool FalaMedia;  // FALAMEDIA: the "medio\" copy of a recording, where it has one
extern int WaveDevice;  // −1: the system's default device (WAVE_MAPPER)
extern int BuffersInFlight;
// Waits for a free buffer wake on the done notices (no window input to poll).
extern bool EventWaits;

// Start-up: switches, ring, no device; the device named by SAIDADEAUDIO.
void PlayerStartup();
// Shut-down: closes the device if open.
void PlayerShutdown();

// Plays a RIFF WAVE file to its end. 0: played or stopped by a key; −1: the
// file cannot be opened, is malformed or a read failed; else the device's
// error code from opening.
int PlayWaveFile(const std::string& path);
// Plays a RIFF WAVE image of `length` bytes held in memory; returns once the
// samples are queued. Nothing is read past `length`.
void PlayWaveImage(const std::uint8_t* image, std::size_t length);
// Queues raw samples; 0 or the device's error code from opening.
int PlayPcm(const std::uint8_t* samples, std::size_t length, int rate, int channels, int bits);
// Plays this much silence in the format open (8-bit mono 11025 Hz when none
// is) and waits until it has sounded; 0 or the device's error code.
int PlaySilence(int milliseconds);
// Shortens recorded speech in place (16-bit becomes 8-bit); the new length.
// The piece keeps its last bytes (from the end of the last kept stretch),
// so that it ends where the sound does.
std::size_t ShortenSpeech(std::span<std::uint8_t> buffer, std::size_t n, int bits, int rate);

bool WaveBusy();
void WaveStop();

// The handler of MM_WOM_DONE (lParam: the header), installed in the console.
void BufferDone(platform::HWND hwnd, platform::WPARAM wParam, platform::LPARAM lParam);

}  // namespace speech
