// fala through the system voices: kind 4 into a WAV file, kinds 5 and 54 to
// a Speech Dispatcher of the test's own, and the voice lists.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform_term/tmux_pane.h"
#include "tests/sapi/speechd_server.h"

namespace sapi_test {
namespace {

namespace fs = std::filesystem;

using tmux_pane::ReadFile;
using Clock = std::chrono::steady_clock;

// POSIX leaves this declaration to the program. Spawn passes it on, so a spawned fala sees what
// the tests put there with setenv, such as XDG_CONFIG_HOME.
extern "C" char** environ;

// How one finished run of fala ended: its exit status, or -1 when the command did not exit
// normally, and everything it wrote to each output.
struct Result {
  int status;
  std::string out, err;
};

// The 16-bit mono samples of a canonical WAV file, and its rate.
std::vector<std::int16_t> Samples(const fs::path& wav, int& rate) {
  const std::string b = ReadFile(wav);
  std::vector<std::int16_t> s;
  rate = 0;
  // A file too short for the 44-byte header gives no samples and rate 0, so callers fail on their
  // checks instead of reading past the end.
  if (b.size() < 44) return s;
  // Little-endian, whatever the host: the bytes 22 56 00 00 (hex) give 0x5622, which is 22050. The
  // cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the higher
  // ones.
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
  };
  rate = static_cast<int>(u32(24));
  // Chunk sizes are not consulted: everything after the header counts as samples, low byte first,
  // and an odd last byte is dropped.
  for (std::size_t i = 44; i + 1 < b.size(); i += 2)
    s.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(b[i]) |
                                          static_cast<unsigned char>(b[i + 1]) << 8));
  return s;
}

class FalaServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the variable, fala is looked for beside the test program itself.
    const char* build = std::getenv("TIRVAN_BUILD_DIR");
    const fs::path bin =
        build ? fs::path(build) / "bin" : fs::read_symlink("/proc/self/exe").parent_path();
    fala_ = bin / "fala";
    ASSERT_TRUE(fs::exists(fala_)) << fala_;
    shipped_ = bin.parent_path() / "share" / "tirvan" / "windows" / "Tirvan.ini";
    ASSERT_TRUE(fs::exists(shipped_)) << shipped_;
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and afterwards the string
    // holds the real name.
    std::string pattern = (fs::temp_directory_path() / "fala_server_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "config" / "Tirvan");
    // Children inherit this, so fala reads the Tirvan.ini that WriteSettings puts below this
    // folder and not the user's own.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    // With an error code remove_all reports a failure instead of throwing, so leftovers do not
    // fail the test.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // The shipped settings with SAPI and the SERVFALA section.
  void WriteSettings(const std::string& sapi, const std::string& servfala) {
    // Each call starts again from the shipped text and overwrites the file, so settings of an
    // earlier case do not pile up.
    std::string text = ReadFile(shipped_);
    const std::string section = "[TRADUTOR]\n";
    const std::size_t at = text.find(section);
    ASSERT_NE(at, std::string::npos);
    // Placed directly after the header, the key is sure to belong to that section; SERVFALA can
    // simply go at the end, its leading newline guarding against a last line without one.
    text.insert(at + section.size(), "SAPI=" + sapi + "\n");
    text += "\n[SERVFALA]\n" + servfala;
    // The temporary stream closes at the end of the statement, so the file is complete before fala
    // is started.
    std::ofstream(root_ / "config" / "Tirvan" / "Tirvan.ini") << text;
  }
  // Runs fala to its end through the shell. The arguments are pasted in as they stand, so callers
  // must quote texts and paths; input is empty, so the text to speak has to be among them.
  Result Fala(const std::string& args) {
    const fs::path out = root_ / "out.txt", err = root_ / "err.txt";
    const std::string command = "'" + fala_.string() + "' " + args + " </dev/null >'" +
                                out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
  }
  // fala in the background, its input from a file, output to files, every
  // signal at its default; its process id.
  pid_t Spawn(const std::vector<std::string>& args, const fs::path& input) {
    std::vector<std::string> all{fala_.string()};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of `all`, which must not change until posix_spawn has
    // returned.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (root_ / "out.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (root_ / "err.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Ignored and blocked signals are inherited across exec. If the test runner had SIGINT
    // ignored, fala would start that way too, and a test that ends it with a signal would only
    // time out.
    sigset_t all_signals, none;
    sigfillset(&all_signals);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all_signals);
    posix_spawnattr_setsigmask(&attr, &none);
    // The two signal sets above take effect only with these flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // No shell stands in between, so the returned id is fala's own and a kill reaches it directly.
    const int rc = posix_spawn(&pid, fala_.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
  }
  // Waits (real time) for the process to end; its wait status, or -1 when it
  // still ran after timeoutMs (it is killed then).
  static int WaitEnd(pid_t pid, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    // With WNOHANG, 0 means that the process is still running; once it has ended, this same call
    // reaps it and fills in status.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        kill(pid, SIGKILL);
        // Collects the killed process, so that none is left behind as a zombie.
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
  }
  // Forty lines to speak: 80 s with the "said" module.
  fs::path FortyLines() {
    const fs::path lines = root_ / "lines.txt";
    std::ofstream out(lines);
    for (int i = 1; i <= 40; ++i) out << "Linha " << i << " do texto.\n";
    // The stream is closed as the function returns, so the caller gets the path of a complete
    // file.
    return lines;
  }
  // The program under test, the settings file used as a template, and the scratch folder made anew
  // for each test.
  fs::path fala_, shipped_, root_;
};

TEST_F(FalaServerTest, KindFourWritesEspeakNgsOwnSound) {
  const std::string text = "Bom dia, tudo bem?";
  const fs::path reference = root_ / "espeak.wav";
  ASSERT_EQ(std::system(
                ("espeak-ng -v roa/pt-BR -w '" + reference.string() + "' '" + text + "'").c_str()),
            0);
  int referenceRate = 0;
  const std::vector<std::int16_t> expected = Samples(reference, referenceRate);
  // Keeps the comparison below from passing on an empty or broken reference; at 22050 Hz this is
  // half a second.
  ASSERT_GT(expected.size(), 11025u);

  struct Case {
    std::string sapi, servfala, option;
  };
  // From the settings, and for one run whatever the settings say.
  for (const Case& c : {Case{"S", "TIPOSAPI=4\nVOZ=1\n", ""}, Case{"N", "", "--server 4 "}}) {
    SCOPED_TRACE(c.option);
    WriteSettings(c.sapi, c.servfala);
    const fs::path wav = root_ / "fala.wav";
    const Result r = Fala(c.option + "--wav '" + wav.string() + "' '" + text + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    int rate = 0;
    const std::vector<std::int16_t> heard = Samples(wav, rate);
    EXPECT_EQ(rate, referenceRate);
    // espeak-ng's samples, sample for sample; its own file only adds the
    // silence of its end pause.
    ASSERT_GT(heard.size(), expected.size() / 2);
    // Has to stop the test, not just report: std::equal below reads heard.size() samples from
    // expected and would run past its end.
    ASSERT_LE(heard.size(), expected.size());
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), expected.begin()));
    // What fala left out may only be near silence, under 50 on a scale of 32768.
    for (std::size_t i = heard.size(); i < expected.size(); ++i)
      ASSERT_LT(std::abs(expected[i]), 50);
  }
}

// Speaks three lines in one run and checks the total length against two sums taken from
// espeak-ng's files: the lines cut after their last loud sample, and the lines with their end
// pauses.
TEST_F(FalaServerTest, KindFourSpeaksEachInputLineWithoutGaps) {
  const std::vector<std::string> lines = {"Bom dia.", "Tudo bem?", "Sim, obrigado."};
  // espeak-ng's own sound of each line; its files add their end pauses.
  std::size_t loud = 0, whole = 0;
  std::string input;
  for (const std::string& line : lines) {
    const fs::path reference = root_ / "line.wav";
    ASSERT_EQ(
        std::system(
            ("espeak-ng -v roa/pt-BR -w '" + reference.string() + "' '" + line + "'").c_str()),
        0);
    int rate = 0;
    const std::vector<std::int16_t> s = Samples(reference, rate);
    ASSERT_EQ(rate, 22050);
    // A count, not an index: with the last loud sample at index 99 it is 100, and it stays 0 for a
    // silent file.
    std::size_t last = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
      if (std::abs(s[i]) > 50) last = i + 1;
    loud += last;
    whole += s.size();
    input += line + "\n";
  }
  std::ofstream(root_ / "in.txt") << input;
  WriteSettings("N", "");
  const fs::path wav = root_ / "fala.wav";
  // Not through Fala(), which ties the input to /dev/null: here the lines must arrive on standard
  // input.
  const std::string command = "'" + fala_.string() + "' --server 4 --wav '" + wav.string() +
                              "' < '" + (root_ / "in.txt").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  int rate = 0;
  const std::vector<std::int16_t> heard = Samples(wav, rate);
  EXPECT_EQ(rate, 22050);
  RecordProperty("heard_samples", static_cast<int>(heard.size()));
  // Fewer samples would mean that a line was lost or cut short, more than `whole` that silence was
  // added beyond espeak-ng's own pauses.
  EXPECT_GE(heard.size(), loud);
  EXPECT_LE(heard.size(), whole);
}

TEST_F(FalaServerTest, KindsFiveAndFiftyFourSpeakToSpeechDispatcher) {
  SpeechdServer server("said");
  ASSERT_TRUE(server.Running()) << server.Error();
  struct Case {
    std::string servfala, option, voice, rate;
  };
  // VOZ counts voices from 1, in the order --list-voices prints them, and the expected rate is a
  // tenth of VELOCIDADE: -3 gives -0.30. In the last case the option overrides only the kind;
  // voice and rate still come from the settings.
  const Case cases[] = {
      {"TIPOSAPI=5\nVOZ=2\nVELOCIDADE=-3\n", "", "slowen", "-0.30"},
      {"TIPOSAPI=54\nVOZ=2\nVELOCIDADE=12\n", "", "slowen", "0.00"},  // above 10: 0
      {"VOZ=1\n", "", "lento", "0.00"},                               // no TIPOSAPI: kind 5
      {"TIPOSAPI=4\nVOZ=2\nVELOCIDADE=5\n", "--server 54 ", "slowen", "0.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.servfala + c.option);
    // All cases share one server, and the check for exactly one text needs an empty record.
    server.ClearSaid();
    WriteSettings("S", c.servfala);
    const Result r = Fala(c.option + "'Bom dia, Maria.'");
    ASSERT_EQ(r.status, 0) << r.err;
    // Read without waiting, so this relies on the text being recorded by the time fala has ended.
    const std::vector<Said> said = server.SaidTexts();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].voice, c.voice);
    EXPECT_EQ(said[0].rate, c.rate);
    EXPECT_EQ(said[0].text, "Bom dia, Maria.");
  }
}

TEST_F(FalaServerTest, ListVoicesOfEachKind) {
  SpeechdServer server("said");
  ASSERT_TRUE(server.Running()) << server.Error();
  WriteSettings("S", "TIPOSAPI=54\n");
  Result r = Fala("--list-voices");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\tlento\tpt-BR\tMALE1\n2\tslowen\ten\tFEMALE1\n");

  r = Fala("--server 4 --list-voices");
  ASSERT_EQ(r.status, 0) << r.err;
  // Only the first line is compared in full; for the rest a minimum number of lines is enough.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "1\tPortuguese (Brazil)\tpt-br\troa/pt-BR");
  EXPECT_GT(std::count(r.out.begin(), r.out.end(), '\n'), 50);
}

TEST_F(FalaServerTest, WithoutSpeechDispatcherTheSystemSpeaksItself) {
  setenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/tirvan/speechd.sock", 1);
  WriteSettings("S", "TIPOSAPI=5\n");
  const fs::path wav = root_ / "own.wav";
  const Result r = Fala("--wav '" + wav.string() + "' 'casa'");
  // Cleared before the assertion, which returns at once on failure and would leave the address set
  // for the tests that follow.
  unsetenv("SPEECHD_ADDRESS");
  ASSERT_EQ(r.status, 0) << r.err;
  int rate = 0;
  Samples(wav, rate);
  // The rate tells the voices apart: espeak-ng's sound is expected at 22050 Hz elsewhere in these
  // tests.
  EXPECT_EQ(rate, 11025);  // the diphone voice
  EXPECT_GT(fs::file_size(wav), 44u + 1000u);

  setenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/tirvan/speechd.sock", 1);
  const Result list = Fala("--list-voices");
  unsetenv("SPEECHD_ADDRESS");
  // Speaking has a voice to fall back on, but a list of the server's voices does not, so this run
  // must fail.
  EXPECT_EQ(list.status, 1);
  EXPECT_NE(list.err.find("fala: no Speech Dispatcher"), std::string::npos) << list.err;
}

TEST_F(FalaServerTest, NamedNullVoicesStandInForTheSystemVoices) {
  // No server can be reached at this address, so a success below cannot come from a real Speech
  // Dispatcher.
  setenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/tirvan/speechd.sock", 1);
  setenv("TIRVAN_SAPI4", "null", 1);
  setenv("TIRVAN_SAPI5", "null", 1);
  WriteSettings("S", "TIPOSAPI=5\n");
  struct Case {
    std::string option, list;
  };
  const Case cases[] = {
      {"--server 4 ", "1\tnull\tpt-br\tnull\n"},
      {"--server 5 ", "1\tnull\tpt-BR\tnone\n"},
      {"--server 54 ", "1\tnull\tpt-BR\tnone\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // The server started and took the text: nothing was heard, where a
    // failed start would have had the diphone voice say it.
    const fs::path wav = root_ / "null.wav";
    const Result r = Fala(c.option + "--wav '" + wav.string() + "' 'casa'");
    ASSERT_EQ(r.status, 0) << r.err;
    // Just the header, without a single sample.
    EXPECT_EQ(fs::file_size(wav), 44u);
    const Result list = Fala(c.option + "--list-voices");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, c.list);
  }
  // The settings still say kind 5, so a list without --server consults this variable.
  setenv("TIRVAN_SAPI5", "festival", 1);
  const Result unknown = Fala("--list-voices");
  unsetenv("TIRVAN_SAPI4");
  unsetenv("TIRVAN_SAPI5");
  unsetenv("SPEECHD_ADDRESS");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("TIRVAN_SAPI5=festival: no such SAPI 5 voice driver (speechd, null)"),
            std::string::npos)
      << unknown.err;
}

// Speech Dispatcher killed while fala starts and while it speaks: fala
// ends soon, in order (no abort, no crash at its end).
TEST_F(FalaServerTest, ASpeechDispatcherKilledAtAnyMomentEndsFalaSoon) {
  WriteSettings("S", "VOZ=1\n");
  const fs::path lines = FortyLines();
  for (int kind : {5, 54}) {
    // The short delays aim at the start, the long ones at the speaking; even after 3 s most of the
    // 80 s of text is left.
    for (int killMs : {0, 20, 60, 120, 250, 600, 3000}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + ", killed after " + std::to_string(killMs) +
                   " ms");
      // A new server each round, since the previous one was killed.
      SpeechdServer server("said");
      ASSERT_TRUE(server.Running()) << server.Error();
      const pid_t pid = Spawn({"--server", std::to_string(kind)}, lines);
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(killMs));
      server.Kill();
      const auto killed = Clock::now();
      // Far less than the text would take, so an end within this limit is not fala simply
      // finishing its lines.
      const int status = WaitEnd(pid, 10000);
      ASSERT_NE(status, -1) << "fala still ran 10 s after the kill";
      RecordProperty("end_after_kill_ms_" + std::to_string(kind) + "_" + std::to_string(killMs),
                     static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          Clock::now() - killed)
                                          .count()));
      ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n"
                                     << ReadFile(root_ / "err.txt");
      // Never a success: the start failed, or what was left was not said.
      const std::string err = ReadFile(root_ / "err.txt");
      EXPECT_EQ(WEXITSTATUS(status), 1) << err;
      EXPECT_TRUE(err.find("did not start") != std::string::npos ||
                  err.find("not said") != std::string::npos)
          << err;
    }
  }
}

TEST_F(FalaServerTest, SignalsEndFalaWhileASystemVoiceSpeaks) {
  SpeechdServer server("said");
  ASSERT_TRUE(server.Running()) << server.Error();
  WriteSettings("S", "VOZ=1\n");
  const fs::path lines = FortyLines();
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    // Otherwise texts from the previous signal's round would satisfy WaitSaid before this fala has
    // spoken.
    server.ClearSaid();
    const pid_t pid = Spawn({"--server", "5"}, lines);
    ASSERT_GT(pid, 0);
    // Makes sure the signal arrives while the voice is speaking and not during the start.
    ASSERT_TRUE(server.WaitSaid(1, 5000));
    ASSERT_EQ(kill(pid, sig), 0);
    const int status = WaitEnd(pid, 5000);
    ASSERT_NE(status, -1) << "fala still ran 5 s after the signal";
    // fala must die of the signal itself; an ordinary exit, even with status 128 + number, does
    // not pass.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
  }
}

TEST_F(FalaServerTest, AVoiceNameWithACarriageReturnIsSkipped) {
  // The extra names follow the server's two standing voices. With the bad one skipped, "bom" moves
  // up from fourth to third, so VOZ=3 must select it and the list must number it 3.
  SpeechdServer server("said", {"mau\rnome", "bom"});
  ASSERT_TRUE(server.Running()) << server.Error();
  for (int kind : {5, 54}) {
    SCOPED_TRACE(kind);
    server.ClearSaid();
    WriteSettings("S", "TIPOSAPI=" + std::to_string(kind) + "\nVOZ=3\n");
    const Result r = Fala("'Bom dia.'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Said> said = server.SaidTexts();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].voice, "bom");
    const Result list = Fala("--list-voices");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "1\tlento\tpt-BR\tMALE1\n2\tslowen\ten\tFEMALE1\n3\tbom\tpt-BR\tMALE2\n");
  }
}

}  // namespace
}  // namespace sapi_test
