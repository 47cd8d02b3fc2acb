/*
 * Keeps no state itself; each module clears its own, the diphone synthesizer through its shutdown
 * call.
 */
#include "tests/support/runtime.h"

#include "braille/testing.h"
#include "console/testing.h"
#include "diphone/synth.h"
#include "speech/testing.h"
#include "tts/testing.h"

namespace testsupport {

void ResetRuntime() {
  console::ResetForTests();
  braille::ResetForTests();
  speech::testing::Reset();
  diphone::DiphoneShutdown();
  tts::testing::Reset();
}

}  // namespace testsupport
