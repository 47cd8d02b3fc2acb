// Registry reading: a few built-in answers and a Wine-style .reg text file.
#include "platform/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/files.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr long ERROR_INVALID_HANDLE = 6;
constexpr long ERROR_INVALID_PARAMETER = 87;

// The data holds the exact bytes a query copies out, including the terminating zero of a REG_SZ
// string.
struct Value {
  std::uint32_t type = REG_NONE;
  std::vector<std::uint8_t> data;
};

// Unset means that RegistryFile chooses the path itself.
std::optional<std::string> g_registryFile;
// Guards g_open and g_nextHandle.
std::mutex g_mutex;
std::map<HKEY, std::string> g_open;  // handle -> full key path, upper case
// Numbers are not reused after a close, so a stale handle is refused and cannot reach another key.
HKEY g_nextHandle = 0x100;

// Changes only ASCII letters; accented ones must match exactly in key and value names.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string TrimSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '\\') s.remove_prefix(1);
  while (!s.empty() && s.back() == '\\') s.remove_suffix(1);
  return std::string(s);
}

std::string RootName(HKEY root) {
  if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  return {};
}

// The character after the four letters must be a backslash or the end, so HKLM\Software becomes
// HKEY_LOCAL_MACHINE\Software while HKLMX stays as it is.
std::string NormalRoot(std::string path) {
  // Abbreviated roots in the file.
  std::string up = Upper(path);
  if (up.rfind("HKLM", 0) == 0 && (up.size() == 4 || up[4] == '\\'))
    return "HKEY_LOCAL_MACHINE" + path.substr(4);
  if (up.rfind("HKCU", 0) == 0 && (up.size() == 4 || up[4] == '\\'))
    return "HKEY_CURRENT_USER" + path.substr(4);
  return path;
}

// The terminator counts towards the size: "br1" is stored as 4 bytes.
Value StringValue(const std::string& s) {
  Value v;
  v.type = REG_SZ;
  v.data.assign(s.begin(), s.end());
  v.data.push_back(0);
  return v;
}

// A path set by SetRegistryFile wins, then the environment variable, then the file on drive C. An
// empty variable counts as unset.
std::string RegistryFile() {
  if (g_registryFile) return *g_registryFile;
  if (const char* env = std::getenv("TIRVAN_REGISTRY"); env && *env) return env;
  return DriveC() + "/registry.reg";
}

// Written in upper case because paths pass through Upper before they are compared; a mixed-case
// constant here would not match.
const char* const kShellFolders =
    "HKEY_CURRENT_USER\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\EXPLORER\\SHELL FOLDERS";
const char* const kMbrola = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TCTS\\MBROLA\\DATABASES";
const char* const kVoices[] = {"br1", "br3", "br4"};

// A voice counts only while its database file exists: BR1 gives /usr/share/mbrola/br1/br1, checked
// afresh on each call.
std::optional<std::string> MbrolaVoice(const std::string& upperName) {
  for (const char* v : kVoices) {
    if (Upper(v) != upperName) continue;
    std::string path = std::string("/usr/share/mbrola/") + v + "/" + v;
    if (FileExists(path)) return path;
  }
  return std::nullopt;
}

// Expects key and name in upper case. A voice's path is found in two ways: as the value BR1 of the
// Databases key, or as the default (empty) name of the subkey Databases\BR1.
std::optional<Value> BuiltIn(const std::string& key, const std::string& name) {
  if (key == kShellFolders && name == "APPDATA") return StringValue(AppDataFolder());
  if (key == kMbrola) {
    if (auto p = MbrolaVoice(name)) return StringValue(*p);
  }
  std::string prefix = std::string(kMbrola) + "\\";
  if (key.rfind(prefix, 0) == 0 && name.empty()) {
    if (auto p = MbrolaVoice(key.substr(prefix.size()))) return StringValue(*p);
  }
  return std::nullopt;
}

// The Databases key itself exists here only when at least one voice is installed; without one, the
// .reg file alone decides.
bool BuiltInKey(const std::string& key) {
  if (key == kShellFolders) return true;
  for (const char* v : kVoices) {
    if (!MbrolaVoice(Upper(v))) continue;
    if (key == kMbrola || key == std::string(kMbrola) + "\\" + Upper(v)) return true;
  }
  return false;
}

// The .reg file: key (upper case) -> value name (upper case) -> value.
using Hive = std::map<std::string, std::map<std::string, Value>>;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted string starting at s[pos] == '"'; pos ends after the closing quote.
std::optional<std::string> Quoted(std::string_view s, std::size_t& pos) {
  if (pos >= s.size() || s[pos] != '"') return std::nullopt;
  std::string out;
  for (++pos; pos < s.size(); ++pos) {
    char c = s[pos];
    if (c == '\\' && pos + 1 < s.size()) {
      char n = s[++pos];
      // A character without a special meaning stands for itself, which covers the escaped
      // backslash and the escaped quote.
      out += n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n == '0' ? '\0' : n;
    } else if (c == '"') {
      ++pos;
      return out;
    } else {
      out += c;
    }
  }
  return std::nullopt;
}

// Gives nothing for data it cannot read, and LoadHive then leaves that value out. Only quoted
// strings are converted from UTF-8; the other forms are plain ASCII digits.
std::optional<Value> ParseData(std::string_view d, bool utf8) {
  auto starts = [&](std::string_view p) {
    if (d.size() < p.size()) return false;
    return Upper(d.substr(0, p.size())) == Upper(p);
  };
  if (!d.empty() && d[0] == '"') {
    std::size_t pos = 0;
    auto s = Quoted(d, pos);
    if (!s) return std::nullopt;
    return StringValue(utf8 ? Utf8ToCp1252(*s) : *s);
  }
  if (starts("dword:")) {
    std::string digits(d.substr(6));
    char* end = nullptr;
    unsigned long n = std::strtoul(digits.c_str(), &end, 16);
    if (digits.empty() || end == digits.c_str()) return std::nullopt;
    Value v;
    v.type = REG_DWORD;
    // Lowest byte first, as Windows keeps a DWORD in memory: dword:00000102 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<std::uint8_t>((n >> (8 * i)) & 255));
    return v;
  }
  if (starts("hex")) {
    Value v;
    v.type = REG_BINARY;
    std::size_t colon = d.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    if (colon > 3) {  // hex(N):
      std::string_view t = d.substr(3, colon - 3);
      if (t.size() < 3 || t.front() != '(' || t.back() != ')') return std::nullopt;
      // The number in brackets is hexadecimal, and strtoul stops at the closing bracket: hex(7):
      // gives type 7, and plain hex: stays REG_BINARY.
      v.type =
          static_cast<std::uint32_t>(std::strtoul(std::string(t.substr(1)).c_str(), nullptr, 16));
    }
    // The first digit of a pair waits here for the second: in "4f,0a" the 4 waits, f completes
    // 0x4f, and the comma clears the state before 0a.
    int hi = -1;
    for (char c : d.substr(colon + 1)) {
      int h = HexDigit(c);
      if (h >= 0) {
        if (hi < 0) {
          hi = h;
        } else {
          v.data.push_back(static_cast<std::uint8_t>(hi * 16 + h));
          hi = -1;
        }
      } else if (c == ',' || c == ' ' || c == '\t') {
        hi = -1;
      } else {
        return std::nullopt;
      }
    }
    return v;
  }
  return std::nullopt;
}

// Reads the whole file again on every call, so edits show at the next query. A file that cannot be
// opened gives an empty hive, and only the built-in answers remain.
Hive LoadHive() {
  Hive hive;
  std::FILE* f = std::fopen(RegistryFile().c_str(), "rb");
  if (!f) return hive;
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  bool utf8 = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (utf8) text.erase(0, 3);

  std::string current;  // empty: outside any key
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::string line;
    // Lines ending in a backslash continue (long hex lists).
    for (;;) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string_view part(text.data() + pos, end - pos);
      pos = end + 1;
      while (!part.empty() && (part.back() == '\r' || part.back() == ' ')) part.remove_suffix(1);
      // The indent of a continuation line is dropped, so that the joined text reads as one list.
      if (!line.empty()) {
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t'))
          part.remove_prefix(1);
      }
      // Only a hex value may start a continuation; a string or key line ending in a backslash is
      // left alone. Once started, each further part continues as long as it ends in one.
      bool more = !part.empty() && part.back() == '\\' &&
                  (!line.empty() || Upper(part).find("=HEX") != std::string::npos);
      if (more) {
        part.remove_suffix(1);
        line.append(part);
        if (pos >= text.size()) break;
        continue;
      }
      line.append(part);
      break;
    }
    std::string_view l(line);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    if (l.empty() || l.front() == ';' || l.front() == '#') continue;
    if (l.front() == '[') {
      // The last bracket closes the key, so a key name may contain one, and whatever follows it on
      // the line is ignored.
      std::size_t close = l.rfind(']');
      // A "[-key]" line or one without a closing bracket leaves no current key, so the values
      // below it are skipped until the next key line.
      if (close == std::string_view::npos || (l.size() > 1 && l[1] == '-')) {
        current.clear();
        continue;
      }
      current = Upper(TrimSlashes(NormalRoot(std::string(l.substr(1, close - 1)))));
      // Creates the entry even when no values follow, so that an empty key can still be opened.
      hive[current];
      continue;
    }
    if (current.empty()) continue;
    std::string name;
    std::size_t p = 0;
    // The @ sign names the default value, kept under the empty name.
    if (l.front() == '@') {
      p = 1;
    } else if (l.front() == '"') {
      auto q = Quoted(l, p);
      if (!q) continue;
      name = Upper(*q);
    } else {
      continue;
    }
    while (p < l.size() && (l[p] == ' ' || l[p] == '\t')) ++p;
    if (p >= l.size() || l[p] != '=') continue;
    ++p;
    while (p < l.size() && (l[p] == ' ' || l[p] == '\t')) ++p;
    // emplace keeps the first value when a name occurs twice under a key.
    if (auto v = ParseData(l.substr(p), utf8)) hive[current].emplace(name, std::move(*v));
  }
  return hive;
}

bool HiveHasKey(const Hive& hive, const std::string& key) {
  auto it = hive.lower_bound(key);
  if (it == hive.end()) return false;
  return it->first == key || it->first.rfind(key + "\\", 0) == 0;
}

}  // namespace

void SetRegistryFile(const std::string& posixPath) {
  if (posixPath.empty())
    g_registryFile.reset();
  else
    g_registryFile = posixPath;
}

// The root may be a predefined one or a handle opened earlier, whose stored path is then extended.
// The handle stands for a path, not for data, so later queries see the file as it is then. On
// failure the result is not written. The lock is released while the file is read.
long RegOpenKeyEx(HKEY root, const std::string& subKey, HKEY& result) {
  std::string base;
  {
    std::lock_guard lock(g_mutex);
    base = RootName(root);
    if (base.empty()) {
      auto it = g_open.find(root);
      if (it == g_open.end()) return ERROR_INVALID_HANDLE;
      base = it->second;
    }
  }
  std::string sub = TrimSlashes(subKey);
  std::string path = Upper(sub.empty() ? base : base + "\\" + sub);
  if (!BuiltInKey(path) && !HiveHasKey(LoadHive(), path)) return ERROR_FILE_NOT_FOUND;
  std::lock_guard lock(g_mutex);
  result = g_nextHandle++;
  g_open[result] = path;
  return ERROR_SUCCESS;
}

// Follows the Windows size protocol: with no buffer it reports the bytes needed, and with one that
// is too small it reports them, copies nothing and returns ERROR_MORE_DATA. A 25-character path
// needs 26, so a buffer of 10 fails and size becomes 26.
long RegQueryValueEx(HKEY key, const std::string& valueName, std::uint32_t* type,
                     std::uint8_t* data, std::uint32_t* size) {
  std::string path;
  {
    std::lock_guard lock(g_mutex);
    auto it = g_open.find(key);
    if (it != g_open.end()) {
      path = it->second;
    } else {
      path = RootName(key);
      if (path.empty()) return ERROR_INVALID_HANDLE;
    }
  }
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::string name = Upper(valueName);
  // Built-in answers come first, so the .reg file cannot override them, and is not read when one
  // is found.
  std::optional<Value> value = BuiltIn(path, name);
  if (!value) {
    Hive hive = LoadHive();
    auto k = hive.find(path);
    if (k != hive.end()) {
      auto v = k->second.find(name);
      if (v != k->second.end()) value = v->second;
    }
  }
  if (!value) return ERROR_FILE_NOT_FOUND;
  // Set before the size check, so the caller learns the type even when the buffer is missing or
  // too small.
  if (type) *type = value->type;
  auto length = static_cast<std::uint32_t>(value->data.size());
  if (!data) {
    if (size) *size = length;
    return ERROR_SUCCESS;
  }
  if (*size < length) {
    *size = length;
    return ERROR_MORE_DATA;
  }
  // An empty value may have a null data pointer, which memcpy must not be given.
  if (length) std::memcpy(data, value->data.data(), length);
  *size = length;
  return ERROR_SUCCESS;
}

// The predefined roots are not in g_open, so closing one succeeds and changes nothing. Closing an
// opened handle twice gives ERROR_INVALID_HANDLE the second time.
long RegCloseKey(HKEY key) {
  std::lock_guard lock(g_mutex);
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  return g_open.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // namespace platform
