// The header of an MBROLA database file: magic "MBROLA", version, diphone
// count, sample rate, then one entry per diphone (two zero-terminated
// phoneme names and four bytes of offsets).
#include <fstream>
#include <string_view>

#include "platform/mbrola/mbrola.h"

namespace platform::mbrola {

bool ReadDatabaseHeader(const std::string& posixPath, DatabaseInfo& info) {
  std::ifstream f(posixPath, std::ios::binary);
  if (!f) return false;
  constexpr std::size_t kFixed = 27;  // magic, version, counts, rate, period
  std::vector<char> head(kFixed);
  if (!f.read(head.data(), kFixed)) return false;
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
    while (f.get(c)) {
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
    if (!f.read(skip, 4)) return false;
    info.diphones.emplace_back(std::move(left), std::move(right));
  }
  return true;
}

}  // namespace platform::mbrola
