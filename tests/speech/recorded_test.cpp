// Recorded speech: what each operation plays, from which folder.
#include "speech/recorded.h"

#include <algorithm>

#include "console/input.h"
#include "platform/messages.h"
#include "platform/types.h"
#include "speech/dispatcher.h"
#include "speech/player.h"
#include "speech/testing.h"
#include "tests/speech/fixture.h"

namespace speech_test {
namespace {

namespace sim = platform::sim;

// Each fixture recording is 300 samples of one value, so the heard bytes
// tell which file played.
class RecordedTest : public SpeechTest {
 protected:
  void SetUp() override {
    SpeechTest::SetUp();
    prompts_ = driveC_ / "zemlar" / "som" / "quelta";
    letters_ = driveC_ / "zemlar" / "som" / "letras";
    synth_ = driveC_ / "zemlar" / "som" / "difones" / "letras";
    speech::PromptFolder = "c:\\zemlar\\som\\quelta\\";
    speech::LetterFolder = "c:\\zemlar\\som\\letras\\";
    speech::SynthLetterFolder = "c:\\zemlar\\som\\difones\\letras\\";
  }
  // Mono 8-bit sound holds one byte per sample, so `value` appears unchanged in every data byte of
  // the file.
  void Recording(const std::filesystem::path& path, std::uint8_t value) {
    WriteWav(path, 11025, 1, 8, Filled(300, value));
  }
  // The values of the recordings heard, in order.
  static std::vector<int> HeardValues() {
    // Only the first byte of each sound is read, so a sound with no bytes must not be among those
    // heard.
    std::vector<int> values;
    for (const auto& played : sim::Heard()) values.push_back(played.bytes.front());
    return values;
  }

  std::filesystem::path prompts_, letters_, synth_;
};

TEST_F(RecordedTest, TickIsMadeAtLoad) {
  const std::uint8_t* tick = speech::testing::TickSamples();
  // In unsigned 8-bit sound 128 is silence. The tick is 64 samples of sound, not all of them
  // silent, followed by 192 silent ones.
  EXPECT_TRUE(std::all_of(tick, tick + 64, [](auto b) { return b >= 128 && b <= 187; }));
  EXPECT_TRUE(std::any_of(tick, tick + 64, [](auto b) { return b != 128; }));
  EXPECT_TRUE(std::all_of(tick + 64, tick + 256, [](auto b) { return b == 128; }));
}

TEST_F(RecordedTest, TickPlaysUncutWithCortaFalaOn) {
  speech::CortaFala = true;
  speech::PlayTick();
  ASSERT_EQ(sim::Heard().size(), 1u);
  const std::uint8_t* tick = speech::testing::TickSamples();
  // All 256 bytes are compared, the silent tail included, so a cut at either end would show. The
  // flag must also still be on afterwards, so a tick cannot leave it switched off for later
  // speech.
  EXPECT_EQ(HeardBytes(), Bytes(tick, tick + 256));
  EXPECT_TRUE(speech::CortaFala);
}

TEST_F(RecordedTest, PromptFolderByFirstCharacter) {
  // The name with a leading underscore is found in the letter folder and the other in the prompt
  // folder. The missing file adds no entry, so three calls give two values.
  Recording(prompts_ / "qtCIMA.wav", 11);
  Recording(letters_ / "_HORA.wav", 22);
  speech::PlayPrompt("qtCIMA");
  speech::PlayPrompt("_HORA");
  speech::PlayPrompt("qtNADA");  // missing: silent
  EXPECT_EQ(HeardValues(), (std::vector<int>{11, 22}));
}

TEST_F(RecordedTest, PromptNameFromOutsideMustBeAPlainFileName) {
  // Real files wait at the places the bad names lead to, so silence proves that the name was
  // refused and not merely that no file was found.
  Recording(prompts_.parent_path() / "secret.wav", 33);
  Recording(prompts_ / "sub" / "x.wav", 44);
  Recording(letters_ / "_ok.wav", 55);
  // The explicit length 5 keeps the zero byte and the x after it inside the string. A player that
  // stopped reading at the zero would find _ok.wav and sound 55.
  for (const std::string& name :
       std::vector<std::string>{"../secret", "..\\secret", "sub/x", "sub\\x",
                                std::string("_ok\0x", 5), "_ok\x01", std::string(), ".", ".."}) {
    speech::PlayPrompt(name);
  }
  EXPECT_TRUE(sim::Heard().empty());
  // The plain name does play, which shows that the silence above came from the names and not from
  // the set-up.
  speech::PlayPrompt("_ok");
  EXPECT_EQ(HeardValues(), (std::vector<int>{55}));
}

TEST(PlainFileName, Cases) {
  struct Case {
    std::string name;
    bool plain;
  };
  // Only "." and ".." are refused among the dot names, so "..." passes. Bytes above 127 pass,
  // while control characters and 0x7f do not. The literal with \xe7 is split because the hex
  // escape would otherwise take in the a that follows.
  for (const Case& c : std::vector<Case>{{"qtCIMA", true},
                                         {"_65", true},
                                         {"a.b", true},
                                         {"...", true},
                                         {"\xe7"
                                          "ao",
                                          true},
                                         {"", false},
                                         {".", false},
                                         {"..", false},
                                         {"a/b", false},
                                         {"a\\b", false},
                                         {"/abs", false},
                                         {std::string("a\0b", 3), false},
                                         {"tab\there", false},
                                         {"del\x7f", false}}) {
    EXPECT_EQ(speech::IsPlainFileName(c.name), c.plain) << c.name;
  }
}

TEST_F(RecordedTest, SpeakCharPlaysItsCodeOrUnknown) {
  // The file name is the character's code in decimal: 'A' gives _65. 'B' has no file and falls
  // back to _unknown, newline and tab stay silent, and code 0 has its own file, so five calls give
  // three sounds.
  Recording(synth_ / "_65.wav", 65);
  Recording(synth_ / "_unknown.wav", 99);
  Recording(synth_ / "_0.wav", 50);
  speech::SpeakChar('A');
  speech::SpeakChar('B');  // no file
  speech::SpeakChar('\n');
  speech::SpeakChar('\t');
  speech::SpeakChar('\0');
  EXPECT_EQ(HeardValues(), (std::vector<int>{65, 99, 50}));
}

TEST_F(RecordedTest, SpellTextPlaysTabPromptAndStopsAtKey) {
  Recording(synth_ / "_65.wav", 65);
  Recording(synth_ / "_66.wav", 66);
  Recording(letters_ / "_FON9.wav", 9);
  // The tab's recording comes from the letter folder, while the letters around it come from the
  // synthesizer's letter folder.
  speech::SpellText("A\tB");
  EXPECT_EQ(HeardValues(), (std::vector<int>{65, 9, 66}));
  sim::ClearHeard();
  // The key is already waiting when the spelling begins, so not even the first letter may sound.
  sim::Press('X');
  speech::SpellText("AB");
  EXPECT_TRUE(sim::Heard().empty());
}

TEST_F(RecordedTest, PauseUnlessKeyWaitsInSlicesOf50) {
  std::uint64_t t = sim::Now();
  // 120 ms holds two whole slices of 50, so 100 ms pass and the remaining 20 are dropped. A pause
  // of 40 holds no slice and takes no time.
  speech::PauseUnlessKey(120);
  EXPECT_EQ(sim::Now() - t, 100u);
  t = sim::Now();
  speech::PauseUnlessKey(40);
  EXPECT_EQ(sim::Now(), t);
  // With a key waiting, even a pause of ten slices must return before the first one.
  sim::Press('X');
  t = sim::Now();
  speech::PauseUnlessKey(500);
  EXPECT_EQ(sim::Now(), t);
}

TEST_F(RecordedTest, BeepDiscardsKeysAndSoundsTheTone) {
  sim::Type("ab");
  speech::PlayBeep();
  EXPECT_FALSE(console::KeyWaiting());
  Bytes heard = HeardBytes();
  ASSERT_EQ(heard.size(), 512u);
  const std::uint8_t pattern[8] = {128, 112, 96, 80, 64, 80, 96, 112};
  // The tone repeats every 8 samples. The loop leaves out the last byte, because index 511 would
  // be pattern[7], 112, while the sound ends on 128, which is silence.
  for (std::size_t i = 0; i + 1 < heard.size(); ++i) ASSERT_EQ(heard[i], pattern[i % 8]) << i;
  EXPECT_EQ(heard.back(), 128);
}

TEST_F(RecordedTest, ReadKeyAndEchoSpeaksTheKey) {
  Recording(synth_ / "_97.wav", 97);
  // The key comes 700 ms after the call begins, so the read has to wait for it. Without Shift the
  // A key gives 'a', code 97, which is also the recording to be heard.
  sim::At(sim::Now() + 700, [] { sim::Press('A'); });
  EXPECT_EQ(speech::ReadKeyAndEcho(), 'a');
  EXPECT_GE(sim::Now(), 700u);
  EXPECT_EQ(HeardValues(), (std::vector<int>{97}));
}

TEST_F(RecordedTest, ReadKeyAndEchoOfArrowLeavesTheCodeQueued) {
  // The recording for code 0 exists, so the silence below cannot come from a missing file.
  Recording(synth_ / "_0.wav", 50);
  sim::Press(platform::VK_UP);
  EXPECT_EQ(speech::ReadKeyAndEcho(), 0);
  // The 72 still waiting stops the echo of the 0 at once.
  EXPECT_TRUE(sim::Heard().empty());
  // The check is an ASSERT so that TakeKey is not called with nothing queued.
  ASSERT_TRUE(console::KeyWaiting());
  EXPECT_EQ(console::TakeKey(), 72);
}

TEST_F(RecordedTest, ImageAndWaitReturnsAtTheEndOrAtAKey) {
  Bytes image = WavImage(11025, 1, 8, Filled(11025, 90));  // one second
  std::uint64_t t = sim::Now();
  speech::PlayWaveImageAndWait(image.data(), image.size());
  // The image lasts 1000 ms; the bound of 995 leaves 5 ms for rounding.
  EXPECT_GE(sim::Now(), t + 995);
  EXPECT_FALSE(speech::WaveBusy());
  t = sim::Now();
  // The key falls 300 ms into the second playing. Returning before 400 ms shows that the rest of
  // the second was not waited for.
  sim::At(t + 300, [] { sim::Press('X'); });
  speech::PlayWaveImageAndWait(image.data(), image.size());
  EXPECT_GE(sim::Now(), t + 300);
  EXPECT_LT(sim::Now(), t + 400);
  EXPECT_TRUE(speech::StopRequested);
}

bool QueueHolds(platform::UINT message) {
  // The queue is read until it is empty, even after a match, so a second call in a row cannot find
  // what the first one saw.
  platform::Msg msg;
  bool found = false;
  while (platform::PeekMessage(msg, 0, true)) found = found || msg.message == message;
  return found;
}

TEST_F(RecordedTest, StopSpeechStopsSoundAndPostsWakeUp) {
  Bytes samples = Filled(11025, 90);
  speech::PlayPcm(samples.data(), samples.size(), 11025, 1, 8);
  // The flag is cleared after the sound starts, so the true seen below can only come from
  // StopSpeech.
  speech::StopRequested = false;
  speech::StopSpeech();
  EXPECT_TRUE(speech::StopRequested);
  EXPECT_EQ(speech::BuffersInFlight, 0);
  EXPECT_TRUE(QueueHolds(platform::WM_SPEECH_STOPPED));
}

// The fake driver functions share these two counters, so a test that uses them sets them first.
int fakeStops = 0;
int fakeBusyChecks = 0;
// Busy for four checks and idle from the fifth. Each check posts a wake-up, which gives the
// waiting loop a reason to check again.
bool FakeBusy(int) {
  ++fakeBusyChecks;
  speech::PostServerWakeUp();
  return fakeBusyChecks < 5;
}
void FakeStop() {
  ++fakeStops;
}

TEST_F(RecordedTest, ServerSpeechIsWaitedForAndStopped) {
  fakeStops = 0;
  fakeBusyChecks = 0;
  speech::ServerDriver driver;
  driver.busy = &FakeBusy;
  driver.stop = &FakeStop;
  speech::RegisterServer(speech::ServerClass::Sapi5, driver);
  speech::ServerActive = true;
  speech::PendingServerSpeech = true;
  // The server's wake-ups keep the wait going without any input.
  speech::WaitPendingSpeech();
  EXPECT_EQ(fakeBusyChecks, 5);
  EXPECT_FALSE(speech::PendingServerSpeech);
  // A key stops the server while it speaks.
  fakeBusyChecks = 0;
  sim::Press('X');
  // FakeBusy would answer true here, its count being 1, yet the result is false: the waiting key
  // stops the server, once, and that ends the speech.
  EXPECT_FALSE(speech::SpeechBusy());
  EXPECT_EQ(fakeStops, 1);
}

TEST_F(RecordedTest, StopOfRuleTtsServerEvenWhenIdle) {
  fakeStops = 0;
  // The next check makes the count 101, which is not below 5, so the server reports idle from the
  // start. Both stops must reach it all the same.
  fakeBusyChecks = 100;  // idle
  speech::ServerDriver driver;
  driver.busy = &FakeBusy;
  driver.stop = &FakeStop;
  speech::RegisterServer(speech::ServerClass::RuleTts, driver);
  speech::ServerStart(0, 0, 0, 3);
  speech::ServerActive = true;
  speech::ConfiguredServerKind = 3;
  speech::StopSpeechTwice();
  EXPECT_EQ(fakeStops, 2);
}

TEST(WaveHeader, CanonicalFields) {
  std::uint8_t h[44];
  speech::MakeWaveHeader(h, 1000, 11025, 1, 8);
  EXPECT_EQ(std::string(h, h + 4), "RIFF");
  // The size field counts everything after its own first 8 bytes: 36 bytes of header and 1000 of
  // data. Two of its four little-endian bytes are enough for values below 65536.
  EXPECT_EQ(h[4] | h[5] << 8, 1036);
  EXPECT_EQ(std::string(h + 8, h + 16), "WAVEfmt ");
  EXPECT_EQ(h[16], 16);
  EXPECT_EQ(h[20], 1);
  EXPECT_EQ(h[22], 1);
  EXPECT_EQ(h[24] | h[25] << 8, 11025);
  // Bytes per second: 11025 samples, one channel, one byte each. It equals the sample rate only
  // because the sound is mono and 8-bit.
  EXPECT_EQ(h[28] | h[29] << 8, 11025);
  EXPECT_EQ(h[32], 1);
  EXPECT_EQ(h[34], 8);
  EXPECT_EQ(std::string(h + 36, h + 40), "data");
  EXPECT_EQ(h[40] | h[41] << 8, 1000);
}

}  // namespace
}  // namespace speech_test
