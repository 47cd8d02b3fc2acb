// The header of an MBROLA database file: magic "MBROLA", version, diphone
// count, sample rate, then one entry per diphone (two zero-terminated
// phoneme names and four bytes of offsets). Only a regular file is read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "platform/mbrola/mbrola.h"

namespace platform::mbrola {

namespace {

// A regular file opened for reading; a FIFO or a device is refused before
// anything waits on it.
struct RegularFile {
  std::FILE* f = nullptr;
  explicit RegularFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (f = ::fdopen(fd, "rb")) == nullptr)
      ::close(fd);
  }
  ~RegularFile() {
    if (f) std::fclose(f);
  }
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  bool Read(char* into, std::size_t n) { return std::fread(into, 1, n, f) == n; }
  bool Get(char& c) {
    const int v = std::getc(f);
    if (v == EOF) return false;
    c = static_cast<char>(v);
    return true;
  }
};

}  // namespace

bool ReadDatabaseHeader(const std::string& posixPath, DatabaseInfo& info) {
  RegularFile f(posixPath);
  if (f.f == nullptr) return false;
  constexpr std::size_t kFixed = 27;  // magic, version, counts, rate, period
  std::vector<char> head(kFixed);
  if (!f.Read(head.data(), kFixed)) return false;
  if (std::string_view(head.data(), 6) != "MBROLA") return false;
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(head[at]) |
                                 (static_cast<unsigned char>(head[at + 1]) << 8));
  };
  info.version.assign(head.data() + 6, 5);
  const unsigned count = u16(11);
  info.frequency = static_cast<int>(u16(23));
  if (info.frequency < 4000 || info.frequency > 96000) return false;
  info.diphones.clear();
  info.diphones.reserve(count);
  auto name = [&](std::string& into) {
    into.clear();
    char c;
    while (f.Get(c)) {
      if (c == '\0') return !into.empty();
      if (into.size() >= 32 || static_cast<unsigned char>(c) <= ' ') return false;
      into += c;
    }
    return false;
  };
  for (unsigned i = 0; i < count; ++i) {
    std::string left, right;
    if (!name(left) || !name(right)) return false;
    char skip[4];
    if (!f.Read(skip, 4)) return false;
    info.diphones.emplace_back(std::move(left), std::move(right));
  }
  return true;
}

}  // namespace platform::mbrola
