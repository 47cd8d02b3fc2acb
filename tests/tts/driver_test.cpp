// The TTS driver and its speech-server adapter: with a scripted MBROLA
// library for the driver's own logic, with the mbrola program, the br4 voice
// and the shipped data for the whole path.
#include "tts/driver.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator, which mallinfo2 does not see.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/input.h"
#include "platform/library.h"
#include "platform/mbrola/mbrola.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/sim/sim.h"
#include "platform/text.h"
#include "speech/dispatcher.h"
#include "speech/player.h"
#include "speech/recorded.h"
#include "speech/testing.h"
#include "tests/speech/fixture.h"
#include "tts/mbrola.h"
#include "tts/normalize.h"
#include "tts/phonemes.h"

namespace tts_test {
namespace {

namespace fs = std::filesystem;
namespace mb = platform::mbrola;

// ---- a scripted library ----

struct Fake {
  int initResult = 0;
  std::vector<std::string> inits;
  std::vector<std::string> written;
  int failWrite = -1;    // index of the write that fails
  bool failAll = false;  // every write fails
  std::function<void()> onWrite;
  std::vector<int> reads;     // sample counts handed out after the flush
  std::vector<int> noErrors;  // setNoError_MBR values
  int resets = 0, closes = 0, flushes = 0;
  bool flushed = false;
  bool switchesOnDuringSpeech = false;
  int frequency = 16000;
};
// The exports are plain function pointers with no context argument, so their state has to be
// global. SetUp replaces it with a fresh Fake for each test.
Fake fake;

int FakeInit(const char* path) {
  fake.inits.push_back(path);
  fake.flushed = false;
  return fake.initResult;
}
int FakeWrite(const char* line) {
  if (speech::Rapidinho || speech::CortaFala) fake.switchesOnDuringSpeech = true;
  const int index = static_cast<int>(fake.written.size());
  fake.written.push_back(line);
  if (fake.onWrite) fake.onWrite();
  return index == fake.failWrite || fake.failAll ? -1 : 0;
}
int FakeFlush() {
  ++fake.flushes;
  fake.flushed = true;
  return 0;
}
int FakeRead(short* buffer, int wanted) {
  if (!fake.flushed || fake.reads.empty()) return 0;
  const int n = std::min(fake.reads.front(), wanted);
  fake.reads.erase(fake.reads.begin());
  for (int i = 0; i < n; ++i) buffer[i] = 1000;
  return n;
}
void FakeReset() {
  ++fake.resets;
  fake.flushed = false;
}
void FakeClose() {
  ++fake.closes;
}
void FakeNoError(int v) {
  fake.noErrors.push_back(v);
}
int FakeFreq() {
  return fake.frequency;
}
int FakeLastError() {
  return 0;
}

std::vector<platform::LibraryExport> FakeExports() {
  std::vector<platform::LibraryExport> exports = mb::Exports();
  auto put = [&](const char* name, auto fn) {
    for (auto& e : exports) {
      if (std::string(e.name) == name) e.proc = reinterpret_cast<platform::FARPROC>(fn);
    }
  };
  put("init_MBR", &FakeInit);
  put("write_MBR", &FakeWrite);
  put("flush_MBR", &FakeFlush);
  put("read_MBR", &FakeRead);
  put("reset_MBR", &FakeReset);
  put("close_MBR", &FakeClose);
  put("setNoError_MBR", &FakeNoError);
  put("getFreq_MBR", &FakeFreq);
  put("lastError_MBR", &FakeLastError);
  return exports;
}

fs::path ShippedData() {
  const char* build = std::getenv("TIRVAN_BUILD_DIR");
  return fs::path(build ? build : ".") / "share" / "tirvan" / "zemlar" / "ilvartts";
}

class DriverTest : public speech_test::SpeechTest {
 protected:
  // The base fixture goes first. The factors are reset because they are global and FactorFormulas
  // leaves other values behind.
  void SetUp() override {
    SpeechTest::SetUp();
    fake = Fake{};
    tts::testing::ResetProsody();
    tts::TtsSetFactors(1.0, 1.0);
  }
  void TearDown() override {
    // Closing goes through the function table, so it must come before the unload. The pointer is
    // tested because a test may end with no library loaded.
    if (tts::Mbrola.close_MBR) tts::Mbrola.close_MBR();
    tts::UnloadMbrola();
    mb::testing::SetWriteHook(nullptr);
    platform::testing::ClearLibraries();
    tts::testing::ResetProsody();
    unsetenv("TIRVAN_MBROLA");
    SpeechTest::TearDown();
  }
  // Tiny data files: one rule per letter, nothing else.
  std::string Files() {
    const fs::path dir = root_ / "data";
    fs::create_directories(dir);
    std::string rules;
    // Adding 32 turns a capital into its small letter in ASCII: 'A' is 65 and 'a' is 97, which
    // gives the rule "(A)=a".
    for (char c = 'A'; c <= 'Z'; ++c) rules += std::string("(") + c + ")=" + char(c + 32) + "\n";
    std::ofstream(dir / "t.nrl") << rules;
    std::ofstream(dir / "t.exc") << "";
    std::ofstream(dir / "t.abr") << "";
    std::ofstream(dir / "t.pro") << W("[DURAÇÃO]\na = 100\n[CHAVES]\n[PROSÓDIA]\n");
    std::ofstream(dir / "t.dfn") << "_-_\n_-a\na-_\n";
    // The common stem of the five files; callers append the extension.
    return (dir / "t").string();
  }
  bool InitFake() {
    // The library has to be served before InitTts, which loads it by this name.
    platform::testing::ServeLibrary("mbrola.dll", FakeExports());
    const std::string f = Files();
    return tts::InitTts("br4", f + ".nrl", f + ".exc", f + ".abr", f + ".pro", f + ".dfn");
  }
  // Lets the simulated device play everything queued.
  static void PlayOut() {
    // The count bounds the wait, so a device that stays busy ends in a failed expectation instead
    // of a hang.
    for (int i = 0; i < 100000 && speech::WaveBusy(); ++i) console::Pause(10);
  }
  static std::size_t HeardData() {
    std::size_t n = 0;
    for (const auto& p : platform::sim::Heard()) n += p.bytes.size();
    return n;
  }
};

TEST_F(DriverTest, InitTtsFailures) {
  // With this value no library can be started, so InitTts fails before the file names matter.
  setenv("TIRVAN_MBROLA", "none", 1);
  EXPECT_FALSE(tts::InitTts("br4", "", "", "", "", ""));
  unsetenv("TIRVAN_MBROLA");

  // init_MBR fails: the library is unloaded again.
  fake.initResult = -1;
  EXPECT_FALSE(InitFake());
  EXPECT_EQ(tts::Mbrola.handle, 0);
  EXPECT_EQ(platform::testing::LoadedLibraries(), 0);
  fake.initResult = 0;

  const std::string f = Files();
  struct Case {
    std::string rules, exceptions, abbreviations, prosody, diphones;
    const char* message;
  };
  const std::string none = (root_ / "none").string();
  // Each row breaks one file and keeps the other four good, so the message can come from that file
  // alone. Prosody and diphone failures share one message, as do rules and exceptions.
  const Case cases[] = {
      {none, f + ".exc", f + ".abr", f + ".pro", f + ".dfn", "Erro na base de dados de português"},
      {f + ".nrl", none, f + ".abr", f + ".pro", f + ".dfn", "Erro na base de dados de português"},
      {f + ".nrl", f + ".exc", none, f + ".pro", f + ".dfn", "Erro no arquivo de abreviaturas"},
      {f + ".nrl", f + ".exc", f + ".abr", none, f + ".dfn", "Erro no arquivo de prosódia"},
      {f + ".nrl", f + ".exc", f + ".abr", f + ".pro", none, "Erro no arquivo de prosódia"},
  };
  platform::testing::ServeLibrary("mbrola.dll", FakeExports());
  for (const Case& c : cases) {
    // Cleared so that a message left by the previous row cannot satisfy this one.
    tts::LastError.clear();
    EXPECT_FALSE(
        tts::InitTts("br4", c.rules, c.exceptions, c.abbreviations, c.prosody, c.diphones));
    EXPECT_EQ(tts::LastError, W(c.message));
    // The synthesizer stays loaded and initialised.
    EXPECT_NE(tts::Mbrola.handle, 0);
  }
  // The failed attempts above may have recorded values; the check below is about the successful
  // start alone.
  fake.noErrors.clear();
  EXPECT_TRUE(InitFake());
  EXPECT_EQ(fake.noErrors, std::vector<int>{0});
  // The database path is the registry's answer for the voice.
  EXPECT_EQ(fake.inits.back(), "/usr/share/mbrola/br4/br4");
}

// The voice asked for is br9, yet the fallback is a fixed path ending in br4. The result of
// InitTts is ignored because the path handed to init_MBR is all that counts here.
TEST_F(DriverTest, DatabasePathWithoutARegistryAnswer) {
  fake.initResult = 0;
  platform::testing::ServeLibrary("mbrola.dll", FakeExports());
  tts::InitTts("br9", "", "", "", "", "");
  ASSERT_FALSE(fake.inits.empty());
  EXPECT_EQ(fake.inits.back(), "c:\\zemlar\\ilvartts\\br4");
}

// Blank text counts as success, and the synthesizer is not even reset for it.
TEST_F(DriverTest, BlankTextSpeaksNothing) {
  ASSERT_TRUE(InitFake());
  EXPECT_TRUE(tts::TtsSpeak("   "));
  EXPECT_TRUE(tts::TtsSpeak(""));
  EXPECT_TRUE(fake.written.empty());
  EXPECT_EQ(fake.resets, 0);
  EXPECT_TRUE(platform::sim::Heard().empty());
}

TEST_F(DriverTest, TheCallingSequenceOfOneUtterance) {
  ASSERT_TRUE(InitFake());
  fake.noErrors.clear();
  fake.reads = {100};
  // Both switches are turned on so the test can see them off during the writes and on again
  // afterwards.
  speech::Rapidinho = true;
  speech::CortaFala = true;
  EXPECT_TRUE(tts::TtsSpeak("a a"));
  EXPECT_FALSE(fake.switchesOnDuringSpeech);
  EXPECT_TRUE(speech::Rapidinho);
  EXPECT_TRUE(speech::CortaFala);
  EXPECT_EQ(fake.resets, 1);
  // A start sends 0 and an utterance sends -63; the list was cleared after InitFake to keep the
  // two apart.
  EXPECT_EQ(fake.noErrors, std::vector<int>{-63});
  EXPECT_EQ(fake.flushes, 1);
  // Every non-empty line once, with CR LF, then the flush; the line list
  // ends with the final pause.
  const tts::LineList lines = tts::TtsMbrolaLines("a a");
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Empty lines inside the list are skipped, while the last line is expected whatever it holds.
    if (!lines[i].empty() || i + 1 == lines.size()) expected.push_back(lines[i] + "\r\n");
  }
  EXPECT_EQ(fake.written, expected);
  EXPECT_EQ(fake.written.back().substr(0, 2), "_ ");
}

// The images handed to the player, from the buffers the device got: the
// player cuts each image into blocks of 8192 bytes, so a shorter block ends
// an image.
std::vector<std::size_t> Images() {
  std::vector<std::size_t> images;
  std::size_t current = 0;
  for (const auto& p : platform::sim::Heard()) {
    current += p.bytes.size();
    // For reads of 31999 and 1 samples, the first image of 63998 bytes arrives as seven full
    // blocks and one of 6654, which closes it. The second arrives as one block of 256. An image
    // that is an exact multiple of 8192 has no short block and would run into the next, so the
    // sizes in the cases must avoid such multiples.
    if (p.bytes.size() < speech::kWaveBlock) {
      images.push_back(current);
      current = 0;
    }
  }
  // Keeps a last image that ended on a full block.
  if (current > 0) images.push_back(current);
  return images;
}

TEST_F(DriverTest, PlayAreaPiecesAndPadding) {
  ASSERT_TRUE(InitFake());
  struct Case {
    std::vector<int> reads;           // samples per read
    std::vector<std::size_t> images;  // data bytes of each image played
  };
  // A sample takes two bytes, so 50 samples make 100 bytes, padded to 256, while 129 make 258 and
  // need no padding. Reads are gathered while the total stays within 63999 bytes: 40000 + 20000
  // fits in one image, but 63998 + 2 is 64000 and starts a second. A single read above the limit
  // is still played whole.
  const Case cases[] = {
      {{50}, {256}},  // padded with silence
      {{128}, {256}},
      {{129}, {258}},
      {{20000, 10000}, {60000}},
      {{20000, 20000, 20000}, {40000, 40000, 40000}},  // each next read would pass 63999
      {{31999, 1}, {63998, 256}},
      {{32000}, {64000}},  // one read larger than the limit
      {{64000, 64000}, {128000, 128000}},
  };
  for (const Case& c : cases) {
    // The device keeps its record between utterances, so it is emptied to leave just this row's
    // images.
    platform::sim::ClearHeard();
    fake.reads = c.reads;
    EXPECT_TRUE(tts::TtsSpeak("a"));
    PlayOut();
    for (const auto& p : platform::sim::Heard()) {
      EXPECT_EQ(p.format.samplesPerSec, 16000u);
      EXPECT_EQ(p.format.bitsPerSample, 16);
      EXPECT_EQ(p.format.channels, 1);
    }
    EXPECT_EQ(Images(), c.images) << c.reads.size() << " reads, first " << c.reads[0];
  }
  // The padded bytes are silence.
  platform::sim::ClearHeard();
  fake.reads = {50};
  tts::TtsSpeak("a");
  PlayOut();
  const speech_test::Bytes heard = speech_test::HeardBytes();
  ASSERT_EQ(heard.size(), 256u);
  // Fifty samples fill bytes 0 to 99, low byte first. The last sample, 1000, is 232 in byte 98 and
  // 3 in byte 99; zeros follow up to byte 255.
  EXPECT_EQ(heard[98], 1000 & 0xFF);
  EXPECT_EQ(heard[99], 1000 >> 8);
  EXPECT_EQ(heard[100], 0);
  EXPECT_EQ(heard[255], 0);
}

TEST_F(DriverTest, TheStreamCarriesTheVoicesRate) {
  ASSERT_TRUE(InitFake());
  // Changed after the start, so the driver must ask for the rate later than InitTts to pass.
  fake.frequency = 22050;
  fake.reads = {1000};
  tts::TtsSpeak("a");
  PlayOut();
  ASSERT_FALSE(platform::sim::Heard().empty());
  EXPECT_EQ(platform::sim::Heard()[0].format.samplesPerSec, 22050u);
}

TEST_F(DriverTest, AFailedWriteRestartsTheSynthesizerAndTheRestIsSent) {
  ASSERT_TRUE(InitFake());
  const std::size_t lines = tts::TtsMbrolaLines("a a").size();
  // At least three lines are needed for one to remain after the failing second write.
  ASSERT_GE(lines, 3u);
  // Forgets the first start, so the list checked below holds the restart alone.
  fake.inits.clear();
  fake.failWrite = 1;
  fake.reads = {500};
  // The utterance reports failure even though the restarted synthesizer receives the remaining
  // lines and the flush.
  EXPECT_FALSE(tts::TtsSpeak("a a"));
  EXPECT_EQ(fake.closes, 1);
  EXPECT_EQ(fake.inits, std::vector<std::string>{"/usr/share/mbrola/br4/br4"});
  EXPECT_EQ(fake.flushes, 1);
  EXPECT_GE(fake.written.size(), 3u);  // every line still sent
  // The next one is fine again.
  fake.failWrite = -1;
  EXPECT_TRUE(tts::TtsSpeak("a a"));
}

TEST_F(DriverTest, WithoutASynthesizerAfterRecoveryTheUtteranceFails) {
  ASSERT_TRUE(InitFake());
  fake.failWrite = 0;
  // FakeInit now refuses, so the recovery after the first write leaves no synthesizer.
  fake.initResult = -1;  // the restart fails too
  EXPECT_FALSE(tts::TtsSpeak("a a"));
  const std::size_t written = fake.written.size();
  EXPECT_EQ(written, 1u);  // nothing more goes to a synthesizer that is not there
  // A failed restart also unloads the library, which is how the next utterance can tell that it
  // has to start one.
  EXPECT_EQ(tts::Mbrola.handle, 0);
  // The next utterance tries to start it again.
  fake.initResult = 0;
  fake.failWrite = -1;
  EXPECT_TRUE(tts::TtsSpeak("a a"));
  EXPECT_GT(fake.written.size(), written);
}

TEST_F(DriverTest, ASynthesizerThatKeepsFailingIsGivenUp) {
  ASSERT_TRUE(InitFake());
  fake.inits.clear();
  fake.failAll = true;
  EXPECT_FALSE(tts::TtsSpeak("a a. a a. a a."));
  // Three restarts that failed in a row, then no more.
  EXPECT_EQ(fake.inits.size(), 3u);
  EXPECT_NE(tts::TtsFailure().find("failed 4 times in a row"), std::string::npos)
      << tts::TtsFailure();
  EXPECT_NE(tts::TtsFailure().find("/usr/share/mbrola/br4/br4"), std::string::npos);
  const std::size_t written = fake.written.size();
  EXPECT_FALSE(tts::TtsSpeak("a a"));
  EXPECT_EQ(fake.written.size(), written);
  EXPECT_EQ(fake.inits.size(), 3u);
  // A new start clears it.
  fake.failAll = false;
  ASSERT_TRUE(InitFake());
  EXPECT_TRUE(tts::TtsFailure().empty());
  EXPECT_TRUE(tts::TtsSpeak("a a"));
}

TEST_F(DriverTest, FailuresWithWholePiecesBetweenThemAreNotInARow) {
  ASSERT_TRUE(InitFake());
  fake.inits.clear();
  // The first write of every utterance fails; its second sentence is then
  // spoken whole by the new synthesizer.
  std::size_t first = 0;
  for (int i = 0; i < 8; ++i) {
    fake.failWrite = static_cast<int>(first = fake.written.size());
    EXPECT_FALSE(tts::TtsSpeak("a a. a a."));
  }
  EXPECT_EQ(fake.inits.size(), 8u);
  EXPECT_TRUE(tts::TtsFailure().empty()) << tts::TtsFailure();
  // The failed line went again to the new synthesizer.
  EXPECT_EQ(fake.written[first], fake.written[first + 1]);
  // The rest of a piece after a restart is no whole piece: one failure in
  // each single-sentence utterance is a run.
  fake.inits.clear();
  for (int i = 0; i < 8; ++i) {
    fake.failWrite = static_cast<int>(fake.written.size());
    EXPECT_FALSE(tts::TtsSpeak("a a"));
  }
  EXPECT_EQ(fake.inits.size(), 3u);
  EXPECT_FALSE(tts::TtsFailure().empty());
}

TEST_F(DriverTest, WhereALongTextIsCutIntoPieces) {
  struct Case {
    std::string text;
    std::size_t end;
  };
  const std::string words = [] {
    std::string w;
    while (w.size() < 3 * tts::kMaxPiece) w += "palavra ";
    return w;
  }();
  const std::string solid(3 * tts::kMaxPiece, 'a');
  const Case cases[] = {
      {"Bom dia. Tudo bem?", 9},
      {"Bom dia!  Tudo bem?", 10},
      {"Ele disse \"sim.\" Depois saiu.", 17},
      {"Tudo bem?\nSim.", 10},
      {"O Sr. Silva chegou. Depois", 20},  // not after the title
      {"Custa 1.000 reais. Sim", 19},      // nor inside a number
      {"Sem fim", 7},
      {words, tts::kMaxPiece},  // cut after a blank within reach
      {solid, tts::kMaxPiece},
  };
  for (const Case& c : cases) EXPECT_EQ(tts::PieceEnd(c.text), c.end) << c.text.substr(0, 40);
}

TEST_F(DriverTest, SentencesSpokenOneByOneSoundAsTheWholeText) {
  ASSERT_TRUE(InitFake());
  const std::string text = W("Bom dia, tudo bem? O jogo começa agora. Boa sorte!");
  ASSERT_GT(tts::PieceEnd(text), 0u);
  ASSERT_LT(tts::PieceEnd(text), text.size());
  // The whole text's lines through the pipeline in one go.
  tts::LineList whole;
  {
    const tts::LineList tokens = tts::TagTokens(tts::NormalizeText(text));
    whole = tts::PhonemesToMbrola(tts::WordsToPhonemes(tokens), 1.0, 1.0);
  }
  EXPECT_EQ(tts::TtsMbrolaLines(text), whole);
  fake.reads = {100};
  EXPECT_TRUE(tts::TtsSpeak(text));
  std::vector<std::string> sent;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (!whole[i].empty()) sent.push_back(whole[i] + "\r\n");
  }
  std::vector<std::string> written;
  for (const std::string& w : fake.written) {
    if (w != "\r\n") written.push_back(w);
  }
  EXPECT_EQ(written, sent);
  EXPECT_EQ(fake.flushes, 3);  // one per sentence
}

// Bytes the heap holds now.
std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;  // small blocks and mapped ones
#endif
}

TEST_F(DriverTest, ALongLineNeedsNoMoreMemoryThanAShortOne) {
  ASSERT_TRUE(InitFake());
  const std::string sentence = W("Bom dia, tudo bem? O jogo começa agora com as peças no lugar. ");
  // The most the heap held beyond the text while lines were being written.
  auto excess = [&](std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += sentence;
    fake.written.clear();
    fake.written.shrink_to_fit();
    std::size_t peak = 0;
    bool first = true;
    fake.onWrite = [&] {
      // The lines seen are dropped, so that only the driver's own heap counts.
      if (first) {
        first = false;
        fake.written.reserve(16);
      }
      fake.written.clear();
      peak = std::max(peak, HeapInUse());
    };
    const std::size_t before = HeapInUse();
    EXPECT_TRUE(tts::TtsSpeak(text));
    fake.onWrite = nullptr;
    return peak > before ? peak - before : 0;
  };
  const std::size_t small = excess(20'000), large = excess(400'000);
  // 20 times the text: no more than a fixed bound more (the whole line
  // through the pipeline at once took about 70 times the text).
  EXPECT_LT(large, small + 200'000) << "20 KB: " << small << " bytes, 400 KB: " << large;
  EXPECT_LT(large, 1'000'000u);
}

// A folder without a closing separator gets a backslash, while one that already ends in a slash is
// kept. File() then joins folder, base name and extension, with "portug" as the base when the
// settings name none.
TEST_F(DriverTest, AdapterSettings) {
  struct Case {
    std::string settings;
    std::string folder;
  };
  const Case cases[] = {
      // The registry's folder of the br4 voice, its last three characters
      // (the voice's own name) removed.
      {"", "/usr/share/mbrola/br4/"},
      {"[ILVARTTS]\nDIR=c:\\dados\n", "c:\\dados\\"},
      {"[ILVARTTS]\nDIR=/srv/tts/\n", "/srv/tts/"},
  };
  for (const Case& c : cases) {
    WriteSettings(c.settings);
    tts::IlvarReadSettings();
    EXPECT_EQ(tts::Ilvar.folder, c.folder) << c.settings;
    EXPECT_EQ(tts::Ilvar.database, "br4");
    EXPECT_EQ(tts::Ilvar.File(".nrl"), c.folder + "portug.nrl");
  }
  // All three keys are set, to show that each replaces its default; the folder already ends in a
  // backslash and gets no second one.
  WriteSettings("[ILVARTTS]\nMBROLA_DB=br3\nBASE=outra\nDIR=c:\\d\\\n");
  tts::IlvarReadSettings();
  EXPECT_EQ(tts::Ilvar.database, "br3");
  EXPECT_EQ(tts::Ilvar.File(".pro"), "c:\\d\\outra.pro");
}

TEST_F(DriverTest, FactorFormulas) {
  setenv("TIRVAN_MBROLA", "none", 1);  // the start fails: the factors are set all the same
  tts::IlvarReadSettings();
  struct Case {
    int speed, tone;
    double duration, pitch;
  };
  // The rows fit duration = 0.8 - speed / 15 and pitch = (11 + tone) / 11. Speed 3 gives 0.8 - 0.2
  // = 0.6, and tone 5 gives 16 / 11. A tone of -11 brings the pitch factor down to 0.
  const Case cases[] = {
      {0, 0, 0.8, 1.0}, {3, 11, 0.6, 2.0}, {-3, -11, 1.0, 0.0}, {6, 5, 0.4, 16.0 / 11}};
  for (const Case& c : cases) {
    EXPECT_FALSE(tts::IlvarStart(7, c.speed, c.tone));
    EXPECT_DOUBLE_EQ(tts::DurationFactor, c.duration);
    EXPECT_DOUBLE_EQ(tts::PitchFactor, c.pitch);
  }
}

// ---- the whole path with mbrola and the shipped data ----

class VoiceTest : public DriverTest {
 protected:
  // The base SetUp must run first because VoiceFiles writes below root_. The server is registered
  // after the dispatcher reset, and each test starts it itself.
  void SetUp() override {
    DriverTest::SetUp();
    WriteSettings("[ILVARTTS]\nDIR=" + VoiceFiles() + "/\n");
    speech::testing::ResetDispatcher();
    tts::RegisterIlvarServer();
  }
  // The shipped prosody and diphone list with small letter rules of br4
  // phonemes.
  std::string VoiceFiles(const std::string& base = "portug") {
    const fs::path dir = root_ / "voice";
    fs::create_directories(dir);
    // These rules stand ahead of the plain letter rules added by the loop, which repeats H, C, Q
    // and Y.
    std::string rules =
        W("(H)=\n(C)=k\n(Q)=k\n(Y)=i\n(Ç)=s\n(Ã)=an\n(Á)=a\n(É)=ee\n(Ê)=e\n"
          "(Í)=i\n(Ó)=oo\n(Ô)=o\n(Ú)=u\n(Õ)=on\n");
    for (char c = 'A'; c <= 'Z'; ++c) rules += std::string("(") + c + ")=" + char(c + 32) + "\n";
    std::ofstream(dir / (base + ".nrl")) << rules;
    std::ofstream(dir / (base + ".exc")) << "";
    std::ofstream(dir / (base + ".abr")) << "";
    // Overwriting is needed because a test may call VoiceFiles again after SetUp has already
    // copied the files.
    fs::copy_file(ShippedData() / "portug.pro", dir / (base + ".pro"),
                  fs::copy_options::overwrite_existing);
    fs::copy_file(ShippedData() / "portug.dfn", dir / (base + ".dfn"),
                  fs::copy_options::overwrite_existing);
    return dir.string();
  }
  // Milliseconds the MBROLA lines ask for.
  static int Milliseconds(const tts::LineList& lines) {
    int ms = 0;
    for (const std::string& l : lines) {
      if (l.empty() || l[0] == ';') continue;
      std::istringstream in(l);
      std::string name;
      int d = 0;
      in >> name >> d;
      ms += d;
    }
    return ms;
  }
  // Empties the message queue and returns how many speaking messages were in it. Other messages
  // are removed too, so calling it also clears the queue before a count.
  static int Wakeups() {
    int n = 0;
    platform::Msg m;
    std::vector<platform::Msg> others;
    while (platform::PeekMessage(m, 0, true)) {
      if (m.message == platform::WM_SERVER_SPEAKING) ++n;
    }
    return n;
  }
};

const char* const kSentence = "Bom dia, tudo bem? O jogo começa agora.";

TEST_F(VoiceTest, ASentenceThroughServerKindThree) {
  ASSERT_TRUE(speech::ServerStart(0, 0, 0, 3));
  const int ms = Milliseconds(tts::TtsMbrolaLines(W(kSentence)));
  // Makes sure the reference itself is a real sentence's length; otherwise the comparison below
  // could pass on almost nothing.
  ASSERT_GT(ms, 1500);
  // Drops messages left by the start, so the count after ServerSpeak is that call's own.
  Wakeups();
  speech::ServerSpeak(W(kSentence));
  EXPECT_EQ(Wakeups(), 1);
  while (speech::ServerBusy(0)) console::Pause(20);
  ASSERT_FALSE(platform::sim::Heard().empty());
  for (const auto& p : platform::sim::Heard()) {
    EXPECT_EQ(p.format.samplesPerSec, 16000u);
    EXPECT_EQ(p.format.bitsPerSample, 16);
    EXPECT_EQ(p.format.channels, 1);
    // No buffer may have been cut off while it was playing.
    EXPECT_FALSE(p.cut);
  }
  // Two bytes per sample and 16 samples per millisecond at 16 kHz: 64000 bytes are 2000 ms.
  const double heardMs = HeardData() / 2 / 16.0;
  // The tolerance is 2 percent plus 20 ms, so 60 ms for a sentence of 2000 ms.
  EXPECT_NEAR(heardMs, ms, 0.02 * ms + 20) << "asked " << ms << " ms";
  // A diphone the voice lacks would show that the letter rules and the shipped data do not fit
  // together.
  EXPECT_EQ(mb::testing::UnknownDiphones(), 0);
}

TEST_F(VoiceTest, AKeyStopsSpeechAtTheNextBusyTest) {
  ASSERT_TRUE(speech::ServerStart(0, 0, 0, 3));
  const int ms = Milliseconds(tts::TtsMbrolaLines(W(kSentence)));
  const std::uint64_t start = platform::sim::Now();
  speech::ServerSpeak(W(kSentence));
  // The key is scheduled on the simulated clock, 400 ms ahead, so it arrives in the middle of the
  // sentence while the loop pauses.
  platform::sim::At(platform::sim::Now() + 400, [] { platform::sim::Press('A'); });
  bool busy = true;
  while (busy) {
    console::Pause(20);
    // Drains the queue just before the busy test, so a message found after it comes from that one
    // call.
    Wakeups();
    busy = speech::ServerBusy(0);
    if (busy) {
      // As long as speech goes on, each busy test must post exactly one message to keep the
      // program polling.
      EXPECT_EQ(Wakeups(), 1);
    }
  }
  EXPECT_LT(platform::sim::Now() - start, 700u);
  EXPECT_TRUE(console::KeyWaiting());  // the key stays for the program
  EXPECT_FALSE(tts::TtsBusy());
  // Under half of the requested length was heard, so the sound was really stopped and not merely
  // reported as stopped.
  EXPECT_LT(HeardData() / 2 / 16.0, ms / 2.0);
}

TEST_F(VoiceTest, AKilledSynthesizerFailsThatUtteranceOnly) {
  ASSERT_TRUE(speech::ServerStart(0, 0, 0, 3));
  int writes = 0;
  mb::testing::SetWriteHook([&] {
    // The counter keeps rising after the fifth write, so the kill happens once and the lines sent
    // to the restarted process pass undisturbed.
    if (++writes != 5) return;
    const int pid = mb::testing::ProcessId();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // Wait until it is gone.
    for (int i = 0; i < 400; ++i) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string a, b, state;
      if (!(stat >> a >> b >> state) || state == "Z") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // Taken before speaking; a different id afterwards proves that a new process was started.
  const int first = mb::testing::ProcessId();
  EXPECT_FALSE(tts::TtsSpeak(W(kSentence)));
  EXPECT_NE(mb::testing::ProcessId(), first);
  mb::testing::SetWriteHook(nullptr);
  // Lets the remains of the failed utterance finish before the record is cleared, so they cannot
  // add to the length measured below.
  PlayOut();
  platform::sim::ClearHeard();
  EXPECT_TRUE(tts::TtsSpeak(W(kSentence)));
  PlayOut();
  const int ms = Milliseconds(tts::TtsMbrolaLines(W(kSentence)));
  EXPECT_NEAR(HeardData() / 2 / 16.0, ms, 0.02 * ms + 20);
}

// Waits until the process has ended, without reaping it.
void AwaitEnd(int pid) {
  for (int i = 0; i < 400; ++i) {
    siginfo_t info{};
    if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST_F(VoiceTest, ASynthesizerThatDiedBetweenUtterancesLosesNothingOfTheNext) {
  ASSERT_TRUE(speech::ServerStart(0, 0, 0, 3));
  EXPECT_TRUE(tts::TtsSpeak(W("Bom dia.")));
  PlayOut();
  const int pid = mb::testing::ProcessId();
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  AwaitEnd(pid);
  platform::sim::ClearHeard();
  EXPECT_TRUE(tts::TtsSpeak(W(kSentence)));
  PlayOut();
  EXPECT_NE(mb::testing::ProcessId(), pid);
  const int ms = Milliseconds(tts::TtsMbrolaLines(W(kSentence)));
  EXPECT_NEAR(HeardData() / 2 / 16.0, ms, 0.02 * ms + 20);
}

TEST_F(VoiceTest, AStoppedSynthesizerIsReplacedWithinSeconds) {
  ASSERT_TRUE(speech::ServerStart(0, 0, 0, 3));
  int writes = 0;
  int stopped = 0;
  mb::testing::SetWriteHook([&] {
    if (++writes != 5) return;
    stopped = mb::testing::ProcessId();
    ASSERT_EQ(::kill(stopped, SIGSTOP), 0);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(tts::TtsSpeak(W(kSentence)));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 6.0);
  mb::testing::SetWriteHook(nullptr);
  ASSERT_GT(stopped, 0);
  EXPECT_NE(::kill(stopped, 0), 0);  // ended and reaped
  EXPECT_NE(mb::testing::ProcessId(), stopped);
  // Something of the utterance was still said after the restart, and the
  // next one is whole.
  PlayOut();
  EXPECT_GT(HeardData(), 16000u);
  platform::sim::ClearHeard();
  EXPECT_TRUE(tts::TtsSpeak(W(kSentence)));
  PlayOut();
  const int ms = Milliseconds(tts::TtsMbrolaLines(W(kSentence)));
  EXPECT_NEAR(HeardData() / 2 / 16.0, ms, 0.02 * ms + 20);
}

TEST_F(VoiceTest, ATruncatedDatabaseIsGivenUpAfterAFewRestarts) {
  // A third of br4 where the driver looks without a registry answer.
  const fs::path voice = driveC_ / "zemlar" / "ilvartts" / "br4";
  fs::create_directories(voice.parent_path());
  {
    std::ifstream in("/usr/share/mbrola/br4/br4", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(voice, std::ios::binary).write(bytes.data(), bytes.size() * 3 / 10);
  }
  const std::string files = VoiceFiles();
  ASSERT_TRUE(tts::InitTts("br9", files + "/portug.nrl", files + "/portug.exc",
                           files + "/portug.abr", files + "/portug.pro", files + "/portug.dfn"));
  ASSERT_EQ(tts::DatabasePath, "c:\\zemlar\\ilvartts\\br4");
  std::vector<int> processes;
  mb::testing::SetWriteHook([&] {
    const int pid = mb::testing::ProcessId();
    if (pid > 0 && std::find(processes.begin(), processes.end(), pid) == processes.end())
      processes.push_back(pid);
  });
  std::string text;
  for (int i = 0; i < 20; ++i) text += W(kSentence) + " ";
  EXPECT_FALSE(tts::TtsSpeak(text));
  EXPECT_LE(processes.size(), 4u);
  EXPECT_NE(tts::TtsFailure().find("failed 4 times in a row"), std::string::npos)
      << tts::TtsFailure();
  // Its reason: mbrola's own last word, or on a loaded machine the deadline
  // that ended a process still reading the cut database.
  EXPECT_TRUE(tts::TtsFailure().find("PANIC") != std::string::npos ||
              tts::TtsFailure().find("stopped answering") != std::string::npos)
      << tts::TtsFailure();
  // Given up: no process is started for what comes next.
  EXPECT_FALSE(tts::TtsSpeak(W(kSentence)));
  EXPECT_LE(processes.size(), 4u);
  EXPECT_EQ(mb::testing::ProcessId(), 0);
}

// Pitch of 16-bit mono samples at 16 kHz around `at`, by autocorrelation
// over 40 ms; 0 when the frame is not voiced.
double PitchAt(const std::vector<short>& s, std::size_t at) {
  // At 16 kHz, 640 samples are 40 ms, and a lag of 40 to 160 samples is a pitch of 400 down to 100
  // Hz. Voices outside that range are not measured.
  constexpr std::size_t kFrame = 640, kMinLag = 40, kMaxLag = 160;  // 400 Hz .. 100 Hz
  if (at + kFrame + kMaxLag > s.size()) return 0;
  double energy = 0;
  for (std::size_t i = 0; i < kFrame; ++i) energy += double(s[at + i]) * s[at + i];
  // A mean square below 500 squared is treated as silence, so faint noise gives no pitch.
  if (energy / kFrame < 500.0 * 500.0) return 0;
  std::vector<double> c(kMaxLag + 2, 0.0);
  double best = 0;
  for (std::size_t lag = kMinLag; lag <= kMaxLag + 1; ++lag) {
    for (std::size_t i = 0; i < kFrame; ++i) c[lag] += double(s[at + i]) * s[at + i + lag];
    best = std::max(best, c[lag]);
  }
  // A voiced frame resembles itself one period later. If the best match reaches less than half of
  // the frame's energy, it is taken as unvoiced.
  if (best < 0.5 * energy) return 0;
  // The shortest period whose peak comes near the best: not a multiple of it.
  for (std::size_t lag = kMinLag + 1; lag <= kMaxLag; ++lag) {
    // A period of 80 samples also matches at 160, perhaps slightly better. Going upwards and
    // accepting a local peak within 85 percent of the best finds 80 first, which is 200 Hz and not
    // 100.
    if (c[lag] >= 0.85 * best && c[lag] >= c[lag - 1] && c[lag] >= c[lag + 1]) return 16000.0 / lag;
  }
  return 0;
}

// Pitch of the first and the last 50 ms of voice in what was heard.
std::pair<double, double> PitchAtTheEnds() {
  const speech_test::Bytes bytes = speech_test::HeardBytes();
  std::vector<short> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<short>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  std::vector<double> voiced;
  // Frames start every 160 samples, or 10 ms, so neighbouring 40 ms frames overlap.
  for (std::size_t at = 0; at < samples.size(); at += 160) {
    const double f = PitchAt(samples, at);
    if (f > 0) voiced.push_back(f);
  }
  // With at least ten voiced frames, the first five and the last five cannot share one. Fewer give
  // zeros, which the caller's check on the start pitch turns into a failure.
  if (voiced.size() < 10) return {0, 0};
  double start = 0, end = 0;
  for (std::size_t k = 0; k < 5; ++k) {
    // Each end is the mean of five frames, so one wrong estimate weighs a fifth.
    start += voiced[k] / 5;
    end += voiced[voiced.size() - 1 - k] / 5;
  }
  return {start, end};
}

TEST_F(VoiceTest, QuestionsRiseAndStatementsFallInTheSound) {
  ASSERT_TRUE(speech::ServerStart(0, 0, 0, 3));
  struct Case {
    const char* text;
    bool rises;
  };
  // The two texts differ in the final mark alone, so the change in melody must come from it.
  for (const Case& c : {Case{"Bom dia, tudo bem?", true}, Case{"Bom dia, tudo bem.", false}}) {
    platform::sim::ClearHeard();
    speech::ServerSpeak(W(c.text));
    while (speech::ServerBusy(0)) console::Pause(20);
    const auto [start, end] = PitchAtTheEnds();
    ASSERT_GT(start, 0) << c.text;
    if (c.rises) {
      // The margins keep a flat melody from passing either way: from 120 Hz a question must end
      // above 129.6 Hz and a statement below 114 Hz.
      EXPECT_GT(end, start * 1.08) << c.text << ": " << start << " Hz to " << end << " Hz";
    } else {
      EXPECT_LT(end, start * 0.95) << c.text << ": " << start << " Hz to " << end << " Hz";
    }
  }
}

TEST_F(VoiceTest, Br3IsLabelledWithItsOwnRate) {
  WriteSettings("[ILVARTTS]\nMBROLA_DB=br3\nDIR=" + VoiceFiles() + "/\n");
  // SetUp registered the server under the br4 settings, so the dispatcher is reset and the server
  // registered again once the new settings are written.
  speech::testing::ResetDispatcher();
  tts::RegisterIlvarServer();
  ASSERT_TRUE(speech::ServerStart(0, 0, 0, 3));
  tts::TtsSpeak(W("Bom dia."));
  PlayOut();
  ASSERT_FALSE(platform::sim::Heard().empty());
  // The other voice tests expect 16000 for br4, so a fixed rate in the driver would fail here.
  EXPECT_EQ(platform::sim::Heard()[0].format.samplesPerSec, 22050u);
}

}  // namespace
}  // namespace tts_test
