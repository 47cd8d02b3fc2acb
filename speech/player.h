// WAV playback through the wave-out device in a ring of 16 buffers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace speech {

void PlayerStartup();  // allocates the ring, reads SAIDADEAUDIO
int PlayWaveFile(const std::string& path);  // 0, −1 or a device error
void PlayWaveImage(const std::uint8_t* image, std::size_t length);
int PlayPcm(const std::uint8_t* samples, std::size_t length, int rate, int channels, int bits);
bool WaveBusy();
void WaveStop();
extern bool StopOnKey;
extern bool Rapidinho;  // RAPIDINHO: rate × 1.5
extern bool CortaFala;  // CORTAFALA: shortened speech
extern int WaveDevice;  // −1: the default device

}  // namespace speech
