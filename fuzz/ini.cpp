// Tirvan.ini in the settings folder and in the Windows folder (the parts
// before and after a "----" line), read through GetPrivateProfileString,
// ReadSettingDirect and ReadSetting with its fallback and placeholders.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/harness.h"
#include "platform/profile.h"
#include "speech/settings.h"

namespace {

// The section and key names the text seems to hold, by a simpler reading
// than the parser's own; at most 12.
std::vector<std::pair<std::string, std::string>> NamesIn(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> names;
  std::string section;
  for (std::string_view line : fuzz::Lines(text)) {
    if (names.size() == 12) break;
    if (line.starts_with('[')) {
      section = std::string(line.substr(1, line.find(']') - 1));
    } else if (std::size_t eq = line.find('='); eq != std::string_view::npos) {
      names.emplace_back(section, std::string(line.substr(0, eq)));
    }
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string user = fuzz::SettingsFolder() + "/Tirvan.ini";
  static const std::string windows = fuzz::DriveC() + "/windows/Tirvan.ini";
  const auto parts = fuzz::Parts(data, size, 2);
  fuzz::WriteFile(user, parts[0]);
  if (parts[1].empty()) {
    fuzz::RemoveFile(windows);
  } else {
    fuzz::WriteFile(windows, parts[1]);
  }
  fuzz::ResetSystem();

  auto names = NamesIn(parts[0]);
  for (auto& name : NamesIn(parts[1])) names.push_back(std::move(name));
  names.emplace_back("TIRVAN", "PGMTIRVAN");
  names.emplace_back("TRADUTOR", "DIRLETRAS");
  names.emplace_back("", "");
  for (bool legacy : {true, false}) {
    speech::LegacyFallback = legacy;
    for (const auto& [section, key] : names) {
      speech::ReadSetting(section, key);
      speech::ReadSettingDirect(section, key, "default");
      for (std::size_t buffer : {0, 2, 255})
        platform::GetPrivateProfileString(section, key, "xy", buffer, "Tirvan.ini");
    }
  }
  return 0;
}
