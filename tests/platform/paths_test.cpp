/*
 * Checks how Windows file names are turned into POSIX paths below a chosen drive C folder, and how
 * the folder functions get their answers. The fixture points the drive at a temporary tree with
 * names in mixed case, so that a lookup has to find the spelling on disk. MapPath is tested
 * directly first, then through FileExists, DirectoryExists and OpenFile. Drive C is state of the
 * whole process, as are the environment variables, so tests that change them restore them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "temp_dir.h"

namespace platform {
namespace {

class Paths : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_ = dir_.path();
    SetDriveC(drive_);
    dir_.Write("zemlar/som/quelta/qtCIMA.wav", "RIFF");
    dir_.Write("zemlar/som/letras/\xC3\xA1.wav", "a-acute");  // "á.wav" on disk
    dir_.Write("windows/Tirvan.ini", "[X]\n");
  }
  // The empty string removes the override; the drive is then worked out from the environment or
  // the executable again.
  void TearDown() override { SetDriveC(""); }

  testing::TempDir dir_;
  std::string drive_;
};

TEST_F(Paths, WindowsNamesMapUnderDriveC) {
  struct Case {
    const char* windows;
    // Expected in the spelling on disk: "QTcima.WAV" has to come back as "qtCIMA.wav".
    std::string posix;
  } cases[] = {
      {"c:\\zemlar\\som\\quelta\\qtCIMA.wav", drive_ + "/zemlar/som/quelta/qtCIMA.wav"},
      {"C:/zemlar/som/quelta/qtCIMA.wav", drive_ + "/zemlar/som/quelta/qtCIMA.wav"},
      {"\\zemlar\\som\\quelta\\", drive_ + "/zemlar/som/quelta/"},
      {"c:\\ZEMLAR\\Som\\QUELTA\\QTcima.WAV", drive_ + "/zemlar/som/quelta/qtCIMA.wav"},
      {"C:\\WINDOWS\\tirvan.INI", drive_ + "/windows/Tirvan.ini"},
      // Windows-1252 names find their UTF-8 files, in any case.
      {"c:\\zemlar\\som\\letras\\\xE1.wav", drive_ + "/zemlar/som/letras/\xC3\xA1.wav"},
      {"c:\\Zemlar\\SOM\\letras\\\xC1.WAV", drive_ + "/zemlar/som/letras/\xC3\xA1.wav"},
      // What cannot be found keeps the rest as written below what was found.
      {"c:\\Zemlar\\NOVO\\x.wav", drive_ + "/zemlar/NOVO/x.wav"},
      {"c:", drive_ + "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(MapPath(c.windows), c.posix) << c.windows;
}

TEST_F(Paths, PosixAndRelativePathsStay) {
  EXPECT_EQ(MapPath("/usr/share/mbrola"), "/usr/share/mbrola");
  EXPECT_EQ(MapPath("/nao/existe/Nada"), "/nao/existe/Nada");
  // A relative name just gets its separators turned; no drive folder is put in front.
  EXPECT_EQ(MapPath("som\\letras"), "som/letras");
  // A POSIX folder with a Windows tail, as the settings folder is built.
  EXPECT_EQ(MapPath(drive_ + "\\WINDOWS\\Tirvan.ini"), drive_ + "/windows/Tirvan.ini");
}

TEST_F(Paths, FileAccessGoesThroughTheMapping) {
  EXPECT_TRUE(FileExists("c:\\zemlar\\som\\quelta\\QTCIMA.WAV"));
  // A folder is not a file, and in the check two lines below a file is not a folder, though both
  // names exist.
  EXPECT_FALSE(FileExists("c:\\zemlar\\som\\quelta"));
  EXPECT_TRUE(DirectoryExists("c:\\zemlar\\som\\quelta\\"));
  EXPECT_FALSE(DirectoryExists("c:\\zemlar\\som\\quelta\\qtCIMA.wav"));
  EXPECT_FALSE(FileExists("c:\\zemlar\\som\\quelta\\qtBAIXO.wav"));
  std::FILE* f = OpenFile("C:\\Zemlar\\Som\\Letras\\\xC1.wav", "rb");
  ASSERT_NE(f, nullptr);
  char buffer[16] = {};
  // "a-acute" has 7 bytes, fewer than the 16 asked for. The zero-filled buffer supplies the end of
  // the string for the comparison below.
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, f), 7u);
  std::fclose(f);
  EXPECT_STREQ(buffer, "a-acute");
}

TEST_F(Paths, Folders) {
  EXPECT_EQ(GetWindowsDirectory(), "C:\\windows");
  EXPECT_EQ(MapPath(GetWindowsDirectory() + "\\Tirvan.ini"), drive_ + "/windows/Tirvan.ini");
  EXPECT_FALSE(GetModuleFileName().empty());

  // Unset and empty are both saved as "", so either way the variable is left unset at the end.
  std::string saved = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  ::setenv("XDG_CONFIG_HOME", "/tmp/configs", 1);
  EXPECT_EQ(AppDataFolder(), "/tmp/configs");
  ::unsetenv("XDG_CONFIG_HOME");
  // Building a std::string from a null pointer is undefined, so the test stops here when HOME is
  // missing.
  ASSERT_NE(std::getenv("HOME"), nullptr);
  EXPECT_EQ(AppDataFolder(), std::string(std::getenv("HOME")) + "/.config");
  if (!saved.empty()) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

TEST(DriveCDefault, IsBesideTheExecutableOrFromTheEnvironment) {
  // An override left in place would hide both the variable and the default.
  SetDriveC("");
  std::string saved = std::getenv("TIRVAN_DRIVE_C") ? std::getenv("TIRVAN_DRIVE_C") : "";
  ::setenv("TIRVAN_DRIVE_C", "/srv/tirvan", 1);
  EXPECT_EQ(DriveC(), "/srv/tirvan");
  ::unsetenv("TIRVAN_DRIVE_C");
  std::string drive = DriveC();
  // Compares the last 13 characters, as the part before them depends on where the test program
  // lies.
  EXPECT_EQ(drive.substr(drive.size() - std::string("/share/tirvan").size()), "/share/tirvan");
  // The way up from the program's folder has to be resolved, not left in the path as "..".
  EXPECT_EQ(drive.find(".."), std::string::npos);
  if (!saved.empty()) ::setenv("TIRVAN_DRIVE_C", saved.c_str(), 1);
}

}  // namespace
}  // namespace platform
