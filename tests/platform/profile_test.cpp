/*
 * Checks that GetPrivateProfileString reads ini files by the Windows rules and notices when a file
 * changes. The fixture writes a Tirvan.ini full of odd lines and a second small file outside the
 * Windows folder. A table of lookups covers names, trimming, defaults and sizes; later tests
 * rewrite, replace and delete the small file between calls. Since a call may answer from kept
 * text, those tests read the file once before they change it.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "temp_dir.h"

namespace platform {
namespace {

class Profile : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDriveC(dir_.path());
    // Each odd line serves a case in the table: a commented-out key before the real one, a key
    // given twice, an empty value, a quoted value, a line without '=', a value without a name,
    // blanks inside the brackets, and a second [video] section that must be ignored.
    dir_.Write("windows/Tirvan.ini",
               "; settings of the family\r\n"
               "[Video]\r\n"
               "  Fonte =  Lucida Console  \r\n"
               "TABCORES=15,14\r\n"
               ";CORLETRA=3\r\n"
               "CORLETRA=7\r\n"
               "CORLETRA=9\r\n"
               "VAZIO=\r\n"
               "ASPAS=\"  com aspas \"\r\n"
               "SemIgual\r\n"
               "=sem nome\r\n"
               "[ TRADUTOR ]\r\n"
               "SAIDADEAUDIO=Simulated Output\r\n"
               "DIRETORIO=c:\\zemlar\\som\\quelta\\\r\n"
               "[video]\r\n"
               "LENTO=S\r\n"
               "CORLETRA=12\r\n");
    // Write returns the full path, which the tests pass as the file name.
    other_ = dir_.Write("outro/config.ini", "[A]\nb=c\n");
  }
  void TearDown() override { SetDriveC(""); }

  testing::TempDir dir_;
  std::string other_;
};

TEST_F(Profile, WindowsIniSemantics) {
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    // Counts the terminating zero, as in the Windows call: size 8 leaves 7 characters, "Lucida ",
    // and size 0 leaves none. The blank at its end stays because the value is trimmed before it is
    // cut.
    std::size_t size;
    const char* file;
    std::string expected;
  } cases[] = {
      {"VIDEO", "FONTE", "x", 80, "Tirvan.ini", "Lucida Console"},  // case, trimming
      {"video", "fonte", "x", 80, "tirvan.ini", "Lucida Console"},  // any case of names
      {"VIDEO", "CORLETRA", "x", 80, "Tirvan.ini", "7"},            // first match, no comment
      {"VIDEO", "LENTO", "N", 80, "Tirvan.ini", "N"},               // only the first section
      {"VIDEO", "FONTE", "x", 8, "Tirvan.ini", "Lucida "},          // cut to 7 characters
      {"VIDEO", "NADA", "padrao longo", 6, "Tirvan.ini", "padra"},  // default cut too
      {"VIDEO", "NADA", "", 80, "Tirvan.ini", ""},
      {"VIDEO", "VAZIO", "x", 80, "Tirvan.ini", ""},              // empty value, not default
      {"VIDEO", "ASPAS", "x", 80, "Tirvan.ini", "  com aspas "},  // quotes removed
      {"VIDEO", "SemIgual", "d", 80, "Tirvan.ini", "d"},
      {"VIDEO", "SAIDADEAUDIO", "d", 80, "Tirvan.ini", "d"},  // other section's key
      {"TRADUTOR", "SAIDADEAUDIO", "", 80, "Tirvan.ini", "Simulated Output"},
      {"TRADUTOR", "DIRETORIO", "", 80, "c:\\windows\\Tirvan.ini", "c:\\zemlar\\som\\quelta\\"},
      {"SOM", "X", "d", 80, "Tirvan.ini", "d"},        // missing section
      {"VIDEO", "FONTE", "d", 80, "Nenhum.ini", "d"},  // missing file
      {"VIDEO", "FONTE", "d", 0, "Tirvan.ini", ""},    // no room at all
      {"VIDEO", "", "d", 80, "Tirvan.ini", "d"},       // no key name
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.def, c.size, c.file), c.expected)
        << c.section << "/" << c.key << " in " << c.file << " size " << c.size;
}

TEST_F(Profile, AFileWithAFolderIsTakenAsItIs) {
  // The file holds section "A" and key "b", so both names differ in case from the question.
  EXPECT_EQ(GetPrivateProfileString("a", "B", "d", 80, other_), "c");
  // A bare name is looked for in the Windows folder only.
  EXPECT_EQ(GetPrivateProfileString("a", "B", "d", 80, "config.ini"), "d");
}

TEST_F(Profile, TheFileIsReadAfreshOnEachCall) {
  EXPECT_EQ(GetPrivateProfileString("A", "B", "d", 80, other_), "c");
  dir_.Write("outro/config.ini", "[A]\nB=novo\n");
  EXPECT_EQ(GetPrivateProfileString("A", "B", "d", 80, other_), "novo");
}

// Every kind of change is seen on the next call, even one that keeps the
// size and puts the modification time back.
TEST_F(Profile, AChangedFileIsReadAgain) {
  // Restores the access and modification times. The change time cannot be set this way, so it
  // still differs, as does the content.
  auto setBack = [](const std::string& path, const struct stat& before) {
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  struct stat before;
  // This read comes first so that text from before the change could have been kept; without it the
  // next answer would prove nothing.
  ASSERT_EQ(GetPrivateProfileString("A", "B", "d", 80, other_), "c");
  ASSERT_EQ(::stat(other_.c_str(), &before), 0);
  dir_.Write("outro/config.ini", "[A]\nb=x\n");  // same size
  setBack(other_, before);
  EXPECT_EQ(GetPrivateProfileString("A", "B", "d", 80, other_), "x");

  // Renaming puts another file under the same path, again with the same size.
  const std::string replacement = dir_.Write("outro/new.ini", "[A]\nb=y\n");
  ASSERT_EQ(std::rename(replacement.c_str(), other_.c_str()), 0);
  EXPECT_EQ(GetPrivateProfileString("A", "B", "d", 80, other_), "y");

  // Once the file is gone its old values must not linger, and the default is returned. The file
  // made next under the same name has to be read as a new one.
  ASSERT_EQ(std::remove(other_.c_str()), 0);
  EXPECT_EQ(GetPrivateProfileString("A", "B", "d", 80, other_), "d");
  dir_.Write("outro/config.ini", "[A]\nb=z\n");
  EXPECT_EQ(GetPrivateProfileString("A", "B", "d", 80, other_), "z");
}

// More files than are kept at once: each still answers from its own text.
TEST_F(Profile, ManyFilesKeepTheirOwnValues) {
  std::vector<std::string> files;
  for (int i = 0; i < 20; ++i)
    files.push_back(
        dir_.Write("f" + std::to_string(i) + ".ini", "[S]\nK=" + std::to_string(i) + "\n"));
  // The second round returns to files that were read before many others, so an entry dropped or
  // reused in between would show up as a wrong number.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(GetPrivateProfileString("S", "K", "", 80, files[i]), std::to_string(i));
}

TEST_F(Profile, AUtf8FileGivesWindows1252Text) {
  // The byte order mark stands directly before "[S]" and must not hide the section. The two-byte
  // letters "ç" and "ã" come back as the single bytes E7 and E3.
  std::string path = dir_.Write("u.ini", "\xEF\xBB\xBF[S]\nK=ação\n");
  EXPECT_EQ(GetPrivateProfileString("S", "K", "", 80, path), "a\xE7\xE3o");
}

}  // namespace
}  // namespace platform
