// A Wine-style .reg file, asked for keys and values: those the system
// reads, and the first ones the file names.
#include "platform/registry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/harness.h"

namespace {

void Query(platform::HKEY root, const std::string& key, const std::vector<std::string>& values) {
  platform::HKEY handle = 0;
  if (platform::RegOpenKeyEx(root, key, handle) != platform::ERROR_SUCCESS) return;
  for (const std::string& value : values) {
    std::uint32_t type = 0, size = 0;
    platform::RegQueryValueEx(handle, value, &type, nullptr, &size);
    for (std::uint32_t room : {size, size / 2}) {
      std::vector<std::uint8_t> bytes(room);
      std::uint32_t got = room;
      platform::RegQueryValueEx(handle, value, &type, bytes.data(), &got);
    }
  }
  platform::HKEY sub = 0;
  if (platform::RegOpenKeyEx(handle, "br4", sub) == platform::ERROR_SUCCESS)
    platform::RegCloseKey(sub);
  platform::RegCloseKey(handle);
}

// The first key and value names in the text: "[key]" and "\"name\"=" lines.
void NamesIn(std::string_view text, std::vector<std::string>& keys,
             std::vector<std::string>& values) {
  for (std::string_view line : fuzz::Lines(text)) {
    if (keys.size() + values.size() == 8) break;
    if (line.starts_with('[')) {
      keys.emplace_back(line.substr(1, line.find(']') - 1));
    } else if (line.starts_with('"')) {
      values.emplace_back(line.substr(1, line.find('"', 1) - 1));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::WriteFile(fuzz::RegistryFile(), text);
  std::vector<std::string> keys, values{"", "APPDATA", "br4"};
  NamesIn(text, keys, values);
  keys.push_back("SOFTWARE\\TCTS\\Mbrola\\databases");
  keys.push_back("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
  for (const std::string& key : keys) {
    // Keys are asked for under both roots, with the file's own root cut off.
    std::string sub = key;
    for (std::string_view root :
         {"HKEY_CURRENT_USER\\", "HKEY_LOCAL_MACHINE\\", "HKCU\\", "HKLM\\"})
      if (sub.starts_with(root)) sub.erase(0, root.size());
    Query(platform::HKEY_CURRENT_USER, sub, values);
    Query(platform::HKEY_LOCAL_MACHINE, sub, values);
  }
  return 0;
}
