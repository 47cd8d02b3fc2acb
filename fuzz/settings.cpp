// Tirvan.ini as the program reads it at start: the console window from its
// VIDEO and BRAILLE settings, the speech start-up from the rest, then a
// little text, a number and a prompt spoken. A start-up that fails ends
// the program, as it must; an Enter waits in the queue for its question.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/screen.h"
#include "console/window.h"
#include "diphone/synth.h"
#include "fuzz/harness.h"
#include "platform/misc.h"
#include "platform/sim/sim.h"
#include "platform/types.h"
#include "speech/numbers.h"
#include "speech/recorded.h"
#include "speech/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool written = (fuzz::WriteSpeechData(), true);
  (void)written;
  fuzz::WriteFile(fuzz::SettingsFolder() + "/Tirvan.ini",
                  {reinterpret_cast<const char*>(data), size});
  fuzz::ResetSystem();
  diphone::ResetStats();
  // An hour of virtual time: long after any speech below has ended.
  platform::sim::At(3600 * 1000, [] { platform::sim::Press(platform::VK_RETURN); });
  try {
    console::ConsoleStartup();
    console::ScreenColumns = 40;
    console::EnsureConsoleWindow();
    console::Write("Quelta 1 2 3");
    speech::StartSpeech(0, "c:\\zemlar\\som\\quelta");
    speech::SpeakText("Bom dia, 12 casas.");
    speech::SpeakNumberWords(speech::NumberToWords(21), true);
    speech::PlayPrompt("_zero");
  } catch (const platform::ProgramEnded&) {
  }
  diphone::DiphoneShutdown();
  return 0;
}
