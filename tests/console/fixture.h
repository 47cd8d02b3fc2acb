// A console on the simulated platform, with its own settings folders.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/input.h"
#include "console/screen.h"
#include "console/testing.h"
#include "console/window.h"
#include "platform/sim/sim.h"

namespace sim = platform::sim;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    std::string name = "tirvan-console-" + std::to_string(::getpid()) + "-" +
                       info->test_suite_name() + "-" + info->name();
    // Parameterised tests have names such as GivesZeroThenItsCode/3; a slash left in would make
    // root_ a nested folder, and TearDown would leave its parent behind.
    for (char& c : name)
      if (c == '/') c = '_';
    root_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "config");
    std::filesystem::create_directories(root_ / "c" / "windows");
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    Install();
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // A test that needs other options calls this again before Open(); the console is reset along
  // with the simulated platform.
  void Install(const sim::Options& options = {}) {
    sim::Install(options, (root_ / "c").string());
    console::ResetForTests();
  }

  // The per-user settings file and the one in the Windows folder.
  void UserIni(const std::string& text) {
    WriteFile(root_ / "config" / "Tirvan" / "Tirvan.ini", text);
  }
  void WindowsIni(const std::string& text) {
    WriteFile(root_ / "c" / "windows" / "Tirvan.ini", text);
  }
  std::filesystem::path Root() const { return root_; }

  // Replaces the whole file; binary mode keeps the line ends as given.
  static void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // Start-up and the window, as the game has them.
  static void Open(int columns = 40, int rows = 25) {
    // The size is set after start-up but before the window is made, so that the window opens with
    // it.
    console::ConsoleStartup();
    console::ScreenColumns = columns;
    console::ScreenRows = rows;
    console::EnsureConsoleWindow();
  }

  // Every key queued now.
  static std::vector<int> Keys() {
    // Arrow and function keys add two entries, a 0 and then the code. KeyWaiting() can throw
    // ProgramEnded, which passes through to the caller.
    std::vector<int> keys;
    while (console::KeyWaiting()) keys.push_back(console::TakeKey());
    return keys;
  }

 private:
  std::filesystem::path root_;
};
