// Reading the family settings file.
#pragma once
#include <string>

namespace speech {

// [section] key of Tirvan.ini with placeholder expansion and the legacy
// fallback; empty when absent.
std::string ReadSetting(const std::string& section, const std::string& key);
// GetPrivateProfileString of SettingsFolder() + "\Tirvan.ini" into an
// 80-byte buffer, without expansion.
std::string ReadSettingDirect(const std::string& section, const std::string& key,
                              const std::string& defaultValue = {});

}  // namespace speech
