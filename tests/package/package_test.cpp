// Builds the Debian package of this build tree, unpacks it into a scratch
// root and checks what a user would get from it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/temp_dir.h"
#include "tests/platform_term/tmux_pane.h"

namespace {

namespace fs = std::filesystem;
using tmux_pane::Quote;
using tmux_pane::RunCommand;

// With TIRVAN_BUILD_DIR unset, the working directory has to be the build tree, because the lock
// file and CPackConfig.cmake are looked for in it.
fs::path BuildDir() {
  const char* dir = std::getenv("TIRVAN_BUILD_DIR");
  return dir ? fs::path(dir) : fs::current_path();
}

// Runs a shell command; its exit status and everything it printed.
struct Result {
  // Stays -1 when the command could not be started or did not exit by itself, so a comparison with
  // 0 fails in those cases too.
  int status = -1;
  std::string output;
};
// The redirection is appended to the end of the text, so in a pipeline it covers the last command
// alone, and the status is that command's as well. Callers with a pipeline should judge by the
// output.
Result Shell(const std::string& command) {
  Result r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  // Reading has to reach end of file first: a child with more to print than the pipe holds would
  // block, and waiting for it here would never end.
  int status = pclose(p);
  // A command killed by a signal has no exit code and is reported as -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Trims blanks and newlines around each item and drops items with nothing else in them. "a (>= 1),
// b\n" split at ',' gives "a (>= 1)" and "b": a version stays part of its item, so exact
// comparisons match names listed without one.
std::vector<std::string> Split(const std::string& list, char separator) {
  std::vector<std::string> items;
  std::istringstream in(list);
  std::string item;
  while (std::getline(in, item, separator)) {
    std::size_t b = item.find_first_not_of(" \n");
    std::size_t e = item.find_last_not_of(" \n");
    if (b != std::string::npos) items.push_back(item.substr(b, e - b + 1));
  }
  return items;
}

// The package is built once for the whole suite.
class Package : public ::testing::Test {
 protected:
  // Asserts nothing itself. It stores the results of building and unpacking, and SetUp checks them
  // before each test.
  static void SetUpTestSuite() {
    work_ = new platform::testing::TempDir();
    const fs::path out = fs::path(work_->path()) / "out";
    // CPack installs through the build tree (its install manifest), so the
    // test processes of this suite take turns.
    build_ = Shell("flock " + Quote((BuildDir() / "package-test.lock").string()) +
                   " cpack -G DEB --config " + Quote((BuildDir() / "CPackConfig.cmake").string()) +
                   " -B " + Quote(out.string()));
    // With the error code, a folder that cpack never made gives an empty loop instead of an
    // exception. deb_ then stays empty and SetUp shows what cpack printed.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(out, ec)) {
      if (entry.path().extension() == ".deb") deb_ = entry.path().string();
    }
    root_ = (fs::path(work_->path()) / "root").string();
    // Skipped without a package, which leaves unpacked_ at status -1; SetUp stops at the empty
    // deb_ before it gets to that.
    if (!deb_.empty()) unpacked_ = Shell("dpkg-deb -x " + Quote(deb_) + " " + Quote(root_));
  }
  static void TearDownTestSuite() {
    delete work_;
    work_ = nullptr;
  }
  // A fatal failure here keeps the test body from running. The checks follow the order of the
  // steps, so the output shown belongs to the first step that failed.
  void SetUp() override {
    ASSERT_EQ(build_.status, 0) << build_.output;
    ASSERT_FALSE(deb_.empty()) << build_.output;
    ASSERT_EQ(unpacked_.status, 0) << unpacked_.output;
  }
  // Asked for a single field, dpkg-deb prints the bare value and a newline; the newline is cut so
  // that tests can compare whole values.
  static std::string Field(const std::string& name) {
    std::string value = RunCommand("dpkg-deb -f " + Quote(deb_) + " " + name);
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  static fs::path Root() { return root_; }

  // Static, as GoogleTest makes a new fixture object for each test while the package and its
  // unpacked root have to outlast them all.
  static inline platform::testing::TempDir* work_ = nullptr;
  static inline Result build_, unpacked_;
  static inline std::string deb_, root_;
};

TEST_F(Package, ControlFieldsNameVersionAndDependencies) {
  EXPECT_EQ(Field("Package"), "tirvan");
  EXPECT_EQ(Field("Version"), TIRVAN_VERSION);
  // Five characters drop the newline: "amd64\n" becomes "amd64". This fits architecture names of
  // five letters, such as amd64 and arm64.
  EXPECT_EQ(Field("Architecture"), RunCommand("dpkg --print-architecture").substr(0, 5));
  const std::vector<std::string> depends = Split(Field("Depends"), ',');
  for (const char* needed : {"libsdl2-2.0-0", "libsdl2-ttf-2.0-0", "libfontconfig1",
                             "fonts-dejavu-core", "libbrlapi0.8"}) {
    EXPECT_NE(std::find(depends.begin(), depends.end(), needed), depends.end()) << needed;
  }
  const std::vector<std::string> recommends = Split(Field("Recommends"), ',');
  EXPECT_NE(std::find(recommends.begin(), recommends.end(), "mbrola-br4"), recommends.end());
  EXPECT_NE(std::find(recommends.begin(), recommends.end(), "mbrola"), recommends.end());
  // A substring is enough here, so a version or an alternative beside the name does not matter.
  EXPECT_NE(Field("Suggests").find("speech-dispatcher"), std::string::npos);
}

// Every library the programs and their backend modules load directly comes
// from a package the control file names (the sanitizer runtimes of a test
// build excepted).
TEST_F(Package, EveryNeededLibraryIsADependency) {
  const std::vector<std::string> listed = Split(Field("Depends"), ',');
  const std::set<std::string> depends(listed.begin(), listed.end());
  std::vector<fs::path> files;
  for (const char* program :
       {"usr/bin/quelta", "usr/bin/fala", "usr/lib/speech-dispatcher-modules/sd_tirvan"})
    files.push_back(Root() / program);
  // The modules are searched for by pattern because the folders between usr/lib and tirvan can
  // differ by architecture. find prints one path per line, hence the split at newlines.
  for (const std::string& module : Split(RunCommand("find " + Quote((Root() / "usr/lib").string()) +
                                                    " -path '*/tirvan/*.so' -type f"),
                                         '\n'))
    files.push_back(module);
  // Three programs and two modules make 5. A module that is added or no longer packaged changes
  // the count and stops the test before the loop.
  ASSERT_EQ(files.size(), 5u) << "the two SDL modules beside the programs";
  for (const fs::path& exe : files) {
    const std::string program = exe.filename().string();
    ASSERT_TRUE(fs::exists(exe)) << exe;
    // readelf lists direct dependencies as "Shared library: [libfoo.so.1]", and sed keeps what is
    // between the brackets, here "libfoo.so.1". Libraries that are needed only by other libraries
    // do not appear.
    std::string needed = RunCommand("readelf -d " + Quote(exe.string()) +
                                    " | sed -n 's/.*Shared library: \\[\\(.*\\)\\]/\\1/p'");
    for (const std::string& soname : Split(needed, '\n')) {
      if (soname.rfind("libasan", 0) == 0 || soname.rfind("libubsan", 0) == 0) continue;
      if (soname.rfind("ld-linux", 0) == 0) continue;  // the loader itself (libc6)
      // The file the loader picks, then the package that installed it.
      const std::string path =
          RunCommand("ldd " + Quote(exe.string()) + " | awk '$1 == \"" + soname + "\" {print $3}'");
      ASSERT_FALSE(path.empty()) << soname;
      const std::string file = path.substr(0, path.find('\n'));
      // With merged /usr the package may have registered either spelling.
      const std::string other = file.rfind("/usr/", 0) == 0 ? file.substr(4) : "/usr" + file;
      // The second query runs when the first one fails, which dpkg does for a path it has not
      // registered.
      std::string owner = RunCommand("dpkg -S " + Quote(file) + " 2>/dev/null || dpkg -S " +
                                     Quote(other) + " 2>/dev/null");
      // dpkg prints "libfoo1:amd64: /usr/lib/libfoo.so.1"; cutting at the first colon leaves
      // "libfoo1". Empty output stays empty and is caught by the next check.
      owner = owner.substr(0, owner.find(':'));
      ASSERT_FALSE(owner.empty()) << soname;
      EXPECT_TRUE(depends.count(owner)) << program << " needs " << soname << " from " << owner;
    }
  }
}

TEST_F(Package, HoldsProgramsDataDesktopEntryAndManPages) {
  for (const char* path :
       {"usr/bin/quelta", "usr/bin/fala", "usr/share/tirvan/windows/Tirvan.ini",
        "usr/share/tirvan/zemlar/som/difones/DIFONES2.IND", "usr/share/tirvan/zemlar/som/quelta",
        "usr/share/applications/quelta.desktop", "usr/share/man/man6/quelta.6.gz",
        "usr/share/man/man1/fala.1.gz", "usr/lib/speech-dispatcher-modules/sd_tirvan",
        "etc/speech-dispatcher/modules/tirvan.conf", "usr/share/doc/tirvan/README.md",
        "usr/share/doc/tirvan/copyright", "usr/share/doc/tirvan/changelog.gz"}) {
    EXPECT_TRUE(fs::exists(Root() / path)) << path;
  }
}

// The unpacked fala finds its data next to itself, not in the build tree.
TEST_F(Package, UnpackedFalaSpeaksFromItsOwnData) {
  platform::testing::TempDir home;
  // TIRVAN_DRIVE_C would override the data folder found from the executable, and a fresh HOME
  // keeps the user's own settings out of the result.
  const std::string env =
      "env -u TIRVAN_DRIVE_C -u XDG_CONFIG_HOME -u DISPLAY -u WAYLAND_DISPLAY HOME=" +
      Quote(home.path()) + " ";
  const fs::path fala = Root() / "usr/bin/fala";
  const std::string wav = home.path() + "/bom.wav";
  Result spoken = Shell(env + Quote(fala.string()) + " --wav " + Quote(wav) + " 'Bom dia'");
  ASSERT_EQ(spoken.status, 0) << spoken.output;
  ASSERT_TRUE(fs::exists(wav));
  // A plain WAV header takes 44 bytes, so this asks for more than 1000 bytes beyond a file that
  // holds a header and no sound.
  EXPECT_GT(fs::file_size(wav), 44u + 1000u);

  // Without the unpacked data set the same program cannot start.
  const fs::path share = Root() / "usr/share/tirvan";
  const fs::path away = Root() / "usr/share/tirvan-away";
  fs::rename(share, away);
  Result missing = Shell(env + Quote(fala.string()) + " --wav " + Quote(wav) + " 'Bom dia'");
  // Put back before the result is checked, because the other tests of the suite share this
  // unpacked root.
  fs::rename(away, share);
  // The wav file of the first run is still there, so the exit status has to tell that the second
  // run failed.
  EXPECT_NE(missing.status, 0) << missing.output;
}

// The unpacked speech-dispatcher module, one folder deeper than the
// programs, finds the same data and speaks.
TEST_F(Package, UnpackedModuleSpeaks) {
  platform::testing::TempDir home;
  const fs::path module = Root() / "usr/lib/speech-dispatcher-modules/sd_tirvan";
  // The text of SPEAK ends at the line with a single dot. The sleep keeps the input open so that
  // speech can finish before QUIT. Lines starting with "705-" carry the audio data and are
  // filtered out, with -a because they are binary, while the closing "705 AUDIO" line has a space
  // there and passes. The status would be grep's, so the replies are checked instead.
  const Result r = Shell(
      "(printf 'INIT\\nSPEAK\\n<speak>bom dia</speak>\\n.\\n'; sleep 2; "
      "printf 'QUIT\\n') | env -u TIRVAN_DRIVE_C HOME=" +
      Quote(home.path()) + " XDG_CONFIG_HOME=" + Quote(home.path()) + " " + Quote(module.string()) +
      " /dev/null | grep -a -v '^705-'");
  EXPECT_NE(r.output.find("299 OK LOADED SUCCESSFULLY"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("705 AUDIO"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("702 END"), std::string::npos) << r.output;
  // dpkg keeps a user's edits to a file listed in conffiles when the package is upgraded.
  EXPECT_NE(RunCommand("dpkg-deb -I " + Quote(deb_) + " conffiles")
                .find("/etc/speech-dispatcher/modules/tirvan.conf"),
            std::string::npos);
}

// Debian's own checker finds no error in the package: a machine-readable
// copyright file, a changelog, the description, the maintainer, the section.
TEST_F(Package, LintianFindsNoError) {
  const Result r = Shell("lintian --fail-on error --tag-display-limit 0 " + Quote(deb_));
  for (const std::string& line : Split(r.output, '\n')) {
    EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
  }
  EXPECT_EQ(r.status, 0) << r.output;
}

// The changelog's latest entry is this version; the copyright file covers
// the data set, whose sound is made with MBROLA br4, with br4's notice.
TEST_F(Package, ChangelogAndCopyrightMatchThePackage) {
  const fs::path doc = Root() / "usr/share/doc/tirvan";
  EXPECT_EQ(RunCommand("zcat " + Quote((doc / "changelog.gz").string()) +
                       " | dpkg-parsechangelog -l - -S Version"),
            std::string(TIRVAN_VERSION) + "\n");
  const std::string copyright = tmux_pane::ReadFile(doc / "copyright");
  EXPECT_EQ(copyright.rfind(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/", 0),
            0u);
  EXPECT_NE(copyright.find("Files: data/*\n"), std::string::npos);
  EXPECT_NE(copyright.find("\nLicense: br4\n"), std::string::npos);
  EXPECT_NE(copyright.find("Serpro"), std::string::npos);
}

// What the unpacked tirvan.conf says about Speech Dispatcher holds for
// Debian's own speechd.conf: the module is loaded beside espeak-ng without
// an AddModule line, an AddModule line leaves it alone, and its
// LanguageDefaultModule line gives it Brazilian Portuguese and nothing else.
TEST_F(Package, TirvanConfAdviceHoldsUnderSpeechDispatcher) {
  const std::string conf =
      tmux_pane::ReadFile(Root() / "etc/speech-dispatcher/modules/tirvan.conf");
  const std::string marker = "#   LanguageDefaultModule ";
  const std::size_t at = conf.find(marker);
  ASSERT_NE(at, std::string::npos) << conf;
  const std::string line = conf.substr(at + 4, conf.find('\n', at) - at - 4);
  EXPECT_EQ(conf.find("\nAddModule"), std::string::npos);

  const std::string script = std::string(TIRVAN_SOURCE_DIR) + "/tests/package/speechd_routes.sh";
  struct Case {
    const char* name;
    std::string extra;
    std::vector<const char*> languages;
    std::string expected;
  } cases[] = {
      {"as Debian ships it", "", {}, "modules: espeak-ng tirvan\n"},
      {"with an AddModule line",
       "AddModule \"tirvan\" \"sd_tirvan\" \"tirvan.conf\"",
       {},
       "modules: tirvan\n"},
      {"with the advised line",
       line,
       {"pt-BR", "en", "es"},
       "modules: espeak-ng tirvan\npt-BR: tirvan\nen: other\nes: other\n"},
  };
  for (const Case& c : cases) {
    platform::testing::TempDir work;
    std::string command = "bash " + Quote(script) + " " + Quote(Root().string()) + " " +
                          Quote(work.path()) + " " + Quote(c.extra);
    for (const char* language : c.languages) command += std::string(" ") + language;
    const Result r = Shell(command);
    EXPECT_EQ(r.output, c.expected) << c.name;
  }
}

TEST_F(Package, DesktopEntryValidates) {
  Result r = Shell("desktop-file-validate " +
                   Quote((Root() / "usr/share/applications/quelta.desktop").string()));
  EXPECT_EQ(r.status, 0) << r.output;
  // The validator can print warnings or hints and still exit with 0, so its output has to be empty
  // too.
  EXPECT_EQ(r.output, "");
  const std::string entry = tmux_pane::ReadFile(Root() / "usr/share/applications/quelta.desktop");
  EXPECT_NE(entry.find("Categories=Game;"), std::string::npos);
  EXPECT_NE(entry.find("Comment[pt_BR]="), std::string::npos);
}

TEST_F(Package, ManPagesRender) {
  for (const auto& [page, title] : {std::pair{"usr/share/man/man6/quelta.6.gz", "QUELTA(6)"},
                                    std::pair{"usr/share/man/man1/fala.1.gz", "FALA(1)"}}) {
    // -P cat replaces the pager, which could wait for a key, and -l formats the given file instead
    // of searching the installed pages. The warnings go to standard error, which Shell collects,
    // so the search for "warning" below sees them.
    Result r = Shell("MANWIDTH=80 man --warnings -P cat -l " + Quote((Root() / page).string()));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(title), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("SYNOPSIS"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
  }
}

}  // namespace
