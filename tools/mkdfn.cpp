// mkdfn DATABASE OUT: the diphone list (.dfn) of an MBROLA voice, every
// diphone its database holds, one "left-right" line each.
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "platform/mbrola/mbrola.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkdfn DATABASE OUT.dfn\n");
    return 2;
  }
  platform::mbrola::DatabaseInfo info;
  if (!platform::mbrola::ReadDatabaseHeader(argv[1], info)) {
    std::fprintf(stderr, "mkdfn: %s is not an MBROLA database\n", argv[1]);
    return 1;
  }
  std::set<std::string> diphones;
  for (const auto& [left, right] : info.diphones) diphones.insert(left + "-" + right);
  std::ofstream out(argv[2], std::ios::binary);
  out << "; diphones of " << argv[1] << " (MBROLA " << info.version << ", " << info.frequency
      << " Hz)\n";
  for (const std::string& d : diphones) out << d << "\r\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "mkdfn: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
