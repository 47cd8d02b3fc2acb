// Folders, the path mapping and file access with Windows-style names.
#pragma once
#include <cstdio>
#include <string>

namespace platform {

// Drive C: <prefix>/share/tirvan beside the executable, or $TIRVAN_DRIVE_C.
std::string DriveC();
void SetDriveC(const std::string& posixPath);  // tests

// "\" becomes "/"; "c:\..." and "\..." resolve under drive C; POSIX paths
// stay. A path that does not exist as written is looked up again without
// regard to case, component by component.
std::string MapPath(const std::string& path);

bool FileExists(const std::string& path);       // a regular file
bool DirectoryExists(const std::string& path);  // a folder
std::FILE* OpenFile(const std::string& path, const char* mode);

std::string GetWindowsDirectory();  // "C:\windows"
std::string GetModuleFileName();    // /proc/self/exe
// <prefix> of the running program (<prefix>/bin/program) as the system
// spells it; empty when /proc/self/exe cannot be read.
std::string ProgramPrefix();
std::string AppDataFolder();  // $XDG_CONFIG_HOME or ~/.config

}  // namespace platform
