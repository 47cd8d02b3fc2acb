// The console started on the SDL window backend under a private Xvfb, with
// no settings file (every default), as the game opens it.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/input.h"
#include "console/screen.h"
#include "console/testing.h"
#include "console/window.h"
#include "platform/backend.h"
#include "platform/files.h"
#include "platform/internal.h"
#include "platform/null/null.h"
#include "platform/sdl/sdl.h"
#include "platform/sdl/video.h"
#include "platform/window.h"
#include "tests/platform_sdl/sdl_fixture.h"

class SdlConsoleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new sdltest::Xvfb;
    server_->Start();
  }
  static void TearDownTestSuite() {
    // The null window backend goes in first, so that the SDL one lets go of its display while the
    // X server still runs.
    platform::InstallBackends(nullptr, platform::null::MakeWindowBackend(), nullptr, nullptr);
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(server_->Display().empty());
    root_ =
        std::filesystem::temp_directory_path() / ("tirvan-sdl-console-" + std::to_string(getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "config");
    std::filesystem::create_directories(root_ / "c" / "windows");
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    platform::InstallBackends(platform::MakeRealClock(), platform::sdl::MakeWindowBackend(),
                              MakeAudio(), platform::null::MakeBrailleBackend());
    platform::internal::SetSimulatedExit(true);
    platform::SetDriveC((root_ / "c").string());
    console::ResetForTests();
    // No settings file: the game's 40 × 25 screen with every default.
    console::ConsoleStartup();
    console::ScreenColumns = 40;
    console::ScreenRows = 25;
    console::EnsureConsoleWindow();
    ASSERT_TRUE(console::ConsoleWindowExists());
    ASSERT_NE(sdltest::BackendWindow(), nullptr);
  }
  void TearDown() override {
    std::filesystem::remove_all(root_);
    // Every SDL video call the backend made was on its video thread.
    EXPECT_EQ(platform::sdl::testing::OffThreadVideoCalls(), 0u);
  }

  // The sound device the test runs with.
  virtual std::unique_ptr<platform::AudioBackend> MakeAudio() {
    // Silent by default; a derived fixture's override takes effect, since SetUp and not a
    // constructor makes the call.
    return platform::null::MakeAudioBackend();
  }

  static std::vector<int> Keys() {
    std::vector<int> keys;
    for (int round = 0; round < 3; ++round) {
      platform::sdl::testing::ForwardPendingEvents();
      while (console::KeyWaiting()) keys.push_back(console::TakeKey());
    }
    return keys;
  }

  // The cell size: the maximised window is exactly the grid.
  static void CellSize(int& w, int& h) {
    // Whole-number division: a 1280 × 800 window gives 32 × 32 cells.
    const platform::Rect r = platform::GetWindowRect(ConsoleWindow());
    w = (r.right - r.left) / 40;
    h = (r.bottom - r.top) / 25;
  }
  static platform::HWND ConsoleWindow() { return console::ConsoleWindow(); }

  std::filesystem::path root_;
  static sdltest::Xvfb* server_;
};
// Inline, so that several test sources can include this header without defining the pointer twice.
inline sdltest::Xvfb* SdlConsoleTest::server_ = nullptr;
