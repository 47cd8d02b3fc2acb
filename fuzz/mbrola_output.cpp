// What the mbrola program writes back, as the reader takes it in: the first
// part is its standard output (raw samples), the second its standard error,
// the third a script of how the bytes arrive and are taken (one byte per
// step: the low bits choose the stream and the size of the next piece). The
// samples handed out must be the bytes that came, in order and whole.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/harness.h"
#include "platform/mbrola/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::Parts(data, size, 3);
  std::string_view out = parts[0], err = parts[1], script = parts[2];
  platform::mbrola::OutputReader reader;
  std::vector<short> buffer(4096);
  std::string stream;     // sample bytes handed to the reader since the last Clear
  std::size_t taken = 0;  // samples handed out since then
  unsigned sync = 0;
  auto take = [&](int wanted, float volume) {
    const int n = reader.Take(buffer.data(), wanted, volume);
    if (n < 0 || n > wanted) std::abort();
    for (int i = 0; i < n; ++i, ++taken) {
      if (2 * taken + 1 >= stream.size()) std::abort();
      const auto lo = static_cast<unsigned char>(stream[2 * taken]);
      const auto hi = static_cast<unsigned char>(stream[2 * taken + 1]);
      const int sample = static_cast<std::int16_t>(lo | (hi << 8));
      const double want = std::clamp(sample * static_cast<double>(volume), -32768.0, 32767.0);
      if (std::abs(buffer[i] - want) > 0.5) std::abort();
    }
  };
  for (std::size_t step = 0; step < script.size(); ++step) {
    const unsigned char c = static_cast<unsigned char>(script[step]);
    const std::size_t piece = (c >> 3) * 7 + 1;
    switch (c & 7) {
      case 0:
      case 1: {
        const std::string_view bytes = out.substr(0, piece);
        reader.AddSamples(bytes);
        stream.append(bytes);
        out.remove_prefix(bytes.size());
        break;
      }
      case 2:
      case 3: {
        const std::string_view text = err.substr(0, piece);
        reader.AddErrorText(text);
        err.remove_prefix(text.size());
        break;
      }
      case 4:
        take(static_cast<int>(piece), 1.0f);
        break;
      case 5:
        take(static_cast<int>(piece), (c >> 3) / 4.0f);
        break;
      case 6:
        reader.ExpectSync(sync++);
        break;
      case 7:
        // Everything up to here is dropped, as at the start of an utterance.
        reader.Clear();
        stream.clear();
        taken = 0;
        break;
    }
    if (reader.LastLine().size() > platform::mbrola::OutputReader::kMaxLine) std::abort();
  }
  reader.AddSamples(out);
  stream.append(out);
  reader.AddErrorText(err);
  while (reader.Available() >= 2) take(4096, 1.0f);
  // Whole samples only, none lost or made up.
  if (taken != stream.size() / 2 || reader.Available() != stream.size() % 2) std::abort();
  return 0;
}
