// The SAPI 5 voice against a Speech Dispatcher of the test's own.
#include "sapi/sapi5.h"

#include <chrono>
#include <cstdlib>
#include <memory>

#include "platform/messages.h"
#include "platform/voices.h"
#include "sapi/servers.h"
#include "speech/dispatcher.h"
#include "tests/sapi/fixture.h"
#include "tests/sapi/speechd_server.h"

namespace sapi_test {
namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point t) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// The two copies of the driver.
struct Variant {
  const char* name;
  bool (*start)(int, int, int);
  void (*speak)(const std::string&);
  bool (*busy)();
  void (*stop)();
};
void PrintTo(const Variant& v, std::ostream* os) {
  *os << v.name;
}
const Variant kPlain{"plain", &sapi::Sapi5Start, &sapi::Sapi5Speak, &sapi::Sapi5Busy,
                     &sapi::Sapi5Stop};
const Variant kByName{"byname", &sapi::byname::Sapi5Start, &sapi::byname::Sapi5Speak,
                      &sapi::byname::Sapi5Busy, &sapi::byname::Sapi5Stop};

// One server for the whole suite, its default module the slow "said".
class Sapi5Test : public SapiTest, public ::testing::WithParamInterface<Variant> {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<SpeechdServer>("said"); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    SapiTest::SetUp();
    ASSERT_TRUE(server_->Running()) << server_->Error();
    setenv("SPEECHD_ADDRESS", server_->Address().c_str(), 1);
    server_->ClearSaid();
  }
  const Variant& V() const { return GetParam(); }
  // Waits (real time) until the voice is idle; false after 10 s.
  bool WaitIdle() {
    const auto start = Clock::now();
    while (V().busy()) {
      if (MsSince(start) > 10000) return false;
    }
    return true;
  }
  static std::unique_ptr<SpeechdServer> server_;
};
std::unique_ptr<SpeechdServer> Sapi5Test::server_;

TEST_P(Sapi5Test, StartSelectsTheVoiceAndRate) {
  struct Case {
    int voice, rate;
    std::string heardVoice, heardRate;
  };
  // The module has two voices, lento and slowen; the server's own rate is 30.
  const Case cases[] = {
      {1, -5, "lento", "-0.50"}, {2, 4, "slowen", "0.40"},   {2, 10, "slowen", "1.00"},
      {0, 7, "lento", "0.00"},   {3, 7, "lento", "0.00"},    {-1, 7, "lento", "0.00"},
      {1, 11, "lento", "0.30"},  {2, -11, "slowen", "0.30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.voice) + " " + std::to_string(c.rate));
    server_->ClearSaid();
    ASSERT_TRUE(V().start(c.voice, c.rate, 99));
    V().speak("ola");
    ASSERT_TRUE(server_->WaitSaid(1, 5000));
    const Said said = server_->SaidTexts().at(0);
    EXPECT_EQ(said.voice, c.heardVoice);
    EXPECT_EQ(said.rate, c.heardRate);
    EXPECT_EQ(said.text, "ola");
    V().stop();
    EXPECT_TRUE(WaitIdle());
  }
}

TEST_P(Sapi5Test, EmptyTextSpeaksOneSpaceAndMarksAreText) {
  ASSERT_TRUE(V().start(1, 0, 0));
  V().speak("");
  V().speak("<emph>ola</emph> &amp;");
  ASSERT_TRUE(server_->WaitSaid(2, 8000));
  const std::vector<Said> said = server_->SaidTexts();
  EXPECT_EQ(said.at(0).text, " ");
  EXPECT_EQ(said.at(1).text, "<emph>ola</emph> &amp;");
  V().stop();
}

TEST_P(Sapi5Test, BusyWhileSpeakingPostsTheWakeUpEveryCall) {
  ASSERT_TRUE(V().start(1, 0, 0));
  TakeWakeUps();
  V().speak("ola");
  ASSERT_TRUE(server_->WaitSaid(1, 5000));
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(V().busy());
    EXPECT_EQ(TakeWakeUps(), 1);
  }
  // A loop that sleeps in WaitMessage between checks runs on through the
  // two seconds of speech with no input at all: each check wakes the next.
  const auto start = Clock::now();
  int checks = 0;
  while (V().busy()) {
    ++checks;
    platform::WaitMessage();
    TakeWakeUps();
    ASSERT_LT(MsSince(start), 10000);
  }
  EXPECT_GT(checks, 10);
  EXPECT_FALSE(V().busy());
  EXPECT_EQ(TakeWakeUps(), 0);
}

TEST_P(Sapi5Test, StopEndsTheSpeechAtOnce) {
  ASSERT_TRUE(V().start(1, 0, 0));
  V().speak("ola");
  V().speak("mundo");
  ASSERT_TRUE(server_->WaitSaid(1, 5000));
  ASSERT_TRUE(V().busy());
  const auto start = Clock::now();
  V().stop();
  EXPECT_FALSE(V().busy());
  const long ms = MsSince(start);
  EXPECT_LT(ms, 250) << "stop took " << ms << " ms";
  RecordProperty("stop_ms", static_cast<int>(ms));
  // The queued text was discarded: the module only heard the stop's space.
  const std::vector<Said> said = server_->SaidTexts();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[1].text, " ");
}

TEST_P(Sapi5Test, NoSpeechDispatcherFailsTheStart) {
  setenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/tirvan/speechd.sock", 1);
  EXPECT_FALSE(V().start(1, 0, 0));
  // Speaking without a voice gives the default beep instead.
  const int beeps = platform::sim::Beeps();
  V().speak("ola");
  EXPECT_EQ(platform::sim::Beeps(), beeps + 1);
  EXPECT_FALSE(V().busy());
}

TEST_P(Sapi5Test, AServerThatWentAwayLeavesTheVoiceIdleAfterAStop) {
  SpeechdServer own("said");
  ASSERT_TRUE(own.Running()) << own.Error();
  ASSERT_TRUE(V().start(1, 0, 0));
  V().speak("ola");
  ASSERT_TRUE(own.WaitSaid(1, 5000));
  ASSERT_TRUE(V().busy());
  own.Stop();
  // No end comes from a server that is gone; the stop's own speak fails.
  V().stop();
  EXPECT_FALSE(V().busy());
  const int beeps = platform::sim::Beeps();
  V().speak("mundo");
  EXPECT_EQ(platform::sim::Beeps(), beeps + 1);
}

TEST_P(Sapi5Test, AServerKilledMidSpeechLeavesTheVoiceIdle) {
  SpeechdServer own("said");
  ASSERT_TRUE(own.Running()) << own.Error();
  ASSERT_TRUE(V().start(1, 0, 0));
  V().speak("ola");
  V().speak("mundo");
  ASSERT_TRUE(own.WaitSaid(1, 5000));
  ASSERT_TRUE(V().busy());
  own.Kill();
  // No end comes from a server that is gone: the voice sees the
  // connection close.
  const auto start = Clock::now();
  while (V().busy()) ASSERT_LT(MsSince(start), 5000);
  RecordProperty("idle_after_kill_ms", static_cast<int>(MsSince(start)));
  const int beeps = platform::sim::Beeps();
  V().speak("de novo");
  EXPECT_EQ(platform::sim::Beeps(), beeps + 1);
  EXPECT_FALSE(V().busy());
  V().stop();
  EXPECT_FALSE(V().busy());
}

INSTANTIATE_TEST_SUITE_P(Variants, Sapi5Test, ::testing::Values(kPlain, kByName),
                         [](const auto& info) { return std::string(info.param.name); });

// Other modules of the same kind of server.
class Sapi5ModuleTest : public SapiTest {};

TEST_F(Sapi5ModuleTest, EspeakNgVoicesSpeakToTheirEnd) {
  SpeechdServer server("espeak-ng");
  ASSERT_TRUE(server.Running()) << server.Error();
  std::vector<platform::VoiceToken> voices;
  std::string error;
  ASSERT_TRUE(sapi::Sapi5Voices(voices, error)) << error;
  ASSERT_GE(voices.size(), 2u);
  int brazilian = 0;
  for (std::size_t i = 0; i < voices.size(); ++i) {
    if (voices[i].language == "pt-BR" && voices[i].variant == "none") {
      brazilian = static_cast<int>(i) + 1;
    }
  }
  ASSERT_GT(brazilian, 0);
  ASSERT_TRUE(sapi::byname::Sapi5Start(brazilian, -2, 0));
  sapi::byname::Sapi5Speak("Bom dia.");
  const auto start = Clock::now();
  while (sapi::byname::Sapi5Busy()) ASSERT_LT(MsSince(start), 10000);
  EXPECT_FALSE(sapi::byname::Sapi5Busy());
}

TEST_F(Sapi5ModuleTest, AServerThatNeverEndsATextLeavesTheVoiceIdleInTime) {
  SpeechdServer server("said");
  ASSERT_TRUE(server.Running()) << server.Error();
  ASSERT_TRUE(sapi::Sapi5Start(1, 0, 0));
  sapi::Sapi5Speak("trava");  // begins, never ends
  ASSERT_TRUE(server.WaitSaid(1, 5000));
  const auto start = Clock::now();
  // A slow voice is not cut short: 10 s without a begin or an end are
  // allowed, plus a fifth of a second per character.
  while (MsSince(start) < 8000) ASSERT_TRUE(sapi::Sapi5Busy());
  while (sapi::Sapi5Busy()) ASSERT_LT(MsSince(start), 15000);
  RecordProperty("idle_after_ms", static_cast<int>(MsSince(start)));
}

TEST_F(Sapi5ModuleTest, VoiceNamesWithLineEndsAreSkipped) {
  SpeechdServer server("said", {"mau\rnome", "bom"});
  ASSERT_TRUE(server.Running()) << server.Error();
  std::vector<platform::VoiceToken> voices;
  std::string error;
  ASSERT_TRUE(sapi::Sapi5Voices(voices, error)) << error;
  std::vector<std::string> names;
  for (const auto& v : voices) names.push_back(v.name);
  EXPECT_EQ(names, (std::vector<std::string>{"lento", "slowen", "bom"}));
  // Voice 3 is the one after the skipped voice, for both kinds.
  struct Case {
    bool (*start)(int, int, int);
    void (*speak)(const std::string&);
    void (*stop)();
  };
  for (const Case& c :
       {Case{&sapi::Sapi5Start, &sapi::Sapi5Speak, &sapi::Sapi5Stop},
        Case{&sapi::byname::Sapi5Start, &sapi::byname::Sapi5Speak, &sapi::byname::Sapi5Stop}}) {
    server.ClearSaid();
    ASSERT_TRUE(c.start(3, 0, 0));
    c.speak("ola");
    ASSERT_TRUE(server.WaitSaid(1, 5000));
    EXPECT_EQ(server.SaidTexts().at(0).voice, "bom");
    c.stop();
  }
  // A name with a line end is never sent, by either call.
  std::unique_ptr<platform::Voice> voice = platform::Sapi5().CreateVoice(error);
  ASSERT_TRUE(voice) << error;
  ASSERT_TRUE(voice->PutVoice({"bom", "pt-BR", "MALE2"}));
  for (const char* name : {"mau\rnome", "mau\nnome", "bom\r", "bom\nSPEAK", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(voice->PutVoice({name, "pt-BR", "MALE2"}));
    EXPECT_FALSE(voice->PutPropertyByName("Voice", {name, "pt-BR", "MALE2"}));
  }
  server.ClearSaid();
  ASSERT_TRUE(voice->Speak("ola", platform::SVSFIsNotXML));
  ASSERT_TRUE(server.WaitSaid(1, 5000));
  EXPECT_EQ(server.SaidTexts().at(0).voice, "bom");
}

// Through the dispatcher, as the programs register the drivers.
TEST_F(Sapi5ModuleTest, DispatcherRoutesKindsToTheVoices) {
  SpeechdServer server("said");
  ASSERT_TRUE(server.Running()) << server.Error();
  sapi::RegisterSapiServers();
  struct Case {
    int kind;
    std::string voice;
  };
  for (const Case& c : {Case{54, "slowen"}, Case{5, "slowen"}, Case{0, "slowen"}}) {
    SCOPED_TRACE(c.kind);
    server.ClearSaid();
    ASSERT_TRUE(speech::ServerStart(2, 4, 0, c.kind));
    EXPECT_FALSE(speech::ServerBusy(1));
    speech::ServerSpeak("ola");
    ASSERT_TRUE(server.WaitSaid(1, 5000));
    EXPECT_EQ(server.SaidTexts().at(0).voice, c.voice);
    EXPECT_EQ(server.SaidTexts().at(0).rate, "0.40");
    EXPECT_TRUE(speech::ServerBusy(0));
    speech::ServerStop();
    EXPECT_FALSE(speech::ServerBusy(0));
  }
}

}  // namespace
}  // namespace sapi_test
