// GetPrivateProfileString over an INI text file. Each file is read once and
// kept while its size, times and identity stay the same.
#include "platform/profile.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "platform/files.h"
#include "platform/text.h"

namespace platform {
namespace {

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

// What identifies one version of a file: any write changes its ctime.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

FileStamp StampOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

struct CachedFile {
  std::string path;  // as mapped
  FileStamp stamp;
  std::string text;  // without a UTF-8 mark
  bool utf8 = false;
  unsigned long lastUse = 0;
};

constexpr std::size_t kCachedFiles = 8;
std::mutex g_cacheMutex;
std::array<CachedFile, kCachedFiles> g_cache;
std::size_t g_cached = 0;
unsigned long g_uses = 0;

// The file's text as it is now: from the cache while the file is unchanged.
// Copies out under the lock, so callers on other threads never see a text
// being replaced.
bool ReadCached(const std::string& fileName, std::string& text, bool& utf8) {
  const std::string path = MapPath(fileName);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  for (std::size_t i = 0; i < g_cached; ++i) {
    CachedFile& c = g_cache[i];
    if (c.path == path && c.stamp == StampOf(st)) {
      c.lastUse = ++g_uses;
      text = c.text;
      utf8 = c.utf8;
      return true;
    }
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  struct stat opened;
  const bool stamped = ::fstat(fileno(f), &opened) == 0;
  text.clear();
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  utf8 = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (utf8) text.erase(0, 3);
  // The stamp taken on the open file: a change during the read shows up
  // as a different stamp next time.
  if (!stamped) return true;
  std::size_t slot = 0;
  for (; slot < g_cached && g_cache[slot].path != path; ++slot) {
  }
  if (slot == g_cached) {
    if (g_cached < kCachedFiles) {
      ++g_cached;
    } else {
      slot = 0;
      for (std::size_t i = 1; i < g_cached; ++i)
        if (g_cache[i].lastUse < g_cache[slot].lastUse) slot = i;
    }
  }
  g_cache[slot] = {path, StampOf(opened), text, utf8, ++g_uses};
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
  bool utf8 = false;
  if (!ReadCached(file, text, utf8)) return Cut(defaultValue, bufferSize);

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
