// Folders and the mapping of Windows paths onto the Linux file system.
#include "platform/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/text.h"

namespace platform {
namespace {

// Set by SetDriveC; while it is empty, DriveC looks at the environment and then at the program's
// place.
std::optional<std::string> g_driveC;

// Case folding of Windows-1252 letters (ASCII and the Latin-1 block).
unsigned char Fold(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  // Capitals here lie 32 below their small letters, as in 0xC3 (Ã) and 0xE3 (ã). 0xD7 is the
  // multiplication sign and has no small form.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 16);
  if (c == 0x9F) return 0xFF;
  return c;
}

// Both names must be Windows-1252: with one byte to a character, equal names have equal lengths
// and can be compared byte by byte.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as an existing name.
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` without regard to case
// (names compared as Windows-1252); the first in sorted order if several do.
std::optional<std::string> FindEntry(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::string wanted = Utf8ToCp1252(name);
  std::vector<std::string> matches;
  while (dirent* e = ::readdir(d)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (SameName(Utf8ToCp1252(entry), wanted)) matches.push_back(entry);
  }
  ::closedir(d);
  if (matches.empty()) return std::nullopt;
  // readdir gives no fixed order; sorting makes the choice repeatable. Of "Data" and "data" the
  // first wins, since capitals sort lower.
  std::sort(matches.begin(), matches.end());
  return matches.front();
}

// Looks the path up component by component without regard to case. Where a
// component cannot be found the rest stays as written.
std::string ResolveCase(const std::string& path) {
  bool absolute = !path.empty() && path[0] == '/';
  bool trailing = path.size() > 1 && path.back() == '/';
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    // Empty components are dropped, so "a//b" becomes "a/b".
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  std::string built = absolute ? "/" : "";
  bool found = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string candidate = built + part;
    // An exact name wins over one that differs in case, and saves reading the folder. Once a
    // component is missing nothing below it can exist, so the search stops there.
    if (found && !Exists(candidate) && part != "." && part != "..") {
      auto match = FindEntry(built, part);
      if (match)
        candidate = built + *match;
      else
        found = false;
    }
    built = candidate;
    if (i + 1 < parts.size() || trailing) built += '/';
  }
  return built;
}

// The running program's file; the link is read once per run.
const std::filesystem::path& ExePath() {
  static const std::filesystem::path exe = [] {
    std::error_code ec;
    // The error code form does not throw; a failure gives an empty path, which the callers test
    // for.
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
  }();
  return exe;
}

}  // namespace

// SetDriveC comes first, then the variable, read anew at each call, then the folder found from the
// program's place, worked out once.
std::string DriveC() {
  if (g_driveC) return *g_driveC;
  if (const char* env = std::getenv("TIRVAN_DRIVE_C"); env && *env) return env;
  // <prefix>/bin/program, or a program one folder deeper such as
  // <prefix>/lib/speech-dispatcher-modules/sd_tirvan.
  static const std::string found = [] {
    const std::filesystem::path& exe = ExePath();
    if (exe.empty()) return std::string("share/tirvan");
    const std::filesystem::path near =
        (exe.parent_path() / ".." / "share" / "tirvan").lexically_normal();
    const std::filesystem::path deeper =
        (exe.parent_path() / ".." / ".." / "share" / "tirvan").lexically_normal();
    std::error_code ec;
    // For /usr/lib/speech-dispatcher-modules/sd_tirvan, near is /usr/lib/share/tirvan and deeper
    // is /usr/share/tirvan. The deeper one is taken only if it exists and near does not; with
    // neither, near is the answer.
    const bool useDeeper =
        !std::filesystem::is_directory(near, ec) && std::filesystem::is_directory(deeper, ec);
    return (useDeeper ? deeper : near).string();
  }();
  return found;
}

void SetDriveC(const std::string& posixPath) {
  if (posixPath.empty())
    g_driveC.reset();
  else
    g_driveC = posixPath;
}

// Takes Windows-1252 and returns UTF-8. With drive C at /usr/share/tirvan, "C:\dados\a.txt" and
// "C:dados\a.txt" both give /usr/share/tirvan/dados/a.txt. Relative paths and those starting with
// "/" stay off the drive; only their backslashes and case are adapted.
std::string MapPath(const std::string& path) {
  std::string mapped;
  std::string rest;
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
    rest = path.substr(2);  // every drive letter is drive C
  } else if (!path.empty() && path[0] == '\\') {
    rest = path;
  } else {
    mapped = Cp1252ToUtf8(path);
    std::replace(mapped.begin(), mapped.end(), '\\', '/');
    if (mapped.empty() || Exists(mapped)) return mapped;
    return ResolveCase(mapped);
  }
  std::replace(rest.begin(), rest.end(), '\\', '/');
  std::string drive = DriveC();
  while (drive.size() > 1 && drive.back() == '/') drive.pop_back();
  mapped = drive + (rest.empty() || rest[0] != '/' ? "/" : "") + Cp1252ToUtf8(rest);
  if (Exists(mapped)) return mapped;
  return ResolveCase(mapped);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(MapPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return ::stat(MapPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  // A file yet to be created keeps its name as written, while the existing folders above it are
  // matched without regard to case.
  return std::fopen(MapPath(path).c_str(), mode);
}

std::string GetWindowsDirectory() {
  return "C:\\windows";
}

std::string GetModuleFileName() {
  // A Linux path, not one on drive C; empty if the link could not be read.
  return Utf8ToCp1252(ExePath().string());
}

std::string ProgramPrefix() {
  const std::filesystem::path& exe = ExePath();
  if (exe.empty()) return {};
  // Normalizing /usr/bin/.. leaves "/usr/", so the slash is taken off below; a lone "/" stays.
  std::string prefix = (exe.parent_path() / "..").lexically_normal().string();
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  return prefix;
}

std::string AppDataFolder() {
  // Converted to Windows-1252 because MapPath expects that. The usual leading "/" keeps the folder
  // off drive C.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return Utf8ToCp1252(xdg);
  const char* home = std::getenv("HOME");
  return Utf8ToCp1252(std::string(home ? home : "") + "/.config");
}

}  // namespace platform
