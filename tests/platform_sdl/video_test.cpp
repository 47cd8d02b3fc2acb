// Whether a graphical display is there: a reachable X server is, SDL's
// invisible stand-in drivers are not unless asked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/sdl/sdl.h"
#include "tests/platform_sdl/xvfb.h"

namespace {

class VideoAvailableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* d = std::getenv("DISPLAY")) savedDisplay_ = d;
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    unsetenv("SDL_VIDEODRIVER");
    if (savedDisplay_.empty())
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", savedDisplay_.c_str(), 1);
  }
  std::string savedDisplay_;
};

TEST_F(VideoAvailableTest, AnUnreachableDisplayIsNoDisplay) {
  setenv("DISPLAY", ":987", 1);  // no server there
  EXPECT_FALSE(platform::sdl::VideoAvailable());
}

TEST_F(VideoAvailableTest, AnInvisibleDriverCountsOnlyWhenAskedFor) {
  setenv("DISPLAY", ":987", 1);
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  EXPECT_TRUE(platform::sdl::VideoAvailable());
}

TEST_F(VideoAvailableTest, ARunningXServerIsADisplay) {
  sdltest::Xvfb server;
  ASSERT_TRUE(server.Start());
  EXPECT_TRUE(platform::sdl::VideoAvailable());
}

}  // namespace
