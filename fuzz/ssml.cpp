// The module's SSML reduction: any bytes give pieces within their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sd_tirvan/ssml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view ssml(reinterpret_cast<const char*>(data), size);
  for (const sdtirvan::Piece& p : sdtirvan::ParseSsml(ssml)) {
    if (p.breakMs < 0 || p.breakMs > sdtirvan::kMaxBreakMs) std::abort();
    for (int v : {p.prosody.rate, p.prosody.pitch, p.prosody.volume}) {
      if (v < -100 || v > 100) std::abort();
    }
    if (p.kind == sdtirvan::Piece::Kind::Text && p.text.empty()) std::abort();
  }
  // Never longer than the input (entities only shrink).
  if (sdtirvan::SsmlToText(ssml).size() > size) std::abort();
  return 0;
}
