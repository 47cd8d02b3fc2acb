// The SAPI 4 voice: libespeak-ng playing through the simulated device.
#include "sapi/sapi4.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <numeric>
#include <thread>

#include "platform/clock.h"
#include "sapi/servers.h"
#include "speech/dispatcher.h"
#include "speech/player.h"
#include "tests/sapi/fixture.h"

namespace sapi_test {
namespace {

namespace sim = platform::sim;
namespace es = platform;
using Clock = std::chrono::steady_clock;

// Waits in real time, leaving the simulated clock alone.
bool WaitReal(const std::function<bool()>& done, int timeoutMs = 10000) {
  // The limit counts real time on a steady clock, so it still expires when the simulated clock
  // stands still. The condition is tested before the deadline, so one that already holds returns
  // true without a sleep. It may be called thousands of times and has to be cheap.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The 16-bit samples the simulated device heard.
std::vector<std::int16_t> HeardSamples() {
  std::vector<std::int16_t> samples;
  for (const sim::Played& p : sim::Heard()) {
    // Samples are joined low byte first. The test on i + 1 drops an odd last byte instead of
    // reading past the end.
    for (std::size_t i = 0; i + 1 < p.bytes.size(); i += 2)
      samples.push_back(static_cast<std::int16_t>(p.bytes[i] | (p.bytes[i + 1] << 8)));
  }
  return samples;
}

// Root mean square, the measure of loudness that tells speech from silence. An empty list gives 0
// and avoids a division by zero.
double Rms(const std::vector<std::int16_t>& s) {
  if (s.empty()) return 0;
  double sum = 0;
  // The cast makes the product a double, so squares of loud samples add up without integer
  // overflow.
  for (std::int16_t v : s) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(s.size()));
}

class Sapi4Test : public SapiTest {
 protected:
  void SetUp() override {
    // Has to come before the base SetUp, which hands options_ to the simulated platform.
    options_.audioDevices = {"Placa", "Fones"};
    SapiTest::SetUp();
    // Device numbers count from 0, so 1 is "Fones", the second name above.
    speech::WaveDevice = 1;  // as SAIDADEAUDIO=Fones gives it
  }
  // Speaks, then lets virtual time run until the sound has ended.
  void SpeakToTheEnd(const std::string& text) {
    // Works in two phases because the engine runs in real time and the device in virtual time. The
    // first wait lets the engine hand over its samples while the clock stands still, so the text
    // must fit in the device's 10 s of sound ahead or the wait times out.
    sapi::Sapi4Speak(text);
    ASSERT_TRUE(WaitReal([] { return !sapi::Sapi4Busy(1); }));
    // Up to 2000 steps of 100 ms give 200 s of virtual time. The real pause in each step lets the
    // engine's side catch up with the clock.
    for (int i = 0; i < 2000 && sapi::Sapi4Busy(0); ++i) {
      platform::Sleep(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(sapi::Sapi4Busy(0));
  }
  // Gives "none" both for a missing engine and for an engine without a selected mode.
  static std::string SelectedMode() {
    es::ModeInfo mode;
    es::Engine* engine = sapi::testing::Sapi4Engine();
    if (engine == nullptr || !engine->ModeGet(mode)) return "none";
    return mode.identifier;
  }
};

TEST_F(Sapi4Test, ModesAreEspeakNgVoicesBrazilianFirst) {
  std::vector<es::ModeInfo> modes;
  std::string error;
  ASSERT_TRUE(sapi::Sapi4Modes(modes, error)) << error;
  ASSERT_GT(modes.size(), 50u);
  EXPECT_EQ(modes[0].identifier, "roa/pt-BR");
  EXPECT_EQ(modes[0].language, "pt-br");
  EXPECT_EQ(modes[1].language, "pt");
}

TEST_F(Sapi4Test, VoiceNumberPicksTheMode) {
  std::vector<es::ModeInfo> modes;
  std::string error;
  ASSERT_TRUE(sapi::Sapi4Modes(modes, error)) << error;
  const int count = static_cast<int>(modes.size());
  struct Case {
    int voice;
    bool started;
    std::string mode;
  };
  // Voice numbers count from 1, and 0 also means the first mode: 3 gives modes[2]. The case past
  // the end runs last, after a start that worked, so "none" also shows that a failed start doesn't
  // keep the previous mode.
  const Case cases[] = {
      {0, true, modes[0].identifier}, {1, true, modes[0].identifier},
      {3, true, modes[2].identifier}, {count, true, modes.back().identifier},
      {count + 1, false, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.voice);
    EXPECT_EQ(sapi::Sapi4Start(c.voice, 0, 0), c.started);
    EXPECT_EQ(SelectedMode(), c.mode);
  }
}

TEST_F(Sapi4Test, SpeedAndPitchZeroLeaveEspeakNgsOwn) {
  struct Case {
    int rate, pitch;
    unsigned speed;
    std::uint16_t hertz;
  };
  // espeak-ng's own: 175 words per minute, pitch 50 (100 Hz).
  const Case cases[] = {
      {0, 0, 175, 100}, {250, 0, 250, 100},   {0, 150, 175, 150},
      {12, 0, 80, 100}, {900, 400, 450, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.pitch));
    ASSERT_TRUE(sapi::Sapi4Start(1, c.rate, c.pitch));
    es::Attributes* attributes = sapi::testing::Sapi4Engine()->QueryAttributes();
    unsigned speed = 0;
    std::uint16_t hertz = 0;
    ASSERT_TRUE(attributes->SpeedGet(speed));
    ASSERT_TRUE(attributes->PitchGet(hertz));
    EXPECT_EQ(speed, c.speed);
    EXPECT_EQ(hertz, c.hertz);
  }
}

TEST_F(Sapi4Test, SpeedReachesTheSynthesizer) {
  const std::string text = "Uma frase para medir a velocidade da fala.";
  ASSERT_TRUE(sapi::Sapi4Start(1, 0, 0));
  SpeakToTheEnd(text);
  const std::size_t normal = HeardSamples().size();
  // Without this the second count would include the samples of the first.
  sim::ClearHeard();
  ASSERT_TRUE(sapi::Sapi4Start(1, 350, 0));
  SpeakToTheEnd(text);
  const std::size_t fast = HeardSamples().size();
  ASSERT_GT(normal, 22050u);
  // 350 is twice the default 175, so about half the samples are expected; 70% leaves room for
  // parts that don't shrink in proportion.
  EXPECT_LT(fast, normal * 7 / 10) << normal << " " << fast;
}

TEST_F(Sapi4Test, TextPieces) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  // Spaces and control characters go from both ends first, then a lone digit gets a full stop: "
  // 7\r\n" becomes "7.". Two digits or a single letter stay as they are, and text with nothing
  // left gives no pieces.
  const Case cases[] = {
      {"7", {"7."}}, {"  7\r\n", {"7."}}, {"77", {"77"}}, {"a", {"a"}},
      {"   ", {}},   {"\t\x01 ", {}},     {"", {}},       {" \tBom dia!\x1f ", {"Bom dia!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sapi::Sapi4Pieces(c.text), c.pieces);
  }
}

TEST_F(Sapi4Test, LongTextIsSplitAtSentencesWithNothingLost) {
  std::string text;
  while (text.size() < 150000) text += "Uma frase curta. Outra frase, sem fim ";
  // The repeated text is 38 bytes, so 3948 copies make 150024 bytes: two cuts at the 64000 limit
  // and a shorter rest.
  const std::vector<std::string> pieces = sapi::Sapi4Pieces(text);
  ASSERT_EQ(pieces.size(), 3u);
  std::string joined;
  for (const std::string& p : pieces) {
    EXPECT_LE(p.size(), sapi::kSapi4BufferSize);
    joined += p;
  }
  std::string trimmed = text;
  while (trimmed.back() == ' ') trimmed.pop_back();
  EXPECT_EQ(joined, trimmed);
  EXPECT_EQ(pieces[0].substr(pieces[0].size() - 2), ". ");
  EXPECT_EQ(pieces[1].substr(pieces[1].size() - 2), ". ");

  // No sentence end: after the last space; no space at all: at the limit.
  const std::string words(63990, 'a');
  // 63990 letters, a space and 20 more letters make 64011 bytes, just over the limit, so the cut
  // falls back to the space, which stays with the first piece.
  const auto atSpace = sapi::Sapi4Pieces(words + " bbbbbbbbbbbbbbbbbbbb");
  ASSERT_EQ(atSpace.size(), 2u);
  EXPECT_EQ(atSpace[0], words + " ");
  const auto atLimit = sapi::Sapi4Pieces(std::string(130000, 'c'));
  ASSERT_EQ(atLimit.size(), 3u);
  EXPECT_EQ(atLimit[0].size(), 64000u);
  EXPECT_EQ(atLimit[2].size(), 2000u);
}

TEST_F(Sapi4Test, SamplesAreHeardOnThePlayersDevice) {
  ASSERT_TRUE(sapi::Sapi4Start(1, 0, 0));
  SpeakToTheEnd("Bom dia, tudo bem?");
  ASSERT_FALSE(sim::Heard().empty());
  for (const sim::Played& p : sim::Heard()) {
    EXPECT_EQ(p.device, 1);
    EXPECT_EQ(p.format.samplesPerSec, 22050u);
    EXPECT_EQ(p.format.bitsPerSample, 16);
    EXPECT_EQ(p.format.channels, 1);
  }
  const std::vector<std::int16_t> samples = HeardSamples();
  // About a second of speech, not silence.
  EXPECT_GT(samples.size(), 22050u / 2);
  EXPECT_LT(samples.size(), 22050u * 4);
  EXPECT_GT(Rms(samples), 300.0);
}

TEST_F(Sapi4Test, EngineTookAllTextWhileAudioStillPlays) {
  ASSERT_TRUE(sapi::Sapi4Start(1, 0, 0));
  sapi::Sapi4Speak("Bom dia, tudo bem?");
  // Started as it was taken: never seen as neither started nor sounding.
  EXPECT_TRUE(sapi::Sapi4Busy(0));
  // The simulated device plays only as virtual time passes: once the engine
  // has handed over all its samples, the sound is still to come.
  ASSERT_TRUE(WaitReal([] { return !sapi::Sapi4Busy(1); }));
  EXPECT_FALSE(sapi::Sapi4Busy(1));
  EXPECT_TRUE(sapi::Sapi4Busy(0));
  EXPECT_TRUE(sapi::AudioActive);
  // Ten virtual seconds outlast this short sentence. The wait after it is in real time, since the
  // finished buffers may be counted off a little later.
  platform::Sleep(10000);
  ASSERT_TRUE(WaitReal([] { return !sapi::Sapi4Busy(0); }));
  EXPECT_EQ(sapi::BufferCount, 0);
}

TEST_F(Sapi4Test, SpacesOnlySpeakNothing) {
  ASSERT_TRUE(sapi::Sapi4Start(1, 0, 0));
  sapi::Sapi4Speak("    ");
  EXPECT_FALSE(sapi::Sapi4Busy(0));
  // Real time, so that a late write from the engine would still be caught.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(sim::Heard().empty());
}

TEST_F(Sapi4Test, StopWhenNothingPlaysOnlyClearsTheCounterAndFlag) {
  ASSERT_TRUE(sapi::Sapi4Start(1, 0, 0));
  // A count left over with no sound playing. The unchanged clock then proves that the stop skipped
  // its pauses.
  sapi::BufferCount = 3;
  const std::uint64_t before = sim::Now();
  sapi::Sapi4Stop();
  EXPECT_EQ(sim::Now(), before);  // no pause, no reset
  EXPECT_EQ(sapi::BufferCount, 0);
  EXPECT_FALSE(sapi::AudioActive);
}

TEST_F(Sapi4Test, StopCutsTheSound) {
  ASSERT_TRUE(sapi::Sapi4Start(1, 0, 0));
  sapi::Sapi4Speak("Uma frase bem longa, que dura alguns segundos para ser dita inteira.");
  ASSERT_TRUE(WaitReal([] { return !sapi::Sapi4Busy(1); }));
  // Taken before the stop, which cuts the device's record down to what sounded.
  std::size_t whole = 0;
  for (const sim::Played& p : sim::Heard()) whole += p.bytes.size();
  platform::Sleep(300);
  const std::uint64_t before = sim::Now();
  sapi::Sapi4Stop();
  EXPECT_EQ(sim::Now() - before, 200u);  // 50 ms, the reset, 150 ms
  EXPECT_FALSE(sapi::Sapi4Busy(0));
  // What sounded: the 350 ms before the reset.
  const std::size_t heard = HeardSamples().size();
  // 350 ms at 22050 samples per second is about 7717 samples, give or take 441 (20 ms).
  EXPECT_NEAR(static_cast<double>(heard), 22050 * 0.35, 22050 * 0.02) << whole;
  // Bytes against samples: at two bytes a sample, this asks for more than twice as much sound
  // written as heard.
  EXPECT_GT(whole, heard * 4);
  // The engine speaks again after a stop.
  sim::ClearHeard();
  SpeakToTheEnd("Outra.");
  EXPECT_FALSE(sim::Heard().empty());
}

TEST_F(Sapi4Test, ALongTextStreamsWithBoundedSoundAhead) {
  std::string text;
  for (int i = 1; i <= 40; ++i)
    text += "Esta e a frase numero " + std::to_string(i) + " do texto. ";
  ASSERT_TRUE(sapi::Sapi4Start(1, 0, 0));
  sapi::Sapi4Speak(text);
  auto written = [] {
    std::size_t bytes = 0;
    for (const sim::Played& p : sim::Heard()) bytes += p.bytes.size();
    return bytes;
  };
  // Virtual time stands still: nothing is played, so the engine writes
  // until the device holds its 10 s ahead, then waits.
  std::size_t before = 0, now = 0;
  // Two equal totals 300 ms apart mean that the writing has stalled. Requiring more than 0 keeps
  // the time before the first write from passing as a stall.
  ASSERT_TRUE(WaitReal([&] {
    before = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    now = written();
    return now > 0 && now == before;
  }));
  const std::size_t perSecond = 22050 * 2;
  // Still busy here means the engine is waiting for room, not that it ran out of text.
  EXPECT_TRUE(sapi::Sapi4Busy(1)) << "the whole text was synthesized ahead";
  EXPECT_GT(now, perSecond * 9);
  // 10 s are 441000 bytes; the extra fifth of a second allows for the last buffer going over.
  EXPECT_LE(now, perSecond * 10 + perSecond / 5);
  RecordProperty("ahead_bytes", static_cast<int>(now));
  // As time passes the rest comes, all of it.
  for (int i = 0; i < 4000 && sapi::Sapi4Busy(0); ++i) {
    platform::Sleep(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(sapi::Sapi4Busy(0));
  const std::size_t seconds = written() / perSecond;
  EXPECT_GT(seconds, 60u);
  EXPECT_LT(seconds, 150u);
}

TEST_F(Sapi4Test, KindFourThroughTheDispatcher) {
  sapi::RegisterSapiServers();
  ASSERT_TRUE(speech::ServerStart(1, 230, 0, 4));
  unsigned speed = 0;
  sapi::testing::Sapi4Engine()->QueryAttributes()->SpeedGet(speed);
  EXPECT_EQ(speed, 230u);
  speech::ServerSpeak("Oi.");
  // The driver is polled directly, then the dispatcher must report the same two states: text all
  // taken, sound still to come.
  ASSERT_TRUE(WaitReal([] { return !sapi::Sapi4Busy(1); }));
  EXPECT_FALSE(speech::ServerBusy(1));
  EXPECT_TRUE(speech::ServerBusy(0));
  speech::ServerStop();
  EXPECT_FALSE(speech::ServerBusy(0));
}

}  // namespace
}  // namespace sapi_test
