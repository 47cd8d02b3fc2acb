// GetPrivateProfileString over an INI text file, read fresh on each call.
#include "platform/profile.h"

#include <cstdio>
#include <string_view>

#include "platform/files.h"
#include "platform/text.h"

namespace platform {
namespace {

std::string_view Trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

std::string Cut(std::string value, std::size_t bufferSize) {
  if (bufferSize == 0) return {};
  if (value.size() > bufferSize - 1) value.resize(bufferSize - 1);
  return value;
}

bool ReadWhole(const std::string& fileName, std::string& text) {
  std::FILE* f = OpenFile(fileName, "rb");
  if (!f) return false;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return true;
}

}  // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, std::size_t bufferSize,
                                    const std::string& fileName) {
  if (Trim(section).empty() || Trim(key).empty()) return Cut(defaultValue, bufferSize);
  std::string file = fileName;
  if (file.find_first_of("\\/:") == std::string::npos)
    file = GetWindowsDirectory() + "\\" + fileName;
  std::string text;
  if (!ReadWhole(file, text)) return Cut(defaultValue, bufferSize);
  bool utf8 = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (utf8) text.erase(0, 3);

  std::string_view wantedSection = Trim(section), wantedKey = Trim(key);
  bool seenSection = false;  // only the first section of that name counts
  bool inSection = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line = Trim(std::string_view(text).substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::size_t close = line.find(']');
      std::string_view name = Trim(
          line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      if (inSection) break;
      inSection = !seenSection && SameText(name, wantedSection);
      seenSection = seenSection || inSection;
      continue;
    }
    if (!inSection) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!SameText(Trim(line.substr(0, eq)), wantedKey)) continue;
    std::string_view value = Trim(line.substr(eq + 1));
    // Surrounding quotes are removed, as Windows does.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    std::string result(value);
    if (utf8) result = Utf8ToCp1252(result);
    return Cut(std::move(result), bufferSize);
  }
  return Cut(defaultValue, bufferSize);
}

}  // namespace platform
