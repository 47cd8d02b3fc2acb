// sd_tirvan under a real speech-dispatcher of the test's own: its own
// configuration, socket and module folder, and a null audio output, so no
// sound card is needed. spd-say is the client.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e_real/process.h"
#include "tests/platform/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2ereal::Quote;
using e2ereal::RunCommand;

// The folder must hold bin/sd_tirvan. A wrong one still lets SetUp make its link, and the trouble
// shows later, when the server cannot run the module.
fs::path BuildDir() {
  const char* dir = std::getenv("TIRVAN_BUILD_DIR");
  return dir ? fs::path(dir) : fs::current_path();
}

// One line of the module's trace: "<" marks what the module read, ">" what it wrote.
struct TraceLine {
  long long ms;
  std::string direction, text;
};

class SpeechDispatcher : public ::testing::Test {
 protected:
  // Everything is written before the spawn, because the server reads its configuration and looks
  // for its modules as it starts.
  void SetUp() override {
    const fs::path root = dir_.path();
    for (const char* sub : {"conf/modules", "modules", "home", "run", "log", "config"}) {
      fs::create_directories(root / sub);
    }
    trace_ = root / "trace.txt";
    std::ofstream(root / "conf/speechd.conf")
        << "AudioOutputMethod \"libao\"\n"
        << "AddModule \"tirvan\" \"sd_tirvan\" \"tirvan.conf\"\n"
        << "DefaultModule tirvan\nDefaultLanguage \"pt-BR\"\n";
    // The module is told through its own configuration file where to write the trace that the
    // tests read.
    std::ofstream(root / "conf/modules/tirvan.conf") << "TirvanTrace " << trace_.string() << "\n";
    // libao's null driver: the server plays into nothing.
    std::ofstream(root / "home/.libao") << "default_driver=null\n";
    fs::create_symlink(BuildDir() / "bin" / "sd_tirvan", root / "modules" / "sd_tirvan");
    socket_ = (root / "run/speechd.sock").string();
    // libao looks for .libao in HOME, so without this HOME the null driver set above would not be
    // found. The XDG folders keep the user's own settings and sockets out of the test.
    env_ = {"HOME=" + (root / "home").string(), "XDG_RUNTIME_DIR=" + (root / "run").string(),
            "XDG_CONFIG_HOME=" + (root / "config").string()};
    // With -s the server stays in the foreground, so the pid is its own, and -t 0 turns off its
    // idle timeout, leaving TearDown to end it.
    server_ = e2ereal::Spawn({"/usr/bin/speech-dispatcher", "-s", "-t", "0", "-C",
                              (root / "conf").string(), "-m", (root / "modules").string(), "-c",
                              "unix_socket", "-S", socket_, "-L", (root / "log").string()},
                             env_, {"DISPLAY", "WAYLAND_DISPLAY", "SPEECHD_ADDRESS"},
                             root / "server.log");
    ASSERT_GT(server_.pid, 0);
    ASSERT_TRUE(e2ereal::WaitFor([&] { return fs::exists(socket_); }, 10s))
        << e2ereal::ReadFile(root / "server.log");
  }
  void TearDown() override { e2ereal::Kill(server_); }

  // spd-say against the test's server; its output, and its exit status.
  std::string SpdSay(const std::string& args, int* status = nullptr) {
    // args goes to the shell as it is, so callers must quote any text in it. The exit status
    // travels as a last line "rc=N", with N = 124 if timeout cut the client off.
    std::string command = "env";
    for (const std::string& e : env_) command += " " + Quote(e);
    command += " SPEECHD_ADDRESS=unix_socket:" + Quote(socket_) + " timeout 30 spd-say " + args +
               " 2>&1; echo \"rc=$?\"";
    std::string out = RunCommand(command);
    // Searches from the end, since the client's output may contain "rc=" itself. Without the
    // marker the status is -1 and the whole output is returned.
    const std::size_t rc = out.rfind("rc=");
    if (status != nullptr) *status = rc == std::string::npos ? -1 : std::atoi(out.c_str() + rc + 3);
    return out.substr(0, rc);
  }

  // The screen reader's client (tests/sd_tirvan/screen_reader.py) on the
  // test's server; its result line.
  std::string ScreenReader(const std::string& task, const std::string& voice) {
    std::string command = "env";
    for (const std::string& e : env_) command += " " + Quote(e);
    const std::string script = std::string(TIRVAN_SOURCE_DIR) + "/tests/sd_tirvan/screen_reader.py";
    command += " SPEECHD_ADDRESS=unix_socket:" + Quote(socket_) + " timeout 180 /usr/bin/python3 " +
               Quote(script) + " " + task + " " + voice + " 2>&1";
    return RunCommand(command);
  }

  std::vector<TraceLine> Trace() {
    std::vector<TraceLine> lines;
    std::istringstream in(e2ereal::ReadFile(trace_));
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      TraceLine t;
      // "1200 < STOP" gives ms 1200, direction "<" and, after one space is removed, the text
      // "STOP". Further leading spaces belong to the text.
      fields >> t.ms >> t.direction;
      std::getline(fields, t.text);
      if (!t.text.empty() && t.text[0] == ' ') t.text.erase(0, 1);
      lines.push_back(t);
    }
    return lines;
  }
  // Matches part of a line, in one direction, and reads the file anew at each call, so it can be
  // polled while the module is writing.
  bool Traced(const std::string& direction, const std::string& text) {
    for (const TraceLine& t : Trace()) {
      if (t.direction == direction && t.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

  platform::testing::TempDir dir_;
  fs::path trace_;
  std::string socket_;
  std::vector<std::string> env_;
  e2ereal::Child server_;
};

TEST_F(SpeechDispatcher, ListsBothVoices) {
  int status = -1;
  const std::string voices = SpdSay("-o tirvan -L", &status);
  EXPECT_EQ(status, 0) << voices;
  EXPECT_NE(voices.find("tirvan-difones"), std::string::npos) << voices;
  EXPECT_NE(voices.find("tirvan-mbrola"), std::string::npos) << voices;
  EXPECT_NE(voices.find("pt-BR"), std::string::npos) << voices;
}

// Each voice gets the text and the server hears the end of it.
TEST_F(SpeechDispatcher, SpeaksWithEachVoiceToTheEnd) {
  for (const char* voice : {"tirvan-difones", "tirvan-mbrola"}) {
    // The voice's name makes each text different, so a match in the trace cannot come from the
    // other voice's turn.
    const std::string text = std::string("bom dia com a voz ") + voice;
    int status = -1;
    const auto start = std::chrono::steady_clock::now();
    const std::string out =
        SpdSay(std::string("-o tirvan -y ") + voice + " -w " + Quote(text), &status);
    // -w makes spd-say wait for the end of the speech, so this status also depends on the end
    // being reported.
    EXPECT_EQ(status, 0) << voice << ": " << out;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_TRUE(Traced("<", "synthesis_voice=" + std::string(voice))) << voice;
    EXPECT_TRUE(Traced("<", text)) << voice << "\n" << e2ereal::ReadFile(trace_);
  }
  // The trace is not cleared between voices, so the totals cover both: one begin and one end each.
  int begins = 0, ends = 0;
  for (const TraceLine& t : Trace()) {
    begins += t.direction == ">" && t.text == "701 BEGIN";
    ends += t.direction == ">" && t.text == "702 END";
  }
  EXPECT_EQ(begins, 2);
  EXPECT_EQ(ends, 2);
}

// The time from the module reading STOP to its 703 STOP, in the module's own
// trace. A loaded machine can hold any thread back for a while, so each voice
// gets up to three tries; one of them must be within 50 ms.
TEST_F(SpeechDispatcher, StopDuringALongTextEndsItWithin50Ms) {
  std::string text;
  // Forty sentences, so that speech is still going on 1.5 seconds after it began.
  for (int i = 0; i < 40; ++i) text += "esta frase longa continua sem parar por muito tempo. ";
  for (const char* voice : {"tirvan-difones", "tirvan-mbrola"}) {
    std::vector<long long> latencies;
    for (int attempt = 0; attempt < 3; ++attempt) {
      // Empties the trace so that an earlier try's BEGIN or STOP is not taken for this one's.
      std::ofstream(trace_, std::ios::trunc);
      // -w blocks until the speech is over, so the stop has to come from another thread.
      std::thread speaker(
          [&] { SpdSay(std::string("-o tirvan -y ") + voice + " -w " + Quote(text)); });
      const bool begun = e2ereal::WaitFor([&] { return Traced(">", "701 BEGIN"); }, 10s);
      if (begun) std::this_thread::sleep_for(1500ms);
      // Sent even if speech never began, so that a client still waiting can return and be joined.
      SpdSay("-S");
      speaker.join();
      // Checked after the join: an ASSERT returns from the test, and destroying a thread that is
      // still joinable ends the program.
      ASSERT_TRUE(begun) << voice << "\n" << e2ereal::ReadFile(trace_);
      long long stopAsked = -1, stopped = -1;
      for (const TraceLine& t : Trace()) {
        if (t.direction == "<" && t.text == "STOP") stopAsked = t.ms;
        // A 703 STOP counts only once a STOP has been read; -1 means the line was not found.
        if (t.direction == ">" && t.text == "703 STOP" && stopAsked >= 0) stopped = t.ms;
      }
      ASSERT_GE(stopAsked, 0) << voice << "\n" << e2ereal::ReadFile(trace_);
      ASSERT_GE(stopped, 0) << voice << "\n" << e2ereal::ReadFile(trace_);
      EXPECT_FALSE(Traced(">", "702 END")) << voice;
      latencies.push_back(stopped - stopAsked);
      std::printf("%s: 703 STOP %lld ms after STOP\n", voice, latencies.back());
      if (latencies.back() <= 50) break;
    }
    // The best try decides: 80 ms and then 35 ms passes. The list is never empty, since a try
    // without both times has already left the test.
    EXPECT_LE(*std::min_element(latencies.begin(), latencies.end()), 50) << voice;
  }
}

// Say All as Orca does it: a 10-sentence SSML text with a mark before every
// word; every mark's callback in order, then the end's.
TEST_F(SpeechDispatcher, SayAllDeliversEveryMarkInOrderAndTheEnd) {
  for (const char* voice : {"tirvan-difones", "tirvan-mbrola"}) {
    const std::size_t traced = Trace().size();
    const std::string out = ScreenReader("sayall", voice);
    std::printf("%s: %s", voice, out.c_str());
    EXPECT_NE(out.find("inorder=1 end=end"), std::string::npos) << voice << ": " << out;
    const std::size_t marks = out.find("marks="), expected = out.find("expected=");
    ASSERT_NE(marks, std::string::npos) << out;
    const int wanted = std::atoi(out.c_str() + expected + 9);
    // The client may miss the first mark (its library's own race); the module
    // must have sent every one, in order, before the end.
    const int heard = std::atoi(out.c_str() + marks + 6);
    EXPECT_TRUE(heard == wanted || heard == wanted - 1) << out;
    std::vector<std::string> sent;
    bool endAfterMarks = false;
    const std::vector<TraceLine> lines = Trace();
    for (std::size_t i = traced; i < lines.size(); ++i) {
      if (lines[i].direction != ">") continue;
      // Speech Dispatcher adds marks of its own (for pause and resume).
      if (lines[i].text.rfind("700-", 0) == 0 && lines[i].text.rfind("700-__spd_", 0) != 0)
        sent.push_back(lines[i].text.substr(4));
      if (lines[i].text == "702 END") endAfterMarks = static_cast<int>(sent.size()) == wanted;
    }
    ASSERT_EQ(static_cast<int>(sent.size()), wanted) << voice << ": " << sent.back();
    EXPECT_EQ(sent.front(), "s0-w0") << voice;
    EXPECT_TRUE(endAfterMarks) << voice;
  }
}

// Typing with a cancel before each key, 150 ms apart: every character is
// heard (at least 20 ms of its sound above -24 dB before the next one).
TEST_F(SpeechDispatcher, RapidCancelAndCharEachSoundTheCharacter) {
  for (const char* voice : {"tirvan-difones", "tirvan-mbrola"}) {
    std::ofstream(trace_, std::ios::trunc);
    const std::string out = ScreenReader("echo", voice);
    ASSERT_NE(out.find("echo sent=30"), std::string::npos) << out;
    std::vector<double> heard;  // seconds of loud sound after each CHAR
    bool inBody = false;
    for (const TraceLine& t : Trace()) {
      if (t.direction == "<" && t.text == "CHAR") {
        heard.push_back(0);
        inBody = true;
      }
      if (t.direction == "<" && t.text == ".") inBody = false;
      long samples = 0, rate = 0, peak = 0;
      if (!inBody && t.direction == ">" && !heard.empty() &&
          std::sscanf(t.text.c_str(), "705 AUDIO %ld samples at %ld Hz, peak %ld", &samples, &rate,
                      &peak) == 3 &&
          rate > 0 && peak >= 2000) {
        heard.back() += static_cast<double>(samples) / rate;
      }
    }
    const long audible =
        std::count_if(heard.begin(), heard.end(), [](double s) { return s >= 0.02; });
    std::printf("%s: %zu characters reached the module, %ld with sound\n", voice, heard.size(),
                audible);
    EXPECT_EQ(heard.size(), 30u) << voice;
    EXPECT_EQ(audible, 30) << voice;
  }
}

}  // namespace
