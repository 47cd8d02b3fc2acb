// A diphone index, its data file, the letter recording "_97.wav" (a) and a
// phoneme string (the parts between "----" lines): the synthesizer started
// on them, the phonemes spoken into a sink.
#include <cstddef>
#include <cstdint>
#include <string>

#include "diphone/synth.h"
#include "fuzz/harness.h"
#include "platform/sim/sim.h"
#include "platform/sink.h"

namespace {

// Takes every block and checks that it is whole frames of the one format.
class CheckingSink final : public platform::SampleSink {
 public:
  bool Take(const platform::SampleFormat& format, std::span<const std::uint8_t> samples) override {
    if (!(format == diphone::kSampleFormat) || samples.size() % format.FrameBytes() != 0)
      __builtin_trap();
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string letters = fuzz::DriveC() + "/letras";
  static const std::string diphones = fuzz::DriveC() + "/difones";
  static const bool written = [] {
    fuzz::WriteFile(diphones + "/regras.rgr", "");
    fuzz::WriteFile(diphones + "/portug.exc", "");
    return true;
  }();
  (void)written;
  const auto parts = fuzz::Parts(data, size, 4);
  fuzz::WriteFile(diphones + "/DIFONES2.IND", parts[0]);
  fuzz::WriteFile(diphones + "/DIFONES2.DIF", parts[1]);
  fuzz::WriteFile(letters + "/_97.wav", parts[2]);

  platform::sim::Install({}, fuzz::DriveC());
  diphone::ResetStats();
  CheckingSink sink;
  diphone::Setup setup;
  setup.letterFolder = "c:\\letras";
  setup.diphoneFolder = "c:\\difones";
  setup.sink = &sink;
  if (diphone::DiphoneStartup(setup) == 0) {
    for (int cut : {0, 400}) {
      diphone::SetDiphoneTiming(cut, cut / 2, 100);
      diphone::SpeakPhonemes(std::string(parts[3]));
    }
  }
  diphone::DiphoneShutdown();
  return 0;
}
