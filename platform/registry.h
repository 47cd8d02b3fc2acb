// Reading the registry: built-in answers and a Wine-style .reg text file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using HKEY = std::intptr_t;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;

constexpr std::uint32_t REG_NONE = 0;
constexpr std::uint32_t REG_SZ = 1;
constexpr std::uint32_t REG_EXPAND_SZ = 2;
constexpr std::uint32_t REG_BINARY = 3;
constexpr std::uint32_t REG_DWORD = 4;

constexpr long ERROR_SUCCESS = 0;
constexpr long ERROR_FILE_NOT_FOUND = 2;
constexpr long ERROR_MORE_DATA = 234;

// The .reg file: $TIRVAN_REGISTRY, else <drive C>/registry.reg.
void SetRegistryFile(const std::string& posixPath);  // tests

long RegOpenKeyEx(HKEY root, const std::string& subKey, HKEY& result);
// data == nullptr asks for the size only. A REG_SZ's size counts its
// terminating zero.
long RegQueryValueEx(HKEY key, const std::string& valueName, std::uint32_t* type,
                     std::uint8_t* data, std::uint32_t* size);
long RegCloseKey(HKEY key);

}  // namespace platform
