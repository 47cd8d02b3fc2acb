// A WAV image in memory, queued and waited for, as recorded and as
// shortened speech.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/harness.h"
#include "speech/player.h"
#include "speech/recorded.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so that reading past the image is caught.
  const std::vector<std::uint8_t> image(data, data + size);
  for (bool shortened : {false, true}) {
    fuzz::ResetSystem();
    speech::CortaFala = shortened;
    speech::Rapidinho = shortened;
    speech::PlayWaveImage(image.data(), image.size());
    speech::PlayWaveImageAndWait(image.data(), image.size());
  }
  return 0;
}
