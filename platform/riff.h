// Little-endian fields and the canonical 44-byte RIFF WAVE header, for
// every reader and writer of WAV images and files.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::riff {

inline std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutLe16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLe32(std::uint8_t* at, std::uint32_t v) {
  PutLe16(at, v);
  PutLe16(at + 2, v >> 16);
}

constexpr std::size_t kHeaderSize = 44;

// The header of dataBytes of PCM: "RIFF", size, "WAVE", a 16-byte "fmt "
// chunk, "data" and its size. A RIFF size that would pass 32 bits stays
// all ones (a stream of unknown length).
inline void PutWaveHeader(std::uint8_t* at, std::uint32_t dataBytes, std::uint32_t rate,
                          unsigned channels, unsigned bits) {
  auto id = [&](std::size_t offset, const char* name) {
    for (int i = 0; i < 4; ++i) at[offset + i] = static_cast<std::uint8_t>(name[i]);
  };
  const std::uint32_t block = channels * (bits / 8);
  id(0, "RIFF");
  PutLe32(at + 4, dataBytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : dataBytes + 36);
  id(8, "WAVE");
  id(12, "fmt ");
  PutLe32(at + 16, 16);
  PutLe16(at + 20, 1);
  PutLe16(at + 22, channels);
  PutLe32(at + 24, rate);
  PutLe32(at + 28, rate * block);
  PutLe16(at + 32, block);
  PutLe16(at + 34, bits);
  id(36, "data");
  PutLe32(at + 40, dataBytes);
}

inline std::array<std::uint8_t, kHeaderSize> WaveHeader(std::uint32_t dataBytes, std::uint32_t rate,
                                                        unsigned channels, unsigned bits) {
  std::array<std::uint8_t, kHeaderSize> h{};
  PutWaveHeader(h.data(), dataBytes, rate, channels, bits);
  return h;
}

}  // namespace platform::riff
