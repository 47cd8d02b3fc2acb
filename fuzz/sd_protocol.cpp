// The module's protocol: commands and bodies of any bytes read to the end,
// with a stand-in voice that sends a little audio per piece and its marks.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "sd_tirvan/protocol.h"

namespace {

class StandInVoice final : public sdtirvan::Voice {
 public:
  bool Speak(const sdtirvan::Message& message, const sdtirvan::Settings&, speech::StopToken& stop,
             const Output& output) override {
    std::vector<std::int16_t> samples(64, 100);
    for (const sdtirvan::Piece& piece : message.pieces) {
      if (stop.Stopped()) return false;
      if (piece.kind == sdtirvan::Piece::Kind::Mark) output.mark(piece.text);
      if (piece.kind == sdtirvan::Piece::Kind::Text && !output.audio(samples, 16000)) return false;
    }
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  StandInVoice voice;
  {
    sdtirvan::Module module({{"tirvan-difones", "pt-BR"}, {"tirvan-mbrola", "pt-BR"}},
                            [&](const sdtirvan::Settings&) { return &voice; }, out);
    module.Run(in);
  }
  return 0;
}
