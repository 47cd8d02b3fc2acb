// Test support: one reset of the whole runtime, after platform::sim::Install
// (or another platform): the console, the Braille display, the speech layer
// (which loads again), the diphone synthesizer and the rule-based TTS go
// back to how a program starts, in that order.
#pragma once

namespace testsupport {

void ResetRuntime();

}  // namespace testsupport
