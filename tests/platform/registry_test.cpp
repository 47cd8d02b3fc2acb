/*
 * Checks the registry calls against a small .reg text: lookup by root and path, the type and bytes
 * of values, size queries and error codes. The fixture writes the text to a temporary folder and
 * passes its path to SetRegistryFile before each test, then replaces that choice at teardown. Two
 * tests read values that the text lacks, which come from the environment and from the voices
 * installed on the machine.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "temp_dir.h"

namespace platform {
namespace {

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two layers of escaping apply: c:\\\\voz in this source is c:\\voz in the file and c:\voz
    // once read. The backslash after 02 joins the next line, so Bytes has three bytes across two
    // lines.
    SetRegistryFile(dir_.Write("registry.reg",
                               "Windows Registry Editor Version 5.00\r\n"
                               "\r\n"
                               "; voices\r\n"
                               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TCTS\\Mbrola\\databases\\br9]\r\n"
                               "@=\"c:\\\\voz\\\\br9\"\r\n"
                               "\"Nome\"=\"diz \\\"oi\\\"\"\r\n"
                               "\"Conta\"=dword:0000000a\r\n"
                               "\"Bytes\"=hex:01,02,\\\r\n"
                               "  ff\r\n"
                               "\r\n"
                               "[HKEY_CURRENT_USER\\Software\\Tirvan]\r\n"
                               "\"Pasta\"=\"/srv/x\"\r\n"));
  }
  void TearDown() override { SetRegistryFile(""); }

  // Reads a value the way the console does: size first, then the data.
  long Read(HKEY root, const std::string& key, const std::string& name, std::uint32_t& type,
            std::vector<std::uint8_t>& data) {
    HKEY k = 0;
    long r = RegOpenKeyEx(root, key, k);
    if (r != ERROR_SUCCESS) return r;
    std::uint32_t size = 0;
    r = RegQueryValueEx(k, name, &type, nullptr, &size);
    if (r == ERROR_SUCCESS) {
      // The filler is not zero, so a call that failed to write the ending zero of a string would
      // show up in the comparison.
      data.assign(size, 0xEE);
      r = RegQueryValueEx(k, name, &type, data.data(), &size);
    }
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
    // a long.
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    return r;
  }

  // Destroyed after TearDown, so the file still exists for as long as it is the registry's source.
  testing::TempDir dir_;
};

// String data as the registry returns it, ending zero included: "oi" gives three bytes.
std::vector<std::uint8_t> Sz(const std::string& s) {
  std::vector<std::uint8_t> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

TEST_F(Registry, ValuesOfTheRegFile) {
  struct Case {
    HKEY root;
    const char* key;
    const char* name;
    std::uint32_t type;
    // Numbers are expected low byte first, so dword:0000000a gives 10, 0, 0, 0.
    std::vector<std::uint8_t> data;
  } cases[] = {
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\TCTS\\Mbrola\\databases\\br9", "", REG_SZ,
       Sz("c:\\voz\\br9")},
      {HKEY_LOCAL_MACHINE, "software\\tcts\\MBROLA\\Databases\\BR9\\", "", REG_SZ,
       Sz("c:\\voz\\br9")},  // any case, trailing backslash
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\TCTS\\Mbrola\\databases\\br9", "nome", REG_SZ,
       Sz("diz \"oi\"")},
      {HKEY_LOCAL_MACHINE,
       "SOFTWARE\\TCTS\\Mbrola\\databases\\br9",
       "Conta",
       REG_DWORD,
       {10, 0, 0, 0}},
      {HKEY_LOCAL_MACHINE,
       "SOFTWARE\\TCTS\\Mbrola\\databases\\br9",
       "Bytes",
       REG_BINARY,
       {1, 2, 0xFF}},
      {HKEY_CURRENT_USER, "Software\\Tirvan", "Pasta", REG_SZ, Sz("/srv/x")},
  };
  for (const Case& c : cases) {
    std::uint32_t type = REG_NONE;
    std::vector<std::uint8_t> data;
    ASSERT_EQ(Read(c.root, c.key, c.name, type, data), ERROR_SUCCESS) << c.key << " " << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(data, c.data) << c.name;
  }
}

TEST_F(Registry, SizeQueryAndShortBuffer) {
  HKEY k = 0;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\TCTS\\Mbrola\\databases\\br9", k),
            ERROR_SUCCESS);
  std::uint32_t type = 0, size = 0;
  ASSERT_EQ(RegQueryValueEx(k, "", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 11u);  // "c:\voz\br9" and its zero
  std::uint8_t small[4];
  // The size goes in as the room available, 4, and comes back as the room needed, 11, even though
  // the call fails.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueEx(k, "", &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 11u);
  EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  EXPECT_NE(RegCloseKey(k), ERROR_SUCCESS);  // closed twice
}

TEST_F(Registry, MissingKeysAndValues) {
  HKEY k = 0;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nada", k), ERROR_FILE_NOT_FOUND);
  // The text has this path under the other root only, so the two roots must be searched apart.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\TCTS", k), ERROR_FILE_NOT_FOUND);
  // A parent of a key in the file exists.
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\TCTS", k), ERROR_SUCCESS);
  std::uint32_t size = 0;
  // TCTS exists only as part of the path to br9 and has no default value of its own, so it opens
  // but the query fails.
  EXPECT_EQ(RegQueryValueEx(k, "", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(k);
  // Keys open below an opened key too.
  HKEY tcts = 0, voice = 0;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\TCTS", tcts), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyEx(tcts, "Mbrola\\databases\\BR9", voice), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(voice, "Inexistente", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(voice);
  RegCloseKey(tcts);
}

TEST_F(Registry, AppDataIsBuiltIn) {
  std::string saved = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  ::setenv("XDG_CONFIG_HOME", "/home/ana/.config", 1);
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  // The variable was set after the fixture chose the file, so this passes only if it is read later
  // than that.
  ASSERT_EQ(Read(HKEY_CURRENT_USER,
                 "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "AppData",
                 type, data),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(data, Sz("/home/ana/.config"));
  if (saved.empty())
    ::unsetenv("XDG_CONFIG_HOME");
  else
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

TEST_F(Registry, InstalledMbrolaVoicesAreBuiltIn) {
  // The install script puts the Brazilian voices in /usr/share/mbrola.
  ASSERT_TRUE(FileExists("/usr/share/mbrola/br4/br4"));
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  // The same voice is reachable in two ways: as a value named br4 on the parent key, and as the
  // default value of its own subkey BR4.
  ASSERT_EQ(Read(HKEY_LOCAL_MACHINE, "SOFTWARE\\TCTS\\Mbrola\\databases", "br4", type, data),
            ERROR_SUCCESS);
  EXPECT_EQ(data, Sz("/usr/share/mbrola/br4/br4"));
  data.clear();
  ASSERT_EQ(Read(HKEY_LOCAL_MACHINE, "SOFTWARE\\TCTS\\Mbrola\\databases\\BR4", "", type, data),
            ERROR_SUCCESS);
  EXPECT_EQ(data, Sz("/usr/share/mbrola/br4/br4"));
}

}  // namespace
}  // namespace platform
