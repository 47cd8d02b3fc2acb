// The system-voice drivers over the null voices: no espeak-ng, no Speech
// Dispatcher.
#include <cstdlib>

#include "platform/null/null.h"
#include "sapi/sapi4.h"
#include "sapi/sapi5.h"
#include "sapi/servers.h"
#include "speech/dispatcher.h"
#include "tests/sapi/fixture.h"

namespace sapi_test {
namespace {

class NullVoiceTest : public SapiTest {
 protected:
  void SetUp() override {
    SapiTest::SetUp();
    platform::InstallVoiceBackends(platform::null::MakeSapi4Backend(),
                                   platform::null::MakeSapi5Backend());
    // Nothing answers here: a voice that connected would have failed.
    setenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/tirvan/speechd.sock", 1);
  }
  void TearDown() override {
    unsetenv("SPEECHD_ADDRESS");
    SapiTest::TearDown();
  }
};

TEST_F(NullVoiceTest, KindsFourFiveAndFiftyFourRunThroughTheDispatcher) {
  sapi::RegisterSapiServers();
  for (int kind : {4, 5, 54}) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(speech::ServerStart(1, 3, 0, kind));
    EXPECT_EQ(speech::ServerType(), kind);
    speech::ServerSpeak("Bom dia.");
    EXPECT_FALSE(speech::ServerBusy(1));
    EXPECT_FALSE(speech::ServerBusy(0));
    speech::ServerStop();
    EXPECT_FALSE(speech::ServerBusy(0));
  }
  // A voice number beyond the one null voice: kind 4 fails, kind 5 takes
  // the first voice.
  EXPECT_FALSE(speech::ServerStart(2, 0, 0, 4));
  EXPECT_TRUE(speech::ServerStart(2, 0, 0, 5));
}

TEST_F(NullVoiceTest, TheNullVoiceIsListedByName) {
  std::vector<platform::ModeInfo> modes;
  std::vector<platform::VoiceToken> voices;
  std::string error;
  ASSERT_TRUE(sapi::Sapi4Modes(modes, error)) << error;
  ASSERT_TRUE(sapi::Sapi5Voices(voices, error)) << error;
  ASSERT_EQ(modes.size(), 1u);
  ASSERT_EQ(voices.size(), 1u);
  EXPECT_EQ(modes[0].identifier, "null");
  EXPECT_EQ(voices[0].name, "null");
}

}  // namespace
}  // namespace sapi_test
