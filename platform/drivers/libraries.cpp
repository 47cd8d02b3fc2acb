// The libraries loaded by file name and the backends that serve them.
#include <vector>

#include "platform/library.h"
#include "platform/mbrola/mbrola.h"

namespace platform::internal {

const std::vector<KnownLibrary>& KnownLibraries() {
  static const std::vector<KnownLibrary> known{
      {"mbrola.dll",
       "TIRVAN_MBROLA",
       {{"program", mbrola::ProgramAvailable, mbrola::Exports},
        {"none", [] { return true; }, [] { return std::vector<LibraryExport>{}; }}}},
  };
  return known;
}

}  // namespace platform::internal
