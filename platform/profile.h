// GetPrivateProfileString with Windows INI semantics.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

// Section and key names match without regard to case; the first match wins;
// the value (or the default) is cut to bufferSize − 1 characters. A file name
// without a folder is looked for in the Windows folder.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, std::size_t bufferSize,
                                    const std::string& fileName);

}  // namespace platform
