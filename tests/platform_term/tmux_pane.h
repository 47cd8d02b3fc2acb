// A shell in a tmux pane for tests of programs on the terminal backend:
// keys go in with send-keys, the screen comes back with capture-pane.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tmux_pane {

namespace fs = std::filesystem;

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// Runs a command and returns its standard output.
inline std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// An 80 x 30 pane running a plain interactive shell without a graphical
// display, in a tmux server of its own, and a scratch folder.
class ShellPane : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tirvan-term-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // A private tmux server whose socket goes away with the folder.
    socket_ = (dir_ / "tmux").string();
    Tmux("-f /dev/null new-session -d -x 80 -y 30 -s t " +
         Quote("env -u DISPLAY -u WAYLAND_DISPLAY " + ShellEnvironment() +
               " PS1='$ ' bash --norc --noprofile -i"));
    ASSERT_TRUE(WaitFor([&] { return Screen().find("$") != std::string::npos; }));
  }

  // More NAME=value assignments for the shell's environment.
  virtual std::string ShellEnvironment() { return {}; }

  void TearDown() override {
    Tmux("kill-server");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Tmux(const std::string& args) {
    return RunCommand("tmux -S " + Quote(socket_) + " " + args + " 2>/dev/null");
  }
  std::string Screen() { return Tmux("capture-pane -p -t t"); }
  std::string ScreenWithColours() { return Tmux("capture-pane -p -e -t t"); }
  std::string Flag(const std::string& name) {
    std::string v = Tmux("display-message -p -t t '#{" + name + "}'");
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    return v;
  }
  void Type(const std::string& line) {
    Tmux("send-keys -t t -l " + Quote(line));
    Tmux("send-keys -t t Enter");
  }
  void Keys(const std::string& keys) { Tmux("send-keys -t t " + keys); }

  bool WaitFor(const std::function<bool()>& ready,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ready();
  }
  bool ScreenShows(const std::string& text,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return WaitFor([&] { return Screen().find(text) != std::string::npos; }, limit);
  }

  // Runs a program from the shell, saving the terminal settings before and
  // after it and echoing its exit status as "rc=N".
  void RunInShell(const std::string& commandLine) {
    Type("cd " + Quote(dir_.string()) + "; stty -g > before; " + commandLine +
         "; echo rc=$?; stty -g > after");
  }

  // The process the shell runs now (its only child), 0 if none.
  pid_t ShellChild() {
    const std::string shell = Flag("pane_pid");
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string stat = ReadFile(entry.path() / "stat");
      const std::size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      std::string state, ppid;
      rest >> state >> ppid;
      if (ppid == shell) return static_cast<pid_t>(std::stol(entry.path().filename().string()));
    }
    return 0;
  }

  // After the program: the shell's screen is back and the terminal is as
  // it was (settings, cursor, autowrap, mouse reporting); `gone` is no
  // longer shown.
  void ExpectRestored(const std::string& rc, const std::string& gone) {
    ASSERT_TRUE(ScreenShows("rc=" + rc)) << Screen();
    ASSERT_TRUE(
        WaitFor([&] { return fs::exists(dir_ / "after") && !ReadFile(dir_ / "after").empty(); }));
    EXPECT_EQ(Flag("alternate_on"), "0");
    EXPECT_EQ(Flag("cursor_flag"), "1");
    EXPECT_EQ(Flag("mouse_any_flag"), "0");
    EXPECT_EQ(Flag("mouse_standard_flag"), "0");
    EXPECT_EQ(Flag("mouse_sgr_flag"), "0");
    EXPECT_EQ(Flag("wrap_flag"), "1");
    EXPECT_EQ(ReadFile(dir_ / "before"), ReadFile(dir_ / "after"));
    EXPECT_EQ(Screen().find(gone), std::string::npos) << Screen();
    // The shell still echoes and takes lines.
    Type("echo still-$((40+2))");
    EXPECT_TRUE(ScreenShows("still-42")) << Screen();
  }

  fs::path dir_;
  std::string socket_;
};

}  // namespace tmux_pane
