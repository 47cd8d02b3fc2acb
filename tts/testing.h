// Test support: puts the rule-based TTS back to its state when the program
// starts: no rules, exceptions, abbreviations or prosody tables, MBROLA
// closed and unloaded, the factors, database, last error and ILVARTTS
// settings at their start values.
#pragma once

namespace tts::testing {

// All of the below and ResetProsody (tts/prosody.h).
void Reset();

void ResetRules();          // no rules, no exceptions
void ResetAbbreviations();  // an empty table
void ResetDriver();         // MBROLA closed and unloaded, the driver's globals

}  // namespace tts::testing
