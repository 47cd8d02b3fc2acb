// fala through the rule-based TTS (server kind 3), run as a program with a
// fixture diphone voice for the speech start-up, the mbrola program with br4
// and the shipped prosody and diphone list.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/speech/voice_fixture.h"

// Runs the built fala program as a child process on a per-test folder and judges it by exit
// status, messages and the WAV or MBROLA lines it leaves. SetUp lays out rules, voice files and
// settings, a test then changes settings, data files or PATH, and Run launches the command through
// the shell and gathers its output. Sound is measured with soxi, text by parsing the --mbrola
// lines. One test spawns fala directly, because it has to keep the input pipe open while it reads
// the sound. The tests need mbrola with br4, soxi and timeout on the machine.
extern char** environ;

namespace tts_test {
namespace {

namespace fs = std::filesystem;

// What a command left: its standard output and error, its exit status.
struct Result {
  std::string out, err;
  // Stays -1 when the shell did not exit normally, a value that matches no expected exit status.
  int status = -1;
};

// A file that cannot be opened gives an empty string, not an error, so callers see a missing file
// as missing content.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Without the variable, the build folder is taken as two levels above the running test: /b/tests/x
// gives /b.
fs::path Build() {
  const char* build = std::getenv("TIRVAN_BUILD_DIR");
  return build ? fs::path(build) : fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

class TtsFalaTest : public diphone_test::VoiceTest {
 protected:
  void SetUp() override {
    VoiceTest::SetUp();
    fala_ = Build() / "bin" / "fala";
    // A fatal failure here keeps the test body from running, so a missing binary is reported once,
    // with its path.
    ASSERT_TRUE(fs::exists(fala_)) << fala_;
    // Set in the test's own environment, which the children started by the shell or posix_spawn
    // inherit.
    setenv("TIRVAN_DRIVE_C", driveC_.c_str(), 1);
    WriteRules("(C)=k\n(A)=a\n(O)=o\n");
    WriteExceptions("");
    WriteDatabase({{"$KA", diphone_test::Filled(2000, 60)}});
    // The TTS's files: letter rules of br4 phonemes, the shipped prosody.
    voice_ = root_ / "ilvartts";
    fs::create_directories(voice_);
    std::string rules =
        W("(H)=\n(C)=k\n(Q)=k\n(Y)=i\n(Ç)=s\n(Ã)=an\n(É)=ee\n(Ê)=e\n(Ó)=oo\n(Ô)=o\n");
    // Adds (A)=a to (Z)=z, since ASCII lower case lies 32 above upper case. C, H, Q and Y thus
    // occur twice, with the special rule from above ahead of the plain one.
    for (char c = 'A'; c <= 'Z'; ++c) rules += std::string("(") + c + ")=" + char(c + 32) + "\n";
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // child reads it.
    std::ofstream(voice_ / "portug.nrl") << rules;
    std::ofstream(voice_ / "portug.exc") << "";
    std::ofstream(voice_ / "portug.abr") << "";
    const fs::path shipped = Build() / "share" / "tirvan" / "zemlar" / "ilvartts";
    fs::copy_file(shipped / "portug.pro", voice_ / "portug.pro");
    fs::copy_file(shipped / "portug.dfn", voice_ / "portug.dfn");
    // Kept in a member because tests that rewrite the settings have to add it again. It ends
    // inside its section, so a test can append a key such as MBROLA_DB=br9 to it.
    ttsSettings_ = "[ILVARTTS]\nDIR=" + voice_.string() + "/\n";
    WriteSettings(FolderSettings() + ttsSettings_);
  }
  void TearDown() override {
    unsetenv("TIRVAN_DRIVE_C");
    VoiceTest::TearDown();
  }
  // Input defaults to /dev/null, so a command that reads standard input meets its end at once and
  // does not wait for a terminal.
  Result Run(const std::string& command, const std::string& input = "/dev/null") {
    const fs::path out = root_ / "out.txt", err = root_ / "err.txt";
    // Blocks until the command ends. The paths stand in single quotes and so must not contain one.
    // Each run overwrites out.txt and err.txt, which is why the result holds copies of their
    // contents.
    const int status = std::system(
        (command + " <'" + input + "' >'" + out.string() + "' 2>'" + err.string() + "'").c_str());
    return {Contents(out), Contents(err), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }
  // The arguments pass through the shell, so quoting them is the caller's task.
  Result Fala(const std::string& args) { return Run("'" + fala_.string() + "' " + args); }
  // soxi's answer for one field (-r rate, -b bits, -c channels, -D seconds).
  std::string Soxi(const char* field, const fs::path& wav) {
    const Result r = Run(std::string("soxi ") + field + " '" + wav.string() + "'");
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out.substr(0, r.out.find('\n'));
  }
  fs::path fala_, voice_;
  std::string ttsSettings_;
};

// The inner single quotes are for the shell, so that fala gets the whole text as one argument.
const char* const kText = "'Bom dia, tudo bem? O jogo começa agora.'";

TEST_F(TtsFalaTest, WavThroughServerKindThree) {
  struct Case {
    std::string settings, args;
  };
  std::string chosen = FolderSettings();
  const std::size_t section = chosen.find("[TRADUTOR]\n");
  ASSERT_NE(section, std::string::npos);
  // "[TRADUTOR]\n" is 11 characters long, so the key lands on the first line of that section.
  chosen.insert(section + 11, "SAPI=S\n");
  // The first case picks the server by option, the second by the settings alone.
  const Case cases[] = {
      {FolderSettings(), "--server 3"},
      {chosen + "[SERVFALA]\nTIPOSAPI=3\n", ""},
  };
  for (const Case& c : cases) {
    WriteSettings(c.settings + ttsSettings_);
    const fs::path wav = root_ / "out.wav";
    // Removes the file of the case before, which could otherwise pass for this one's output.
    fs::remove(wav);
    const Result r = Fala(c.args + " --wav '" + wav.string() + "' " + kText);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Soxi("-r", wav), "16000");
    EXPECT_EQ(Soxi("-b", wav), "16");
    EXPECT_EQ(Soxi("-c", wav), "1");
    // An empty answer turns into 0 and fails the lower bound below.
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
      // A semicolon followed by a letter opens a word; another semicolon line closes it, so the
      // phonemes after it are not counted. The cast keeps isalpha defined for bytes above 127.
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
    // For "a 120 80 240" this keeps 240, the pitch of the first pair. A phoneme without a pair
    // adds nothing.
    if (fields >> position >> hz) words.back().push_back(hz);
  }
  ASSERT_EQ(words.size(), 4u) << r.out;
  const std::vector<int>& bem = words.back();
  // With fewer than two targets the loop below would compare nothing and pass.
  ASSERT_GE(bem.size(), 2u) << r.out;
  for (std::size_t i = 1; i < bem.size(); ++i) EXPECT_GT(bem[i], bem[i - 1]) << r.out;
  // It ends above where the sentence began.
  EXPECT_GT(bem.back(), words.front().front()) << r.out;
}

TEST_F(TtsFalaTest, MbrolaWithoutTheDataFilesSaysWhy) {
  fs::remove(voice_ / "portug.pro");
  const Result r = Fala("--mbrola casa");
  EXPECT_EQ(r.status, 1);
  // The expected message is compared in UTF-8, the form in which fala prints it.
  EXPECT_NE(r.err.find(platform::Cp1252ToUtf8(W("Erro no arquivo de prosódia"))), std::string::npos)
      << r.err;
}

// Where the driver looks for the database when the registry has no answer
// for MBROLA_DB (br9 here).
fs::path UnregisteredDatabase(const fs::path& driveC) {
  // Only the parent folder is created. The last part, br4, is left for the test to make as a file
  // or a FIFO.
  const fs::path voice = driveC / "zemlar" / "ilvartts" / "br4";
  fs::create_directories(voice.parent_path());
  return voice;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(TtsFalaTest, ATruncatedDatabaseFailsTheRunWithAMessage) {
  WriteSettings(FolderSettings() + ttsSettings_ + "MBROLA_DB=br9\n");
  const std::string br4 = Contents("/usr/share/mbrola/br4/br4");
  std::ofstream(UnregisteredDatabase(driveC_), std::ios::binary)
      .write(br4.data(), br4.size() * 3 / 10);
  std::ofstream text(root_ / "in.txt");
  // Forty lines leave enough to say for four failures in a row.
  for (int i = 0; i < 40; ++i) text << "Bom dia, tudo bem? O jogo começa agora.\n";
  text.close();
  const auto start = std::chrono::steady_clock::now();
  // timeout bounds a hang, and its own exit status, 124, cannot be taken for the expected 1.
  const Result r = Run(
      "timeout 60 '" + fala_.string() + "' --server 3 --wav '" + (root_ / "out.wav").string() + "'",
      (root_ / "in.txt").string());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_LT(Seconds(start), 20.0);
  EXPECT_NE(r.err.find("fala: the MBROLA synthesizer failed 4 times in a row"), std::string::npos)
      << r.err;
}

TEST_F(TtsFalaTest, AFifoAsTheDatabaseIsRefusedAtOnce) {
  WriteSettings(FolderSettings() + ttsSettings_ + "MBROLA_DB=br9\n");
  const fs::path fifo = UnregisteredDatabase(driveC_);
  // Opening a FIFO for reading blocks while it has no writer, so a driver that simply opened the
  // path would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  const Result r = Run("timeout 30 '" + fala_.string() + "' --server 3 --wav '" +
                       (root_ / "out.wav").string() + "' casa");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_LT(Seconds(start), 10.0);
  EXPECT_NE(r.err.find("kind 3 did not start"), std::string::npos) << r.err;
}

TEST_F(TtsFalaTest, TheSynthesizerProcessEndsBeforeFala) {
  // An mbrola that lingers after the end of its input, and says who it is.
  const fs::path bin = root_ / "bin", pidFile = root_ / "mbrola.pid";
  fs::create_directories(bin);
  // The shell notes its own process id, runs the real mbrola as a child, then becomes sleep under
  // the same id. The noted process therefore lives 30 s more unless fala ends it.
  std::ofstream(bin / "mbrola") << "#!/bin/sh\necho $$ > '" << pidFile.string()
                                << "'\n/usr/bin/mbrola \"$@\"\nexec sleep 30\n";
  fs::permissions(bin / "mbrola", fs::perms::owner_all);
  const auto start = std::chrono::steady_clock::now();
  const Result r = Run("PATH='" + bin.string() + ":'\"$PATH\" '" + fala_.string() +
                       "' --server 3 --wav '" + (root_ / "out.wav").string() + "' " + kText);
  ASSERT_EQ(r.status, 0) << r.err;
  // Well under the 30 s of sleep, so fala did not just wait for it to finish.
  EXPECT_LT(Seconds(start), 10.0);
  const int pid = std::atoi(Contents(pidFile).c_str());
  ASSERT_GT(pid, 0);
  // Signal 0 sends nothing and only asks whether the process exists.
  EXPECT_NE(::kill(pid, 0), 0) << "mbrola " << pid << " outlived fala";
  if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
}

TEST_F(TtsFalaTest, AStoppedSynthesizerCostsSecondsAndIsReported) {
  // The first mbrola is stopped half a second into the run.
  const fs::path bin = root_ / "bin", once = root_ / "stopped-once";
  fs::create_directories(bin);
  // The first start leaves a marker and a background job that stops $$ after half a second. In the
  // subshell $$ is still the script's id, which exec hands to the real mbrola. The job's streams
  // go to /dev/null so that it holds no pipe of fala's open. Later starts find the marker and run
  // undisturbed.
  std::ofstream(bin / "mbrola") << "#!/bin/sh\n[ -e '" << once.string() << "' ] || { touch '"
                                << once.string()
                                << "'; (sleep 0.5; kill -STOP $$) </dev/null >/dev/null 2>&1 & }\n"
                                   "exec /usr/bin/mbrola \"$@\"\n";
  fs::permissions(bin / "mbrola", fs::perms::owner_all);
  std::ofstream text(root_ / "in.txt");
  // Enough text that the run is still going when the stop comes.
  for (int i = 0; i < 4000; ++i) text << "Bom dia, tudo bem? O jogo começa agora.\n";
  text.close();
  // The same text without a stall, for what the run costs on this machine.
  auto start = std::chrono::steady_clock::now();
  const Result clean =
      Run("'" + fala_.string() + "' --server 3 --wav '" + (root_ / "clean.wav").string() + "'",
          (root_ / "in.txt").string());
  const double cleanSeconds = Seconds(start);
  ASSERT_EQ(clean.status, 0) << clean.err;
  start = std::chrono::steady_clock::now();
  const Result r = Run("PATH='" + bin.string() + ":'\"$PATH\" timeout 120 '" + fala_.string() +
                           "' --server 3 --wav '" + (root_ / "out.wav").string() + "'",
                       (root_ / "in.txt").string());
  const double seconds = Seconds(start);
  // Proves that the script in front of PATH was the one started.
  ASSERT_TRUE(fs::exists(once));
  // The run goes on to the end and writes its WAV, yet the lost utterance still shows in the exit
  // status.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("failed during 1 utterance"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("stopped answering"), std::string::npos) << r.err;
  // The stall costs about 2 s, not 20 (a loaded machine or a sanitizer
  // build makes the whole run slower, the stall no longer).
  EXPECT_LT(seconds - cleanSeconds, 10.0) << seconds << " s against " << cleanSeconds << " s";
  const double heard = std::atof(Soxi("-D", root_ / "out.wav").c_str());
  // Nearly all of it was said: one line of 4000 missing at most, and a
  // line's length varies by a few milliseconds from run to run.
  std::ofstream(root_ / "one.txt") << "Bom dia, tudo bem? O jogo começa agora.\n";
  const Result one =
      Run("'" + fala_.string() + "' --server 3 --wav '" + (root_ / "one.wav").string() + "'",
          (root_ / "one.txt").string());
  ASSERT_EQ(one.status, 0) << one.err;
  const double line = std::atof(Soxi("-D", root_ / "one.wav").c_str());
  // A length of 0 would make the next comparison pass for nearly no sound.
  ASSERT_GT(line, 1.0);
  // One lost line leaves 3999; the second line of slack takes up the variation in length.
  EXPECT_GT(heard, 3998 * line);
}

TEST_F(TtsFalaTest, ALongLineIsSpokenWhole) {
  std::string line;
  for (int i = 0; i < 40; ++i) line += "Bom dia, tudo bem? O jogo começa agora. ";
  std::ofstream(root_ / "line.txt") << line << "\n";
  // The milliseconds its MBROLA lines ask for.
  const Result lines = Run("'" + fala_.string() + "' --mbrola", (root_ / "line.txt").string());
  ASSERT_EQ(lines.status, 0) << lines.err;
  std::istringstream in(lines.out);
  std::string l;
  double ms = 0;
  while (std::getline(in, l)) {
    std::istringstream fields(l);
    std::string name;
    int duration = 0;
    // Sums the second field of the phoneme lines, skipping comments and empty lines: "a 120 80
    // 240" adds 120.
    if (!l.empty() && l[0] != ';' && fields >> name >> duration) ms += duration;
  }
  // At least 2 s for each of the 40 repetitions, so a text cut short here cannot serve as the
  // measure below.
  ASSERT_GT(ms, 40 * 2000.0);
  const fs::path wav = root_ / "out.wav";
  const Result r = Run("'" + fala_.string() + "' --server 3 --wav '" + wav.string() + "'",
                       (root_ / "line.txt").string());
  ASSERT_EQ(r.status, 0) << r.err;
  // Two percent of 40 repetitions is 0.8 of one, so a single dropped repetition already fails.
  EXPECT_NEAR(std::atof(Soxi("-D", wav).c_str()) * 1000, ms, 0.02 * ms);
}

TEST_F(TtsFalaTest, ALongLineSoundsBeforeItIsReadToItsEnd) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The child must not keep the write end of its own input, or closing it here would not end that
  // input.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string program = fala_.string();
  std::vector<std::string> args{program, "--server", "3", "--wav", "/dev/stdout"};
  std::vector<char*> argv;
  // argv points into the strings of args, which must stay unchanged until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // 40 KB of sentences, and the line goes on: no line end, the input open.
  std::string text;
  while (text.size() < 40000) text += "Bom dia, tudo bem? O jogo começa agora. ";
  // About 40 KB fits the default 64 KB pipe of Linux, so the write does not wait for fala to read.
  ASSERT_EQ(::write(in[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  std::size_t got = 0;
  const auto start = std::chrono::steady_clock::now();
  char buffer[65536];
  // 44 bytes of WAV header and 3200 of sound: 0.1 s at 16000 samples of 2 bytes. The loop ends
  // once more than that has come, or after 10 s.
  while (got <= 44 + 3200 && Seconds(start) < 10) {
    // Waits 100 ms at most, so the deadline is checked even when nothing arrives.
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  EXPECT_GT(got, 44u + 3200u) << "a tenth of a second of sound before the line ends";
  ::close(in[1]);
  ::kill(pid, SIGKILL);
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
TEST_F(TtsFalaTest, LerReadsDesktopFormsBeforeTheVoice) {
  // The words of the tokens, from the comment lines of the MBROLA input.
  auto words = [](const std::string& out) {
    std::istringstream in(out);
    std::string line, all;
    while (std::getline(in, line))
      if (line.size() > 1 && line[0] == ';' && std::isalpha(static_cast<unsigned char>(line[1])))
        all += (all.empty() ? "" : " ") + line.substr(1);
    return all;
  };
  const Result r = Fala("--ler --mbrola 'R$ 10,50 em 18/12/2026'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(words(r.out),
            "dez reais e cinqüenta centavos em dezoito de dezembro de dois mil e "
            "vinte e seis");
  // Without --ler the same text goes to the normalization as it is.
  const Result plain = Fala("--mbrola 'R$ 10,50'");
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Shows that the wording above comes from --ler and not from the voice's own normalization.
  EXPECT_EQ(words(plain.out).find("reais"), std::string::npos) << plain.out;
}

}  // namespace tts_test
