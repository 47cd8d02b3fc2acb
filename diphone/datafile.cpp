/*
 * Reads a file in chunks of 8192 bytes, testing the size limit before the string grows past it; a
 * failure leaves bytes empty.
 */
#include "diphone/datafile.h"

#include <cstdio>

#include "platform/files.h"

namespace diphone {

bool ReadDataFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  if (!platform::FileExists(path)) return false;
  std::FILE* f = platform::OpenFile(path, "rb");
  if (!f) return false;
  char chunk[8192];
  std::size_t n;
  bool fits = true;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    if (bytes.size() + n > kMaxDataFileBytes) {
      fits = false;
      break;
    }
    bytes.append(chunk, n);
  }
  // fread gives 0 both at the end and on an error.
  const bool ok = fits && !std::ferror(f);
  std::fclose(f);
  if (!ok) bytes.clear();
  return ok;
}

}  // namespace diphone
