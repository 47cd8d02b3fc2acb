// fala and the system voices (speech server kinds 4, 5 and 54): their
// registration and the numbered voices of a kind.
#pragma once
#include <string>

namespace fala {

// Installs the system voices their drivers choose ($TIRVAN_SAPI4,
// $TIRVAN_SAPI5) and plugs the system-voice drivers into the dispatcher;
// before the speech start-up. Without a voice driver the kinds stay
// unregistered and never start.
void RegisterSystemVoices();
// The engines stop before the program ends.
void ReleaseSystemVoices();
// Why a system voice left text unsaid in this run, or empty.
std::string SystemVoiceLoss();
// TIPOSAPI of the settings (0 when absent).
int SettingsKind();
// Prints the voices of the kind, one a line, numbered as VOZ counts them;
// returns the program's exit code.
int ListVoices(int kind);

}  // namespace fala
