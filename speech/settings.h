// Reading the family settings file Tirvan.ini.
#pragma once
#include <string>

namespace speech {

// On at start: an empty value is looked up again in the Windows folder's
// Tirvan.ini. The speech start-up sets it from LEGADO.
extern bool LegacyFallback;

// The folder of the running executable, without a trailing backslash.
std::string ProgramFolder();

// [section] key of SettingsFolder() + "\Tirvan.ini" (at most 254 characters),
// with the legacy fallback and the @, @@\ and @\ placeholders expanded;
// empty when absent. Callers apply their own defaults.
std::string ReadSetting(const std::string& section, const std::string& key);

// GetPrivateProfileString of SettingsFolder() + "\Tirvan.ini" into an
// 80-byte buffer (at most 79 characters), without expansion; an empty or
// absent value comes from the Windows folder's Tirvan.ini while the legacy
// fallback is on, else it is the default.
std::string ReadSettingDirect(const std::string& section, const std::string& key,
                              const std::string& defaultValue = {});

}  // namespace speech
