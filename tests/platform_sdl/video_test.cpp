// Whether a graphical display is there: a reachable X server is, SDL's
// invisible stand-in drivers are not unless asked for.
#include "platform/sdl/video.h"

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

// Every SDL video call of the backend checks that it runs on the video
// thread: off it, a debug build stops there, any build counts it.
TEST(VideoThreadTest, AVideoCallOffItsThreadIsCaught) {
  using platform::sdl::CheckVideoThread;
  using platform::sdl::testing::OffThreadVideoCalls;
  const std::uint64_t before = OffThreadVideoCalls();
#ifdef NDEBUG
  ::testing::internal::CaptureStderr();
  CheckVideoThread("SDL_CreateWindow");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "tirvan: SDL video call SDL_CreateWindow off the video thread\n");
  EXPECT_EQ(OffThreadVideoCalls(), before + 1);
#else
  EXPECT_DEATH(CheckVideoThread("SDL_CreateWindow"),
               "SDL video call SDL_CreateWindow off the video thread");
  EXPECT_EQ(OffThreadVideoCalls(), before);  // counted in the child only
#endif
  const std::uint64_t off = OffThreadVideoCalls();
  platform::sdl::AcquireVideoThread();
  bool ran = false;
  platform::sdl::OnVideoThread([&] {
    CheckVideoThread("SDL_CreateWindow");
    ran = platform::sdl::OnOwnerThread();
  });
  platform::sdl::ReleaseVideoThread();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(platform::sdl::OnOwnerThread());
  EXPECT_EQ(OffThreadVideoCalls(), off);
}

}  // namespace
