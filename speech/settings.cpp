#include "speech/settings.h"

#include <cctype>
#include <cstddef>

#include "console/window.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace speech {

bool LegacyFallback = true;

namespace {

constexpr std::size_t kSettingBuffer = 255;  // 256-byte buffer, size limit 255
constexpr std::size_t kDirectBuffer = 80;
// The program folder inside PGMTIRVAN's own value is always ProgramFolder,
// so a PGMTIRVAN of @\x means the executable's folder followed by \x.
constexpr int kMaxProgramFolderNesting = 1;
// Guards against a folder whose own name contains a placeholder.
constexpr int kMaxExpansionSteps = 256;

std::string SettingsFile() {
  return console::SettingsFolder() + "\\Tirvan.ini";
}

// Compares ASCII letters without regard to case, as Windows does with profile names; both names
// must end together.
bool SameName(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return i == a.size() && b[i] == '\0';
}

std::string ReadNested(const std::string& section, const std::string& key, int nesting);

std::string ProgramFolderForPlaceholder(int nesting) {
  if (nesting >= kMaxProgramFolderNesting) return ProgramFolder();
  std::string folder = ReadNested("TIRVAN", "PGMTIRVAN", nesting + 1);
  // An empty value, or one still beginning with "@" after expansion, gives way to the executable's
  // folder.
  if (folder.empty() || folder[0] == '@') return ProgramFolder();
  return folder;
}

std::string Expand(std::string value, int nesting) {
  for (int step = 0; step < kMaxExpansionSteps; ++step) {
    if (value == "@") return ProgramFolder();
    // "@@\" must be replaced before "@\" is sought, because it contains it. The backslash stays,
    // so "@\som" becomes the program folder followed by "\som".
    std::size_t at = value.find("@@\\");
    if (at != std::string::npos) value.replace(at, 2, console::SettingsFolder());
    at = value.find("@\\");
    if (at == std::string::npos) return value;
    value.replace(at, 1, ProgramFolderForPlaceholder(nesting));
  }
  return value;
}

std::string ReadNested(const std::string& section, const std::string& key, int nesting) {
  // A key that is present but empty counts as absent here, so it too is looked up in the legacy
  // file.
  std::string value =
      platform::GetPrivateProfileString(section, key, "", kSettingBuffer, SettingsFile());
  if (value.empty() && LegacyFallback)
    value = platform::GetPrivateProfileString(section, key, "", kSettingBuffer, "Tirvan.ini");
  // PGMTIRVAN's own placeholders cannot name PGMTIRVAN again.
  if (SameName(section, "TIRVAN") && SameName(key, "PGMTIRVAN")) nesting = kMaxProgramFolderNesting;
  return Expand(std::move(value), nesting);
}

}  // namespace

std::string ProgramFolder() {
  std::string module = platform::GetModuleFileName();
  // "C:\app\prog.exe" gives "C:\app"; a path without any slash gives an empty folder.
  std::size_t slash = module.find_last_of("/\\");
  if (slash == std::string::npos) return {};
  return module.substr(0, slash);
}

std::string ReadSetting(const std::string& section, const std::string& key) {
  return ReadNested(section, key, 0);
}

std::string ReadSettingDirect(const std::string& section, const std::string& key,
                              const std::string& defaultValue) {
  std::string value =
      platform::GetPrivateProfileString(section, key, "", kDirectBuffer, SettingsFile());
  // A key the user's file lacks comes from the shipped one, as for ReadSetting.
  if (value.empty() && LegacyFallback)
    value = platform::GetPrivateProfileString(section, key, "", kDirectBuffer, "Tirvan.ini");
  if (value.empty()) value = defaultValue.substr(0, kDirectBuffer - 1);
  return value;
}

}  // namespace speech
