// The dispatcher: routing by kind, the wait for idle, the pump, message 2980.
#include "speech/dispatcher.h"

#include "console/input.h"
#include "platform/messages.h"
#include "platform/types.h"
#include "tests/speech/fixture.h"

namespace speech_test {
namespace {

namespace sim = platform::sim;
using speech::ServerClass;

// Fake servers that log which one was called, and with what.
std::vector<std::string> calls;
// Simulated time until which each fake answers busy. At 0 they are idle at once, since the
// unsigned clock is not below 0.
int busyUntilMs = 0;

// A driver is made of plain function pointers with no object behind them, so the template argument
// gives each server its own functions and its number in the log.
template <int Id>
struct Fake {
  static bool Start(int voice, int rate, int pitch) {
    calls.push_back(std::to_string(Id) + " start " + std::to_string(voice) + "," +
                    std::to_string(rate) + "," + std::to_string(pitch));
    return true;
  }
  static void Speak(const std::string& text) {
    calls.push_back(std::to_string(Id) + " speak " + text);
  }
  // Logs before it answers, so every poll made during a wait leaves an entry that tests can count.
  static bool Busy(int mode) {
    calls.push_back(std::to_string(Id) + " busy " + std::to_string(mode));
    return sim::Now() < static_cast<std::uint64_t>(busyUntilMs);
  }
  static void Stop() { calls.push_back(std::to_string(Id) + " stop"); }
  static speech::ServerDriver Driver() { return {&Start, &Speak, &Busy, &Stop}; }
};

class DispatcherTest : public SpeechTest {
 protected:
  // The log and the busy time are globals that outlive a test, so both are cleared here.
  void SetUp() override {
    SpeechTest::SetUp();
    calls.clear();
    busyUntilMs = 0;
  }
  void RegisterAll() {
    speech::RegisterServer(ServerClass::RuleTts, Fake<3>::Driver());
    speech::RegisterServer(ServerClass::Sapi4, Fake<4>::Driver());
    speech::RegisterServer(ServerClass::Sapi5Late, Fake<54>::Driver());
    speech::RegisterServer(ServerClass::Sapi5, Fake<5>::Driver());
  }
};

TEST_F(DispatcherTest, ServerTypeIsFiveUntilStarted) {
  EXPECT_EQ(speech::ServerType(), 5);
}

TEST_F(DispatcherTest, RoutesTheFourOperationsByKind) {
  struct Case {
    int kind;
    std::string server;
  };
  RegisterAll();
  for (const Case& c :
       std::vector<Case>{{3, "3"}, {4, "4"}, {54, "54"}, {0, "5"}, {5, "5"}, {7, "5"}, {-1, "5"}}) {
    calls.clear();
    EXPECT_TRUE(speech::ServerStart(1, 2, 3, c.kind));
    // The kind is kept as it was given, so 7 stays 7 although the Sapi5 server handles it.
    EXPECT_EQ(speech::ServerType(), c.kind);
    speech::ServerSpeak("ola");
    speech::ServerBusy(0);
    speech::ServerStop();
    // "busy 1" comes from the wait inside ServerStart, which asks with mode 1 and needs one poll
    // as the fake is idle; "busy 0" is the test's own call.
    EXPECT_EQ(calls, (std::vector<std::string>{c.server + " start 1,2,3", c.server + " busy 1",
                                               c.server + " speak ola", c.server + " busy 0",
                                               c.server + " stop"}))
        << c.kind;
  }
}

// A failed start still records the kind, and speaking or stopping with no server registered must
// simply return.
TEST_F(DispatcherTest, NoServerBehindAKindAnswersFalse) {
  for (int kind : {3, 4, 54, 0, 5}) {
    EXPECT_FALSE(speech::ServerStart(1, 0, 0, kind)) << kind;
    EXPECT_EQ(speech::ServerType(), kind);
    EXPECT_FALSE(speech::ServerBusy(0));
    speech::ServerSpeak("x");
    speech::ServerStop();
  }
}

TEST_F(DispatcherTest, StartReturnsOnceTheServerIsIdle) {
  RegisterAll();
  busyUntilMs = static_cast<int>(sim::Now()) + 300;
  EXPECT_TRUE(speech::ServerStart(0, 0, 0, 5));
  EXPECT_GE(sim::Now(), static_cast<std::uint64_t>(busyUntilMs));
  EXPECT_LT(sim::Now(), static_cast<std::uint64_t>(busyUntilMs) + 100);
  // The start plus polls at 0, 50, 100, 150, 200 and 250 ms already make 7 entries.
  EXPECT_GE(calls.size(), 7u);  // busy checks 50 ms apart
}

bool FailingStart(int, int, int) {
  return false;
}
bool AlwaysBusy(int) {
  return true;
}

// AlwaysBusy would hold up any wait for idle, so an unmoved clock proves that the failed start
// skipped it. Speak and Stop may be null because nothing here calls them.
TEST_F(DispatcherTest, FailedStartDoesNotWait) {
  speech::RegisterServer(ServerClass::Sapi4, {&FailingStart, nullptr, &AlwaysBusy, nullptr});
  std::uint64_t t = sim::Now();
  EXPECT_FALSE(speech::ServerStart(0, 0, 0, 4));
  EXPECT_EQ(sim::Now(), t);
}

// No server is registered, so the messages must be pumped even when there is nobody to ask.
TEST_F(DispatcherTest, BusyDispatchesPendingMessagesFirst) {
  console::KeyWaiting();  // the window exists
  sim::Press('A');
  speech::ServerBusy(0);
  platform::Msg msg;
  EXPECT_FALSE(platform::PeekMessage(msg, 0, false));
}

TEST_F(DispatcherTest, WakeUpMessageGoesToTheConsoleWindow) {
  console::KeyWaiting();
  // Empties the queue, so that the message peeked below can only be the wake-up.
  console::PumpAllMessages();
  speech::PostServerWakeUp();
  platform::Msg msg;
  ASSERT_TRUE(platform::PeekMessage(msg, 0, true));
  EXPECT_EQ(msg.message, platform::WM_SERVER_SPEAKING);
  EXPECT_NE(msg.hwnd, 0);
  EXPECT_EQ(msg.wParam, 0u);
  EXPECT_EQ(msg.lParam, 0);
}

}  // namespace
}  // namespace speech_test
