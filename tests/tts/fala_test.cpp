// fala through the rule-based TTS (server kind 3), run as a program with a
// fixture diphone voice for the speech start-up, the mbrola program with br4
// and the shipped prosody and diphone list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/speech/voice_fixture.h"

namespace tts_test {
namespace {

namespace fs = std::filesystem;

// What a command left: its standard output and error, its exit status.
struct Result {
  std::string out, err;
  // Run gives -1 when the shell did not exit normally, so a test that expects 0 or 1 can't take
  // such an end for an answer.
  int status = -1;
};

// A file that can't be opened gives an empty string rather than an error, so a caller sees it as a
// command that printed nothing.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// TIRVAN_BUILD_DIR wins when it is set. Otherwise the folder is two levels above the running test:
// /b/bin/some_test gives /b.
fs::path Build() {
  const char* build = std::getenv("TIRVAN_BUILD_DIR");
  return build ? fs::path(build) : fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

class TtsFalaTest : public diphone_test::VoiceTest {
 protected:
  // The base set-up comes first because the lines after it use root_ and driveC_, which this class
  // inherits.
  void SetUp() override {
    VoiceTest::SetUp();
    fala_ = Build() / "bin" / "fala";
    ASSERT_TRUE(fs::exists(fala_)) << fala_;
    // The started program inherits the environment through std::system, so the variable has to be
    // set in the test process itself; TearDown takes it away again.
    setenv("TIRVAN_DRIVE_C", driveC_.c_str(), 1);
    WriteRules("(C)=k\n(A)=a\n(O)=o\n");
    WriteExceptions("");
    WriteDatabase({{"$KA", diphone_test::Filled(2000, 60)}});
    // The TTS's files: letter rules of br4 phonemes, the shipped prosody.
    voice_ = root_ / "ilvartts";
    fs::create_directories(voice_);
    // These rules stand before the loop's plain letters. The earlier rule of a letter wins, so C
    // is spoken as k and the later (C)=c has no effect.
    std::string rules =
        W("(H)=\n(C)=k\n(Q)=k\n(Y)=i\n(Ç)=s\n(Ã)=an\n(É)=ee\n(Ê)=e\n(Ó)=oo\n(Ô)=o\n");
    // Adding 32 to an ASCII capital gives its small letter: 'A' is 65 and 'a' is 97.
    for (char c = 'A'; c <= 'Z'; ++c) rules += std::string("(") + c + ")=" + char(c + 32) + "\n";
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before the program reads it.
    std::ofstream(voice_ / "portug.nrl") << rules;
    // An empty exception file must still exist, since loading the rules fails when either file
    // can't be read.
    std::ofstream(voice_ / "portug.exc") << "";
    std::ofstream(voice_ / "portug.abr") << "";
    const fs::path shipped = Build() / "share" / "tirvan" / "zemlar" / "ilvartts";
    fs::copy_file(shipped / "portug.pro", voice_ / "portug.pro");
    fs::copy_file(shipped / "portug.dfn", voice_ / "portug.dfn");
    // Kept in a member because WriteSettings is called again by a test that needs other settings
    // and must add this section once more.
    ttsSettings_ = "[ILVARTTS]\nDIR=" + voice_.string() + "/\n";
    WriteSettings(FolderSettings() + ttsSettings_);
  }
  void TearDown() override {
    unsetenv("TIRVAN_DRIVE_C");
    VoiceTest::TearDown();
  }
  // Input comes from /dev/null, so a command that reads it meets the end at once instead of
  // waiting. Both output files are reused by the next run, which is why their contents are copied
  // into the Result.
  Result Run(const std::string& command) {
    const fs::path out = root_ / "out.txt", err = root_ / "err.txt";
    const int status = std::system(
        (command + " </dev/null >'" + out.string() + "' 2>'" + err.string() + "'").c_str());
    return {Contents(out), Contents(err), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }
  // The arguments go to the shell as they are, so the caller quotes texts and paths that hold
  // blanks.
  Result Fala(const std::string& args) { return Run("'" + fala_.string() + "' " + args); }
  // soxi's answer for one field (-r rate, -b bits, -c channels, -D seconds).
  std::string Soxi(const char* field, const fs::path& wav) {
    const Result r = Run(std::string("soxi ") + field + " '" + wav.string() + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    // Cuts the answer at its first line end: "16000\n" gives "16000". Without a line end find
    // returns npos and the whole answer stays.
    return r.out.substr(0, r.out.find('\n'));
  }
  fs::path fala_, voice_;
  std::string ttsSettings_;
};

// The single quotes belong to the string: they keep the text one shell argument.
const char* const kText = "'Bom dia, tudo bem? O jogo começa agora.'";

TEST_F(TtsFalaTest, WavThroughServerKindThree) {
  struct Case {
    std::string settings, args;
  };
  std::string chosen = FolderSettings();
  const std::size_t section = chosen.find("[TRADUTOR]\n");
  ASSERT_NE(section, std::string::npos);
  // "[TRADUTOR]\n" is 11 characters long, so the new line lands directly under the section's
  // heading.
  chosen.insert(section + 11, "SAPI=S\n");
  // Two ways to the same server: the command line names it with --server 3, or the settings choose
  // it and the command line says nothing.
  const Case cases[] = {
      {FolderSettings(), "--server 3"},
      {chosen + "[SERVFALA]\nTIPOSAPI=3\n", ""},
  };
  for (const Case& c : cases) {
    WriteSettings(c.settings + ttsSettings_);
    const fs::path wav = root_ / "out.wav";
    // Without this the second case could pass on the sound file left by the first.
    fs::remove(wav);
    const Result r = Fala(c.args + " --wav '" + wav.string() + "' " + kText);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Soxi("-r", wav), "16000");
    EXPECT_EQ(Soxi("-b", wav), "16");
    EXPECT_EQ(Soxi("-c", wav), "1");
    // atof gives 0 for text that is no number, which then fails the lower bound.
    const double seconds = std::atof(Soxi("-D", wav).c_str());
    EXPECT_GT(seconds, 2.0) << c.settings;
    EXPECT_LT(seconds, 6.0) << c.settings;
  }
}

TEST_F(TtsFalaTest, MbrolaLinesShowAQuestionRisingAtTheEnd) {
  const Result r = Fala("--mbrola 'Bom dia, tudo bem?'");
  ASSERT_EQ(r.status, 0) << r.err;
  // The lines of the last word, up to its closing empty line.
  std::istringstream in(r.out);
  std::string line;
  std::vector<std::vector<int>> words;  // pitch targets of each word
  bool inWord = false;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    if (line.rfind(";", 0) == 0) {
      // ";" followed by a letter opens a word; a ";" line with anything else closes it, so pauses
      // add no pitch. The cast is needed because isalpha is undefined for negative values, which
      // accented letters can have as char.
      inWord = line.size() > 1 && std::isalpha(static_cast<unsigned char>(line[1]));
      if (inWord) words.emplace_back();
      continue;
    }
    if (!inWord || line.empty()) continue;
    std::istringstream fields(line);
    std::string name;
    int duration = 0, position = 0, hz = 0;
    fields >> name >> duration;
    EXPECT_GT(duration, 0) << line;
    // Takes the first pitch pair of a line: "a 120 80 240" adds 240. A line with just a name and a
    // duration adds nothing.
    if (fields >> position >> hz) words.back().push_back(hz);
  }
  ASSERT_EQ(words.size(), 4u) << r.out;
  const std::vector<int>& bem = words.back();
  // With fewer than two targets the loop below would compare nothing and the test would pass
  // without showing a rise.
  ASSERT_GE(bem.size(), 2u) << r.out;
  for (std::size_t i = 1; i < bem.size(); ++i) EXPECT_GT(bem[i], bem[i - 1]) << r.out;
  // It ends above where the sentence began.
  EXPECT_GT(bem.back(), words.front().front()) << r.out;
}

TEST_F(TtsFalaTest, MbrolaWithoutTheDataFilesSaysWhy) {
  // Removes the copy in the test's folder; the shipped file stays for the next SetUp.
  fs::remove(voice_ / "portug.pro");
  const Result r = Fala("--mbrola casa");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(platform::Cp1252ToUtf8(W("Erro no arquivo de prosódia"))), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace tts_test
