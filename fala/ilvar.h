// fala and the rule-based TTS (speech server kind 3): its registration, a
// server kind chosen for one run, and the MBROLA input lines of a text.
#pragma once
#include <string>

namespace fala {

// Plugs the rule-based TTS into the dispatcher; before the speech start-up.
void RegisterSpeechServers();
// Starts the server of `kind` with the SERVFALA voice, rate and pitch, as the
// SAPI=S and TIPOSAPI settings would; after the speech start-up.
bool StartServerForRun(int kind);
// Prints the MBROLA input lines of a Windows-1252 text, one per line, as
// the rule-based TTS would send them; false (with a message on standard
// error) when its data files cannot be loaded.
bool PrintMbrolaLines(const std::string& text);

}  // namespace fala
