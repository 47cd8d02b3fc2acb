// Numbers in words: the input as a number, as digit groups, and as words
// spoken from recordings.
#include "speech/numbers.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/harness.h"
#include "speech/recorded.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool written = [] {
    // A few recorded words: one short, one longer than the sound buffer.
    const std::string header(44, '\0');
    fuzz::WriteFile(fuzz::DriveC() + "/letras/_um.wav", header + std::string(200, 'x'));
    fuzz::WriteFile(fuzz::DriveC() + "/letras/_mil.wav", header + std::string(40000, 'y'));
    fuzz::WriteFile(fuzz::DriveC() + "/letras/_e.wav", "short");
    return true;
  }();
  (void)written;
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::uint64_t n = 0;
  std::memcpy(&n, data, std::min(size, sizeof n));
  speech::NumberToWords(n);
  if (size >= 3) speech::GroupToWords(text[0], text[1], text[2]);
  for (int group = -1; group <= 5; ++group) speech::GroupWithScale(text, group);

  fuzz::ResetSystem();
  speech::SynthLetterFolder = "c:\\letras\\";
  speech::SpeakNumberWords(speech::NumberToWords(n), size % 2 == 0);
  speech::SpeakNumberWords(text, size % 2 == 1);
  return 0;
}
