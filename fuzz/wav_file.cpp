// A WAV file played to its end, as recorded and as shortened speech.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"
#include "speech/player.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::Scratch() + "/sound.wav";
  fuzz::WriteFile(path, {reinterpret_cast<const char*>(data), size});
  for (bool shortened : {false, true}) {
    fuzz::ResetSystem();
    speech::CortaFala = shortened;
    speech::Rapidinho = shortened;
    speech::PlayWaveFile(path);
  }
  return 0;
}
