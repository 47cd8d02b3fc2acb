// The fala tool, run as a program on a fixture voice.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/text.h"
#include "tests/speech/voice_fixture.h"

namespace diphone_test {
namespace {

namespace fs = std::filesystem;

struct Result {
  int status;
  std::string out, err;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FalaTest : public VoiceTest {
 protected:
  void SetUp() override {
    VoiceTest::SetUp();
    // The tool is built into <build>/bin, beside this test.
    const char* build = std::getenv("TIRVAN_BUILD_DIR");
    fala_ = build ? fs::path(build) / "bin" / "fala"
                  : fs::read_symlink("/proc/self/exe").parent_path() / "fala";
    ASSERT_TRUE(fs::exists(fala_)) << fala_;
    // The tool must not find any other settings or data.
    setenv("TIRVAN_DRIVE_C", driveC_.c_str(), 1);
    WriteSettings(FolderSettings() + "[SINTETIZADOR]\nCORTEFON3=400\nINTERPAL3=100\n");
    WriteRules("(C)=k\n#(S)#=z\n(S)=s\n(A)=a \n(O)=o\n(L)=l\n");
    WriteExceptions("");
    WriteDatabase({{"$KA", Filled(2000, 60)}, {"$ZA", Filled(2000, 200)}});
    WriteLetter(120, Filled(500, 30));
  }
  void TearDown() override {
    unsetenv("TIRVAN_DRIVE_C");
    VoiceTest::TearDown();
  }
  // Runs fala with these arguments (already quoted) and standard input;
  // standard output goes to `stdoutPath` when given.
  Result Fala(const std::string& args, const std::string& input = "",
              const std::string& stdoutPath = "") {
    const fs::path in = root_ / "in.txt", out = root_ / "out.txt", err = root_ / "err.txt";
    WriteFile(in, input);
    const std::string target = stdoutPath.empty() ? out.string() : stdoutPath;
    const std::string command = "'" + fala_.string() + "' " + args + " <'" + in.string() + "' >'" +
                                target + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
  }
  fs::path fala_;
};

TEST_F(FalaTest, WavFileReadBySoxi) {
  const fs::path wav = root_ / "out.wav";
  const Result r = Fala("--wav '" + wav.string() + "' casa");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // What was heard: $KA whole (stressed), $ZA cut by 400.
  const std::string bytes = ReadAll(wav);
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  const std::string samples = bytes.substr(44);
  EXPECT_EQ(samples.size(), 3600u);
  EXPECT_EQ(samples.find_first_not_of(char(60)), 2000u);
  const Result soxi = {
      std::system(
          ("soxi '" + wav.string() + "' >'" + (root_ / "soxi.txt").string() + "' 2>&1").c_str()),
      ReadAll(root_ / "soxi.txt"), ""};
  ASSERT_EQ(soxi.status, 0) << soxi.out;
  EXPECT_NE(soxi.out.find("Sample Rate    : 11025"), std::string::npos) << soxi.out;
  EXPECT_NE(soxi.out.find("Channels       : 1"), std::string::npos) << soxi.out;
  EXPECT_NE(soxi.out.find("3600 samples"), std::string::npos) << soxi.out;
}

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

TEST_F(FalaTest, WavStopsAtTheSizeLimit) {
  // The limit of the format, made small: 1000 bytes of the 3600 of casa.
  const fs::path wav = root_ / "out.wav";
  setenv("FALA_WAV_LIMIT", "1000", 1);
  const Result r = Fala("--wav '" + wav.string() + "'", "casa\ncasa\n");
  // Sound that is dropped has no limit: both lines are synthesized.
  const Result silent = Fala("--silent --stats", "casa\ncasa\n");
  unsetenv("FALA_WAV_LIMIT");
  EXPECT_EQ(silent.status, 0) << silent.err;
  EXPECT_NE(silent.out.find("found directly: 4\n"), std::string::npos) << silent.out;
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("size limit of a WAV file"), std::string::npos) << r.err;
  // A whole WAV file of the first 1000 bytes.
  const std::string bytes = ReadAll(wav);
  ASSERT_EQ(bytes.size(), 1044u);
  EXPECT_EQ(Le32(bytes, 4), 1036u);
  EXPECT_EQ(Le32(bytes, 40), 1000u);
}

TEST_F(FalaTest, WavIntoAPipeHasSizesUnknown) {
  const fs::path wav = root_ / "piped.wav";
  const std::string command =
      "'" + fala_.string() + "' --wav /dev/stdout casa </dev/null | cat >'" + wav.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string bytes = ReadAll(wav);
  ASSERT_EQ(bytes.size(), 44u + 3600u);
  EXPECT_EQ(Le32(bytes, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Le32(bytes, 24), 11025u);
  EXPECT_EQ(Le32(bytes, 40), 0xFFFFFFFFu);
}

TEST_F(FalaTest, WavFileThatCannotBeMade) {
  const Result r = Fala("--wav '" + (root_ / "none" / "x.wav").string() + "' casa");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
}

TEST_F(FalaTest, ARecordingOfAnAbsurdRateIsNotPlayed) {
  // ! claims one sample per second: the sound card path refuses it, so the
  // WAV file holds casa alone, not 11025 copies of each of its samples.
  Bytes image = WavImage(Filled(400, 30));
  image[24] = 1;
  image[25] = image[26] = image[27] = 0;
  WriteBytes(letters_ / "_33.wav", image);
  const fs::path wav = root_ / "out.wav";
  const Result r = Fala("--wav '" + wav.string() + "' 'casa!'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(wav), 44u + 3600u);
}

TEST_F(FalaTest, AFailedWriteToStandardOutputIsAnError) {
  const Result r = Fala("--phonemes x", "", "/dev/full");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("cannot write standard output"), std::string::npos) << r.err;
  EXPECT_NE(Fala("--stats --silent x", "", "/dev/full").status, 0);
}

TEST_F(FalaTest, WavKeepsPausesAsSilence) {
  WriteSettings(FolderSettings() + "[SINTETIZADOR]\nCORTEFON3=400\nPAUSAPONTO3=1000\n");
  WriteLetter('.', Filled(500, 40));
  const fs::path wav = root_ / "out.wav";
  ASSERT_EQ(Fala("--wav '" + wav.string() + "' 'x. x'").status, 0);
  const std::string samples = ReadAll(wav).substr(44);
  // x, the full stop, about a second of silence, x.
  EXPECT_GE(samples.size(), 1500u + 11025u);
  EXPECT_LE(samples.size(), 1500u + 11025u + 1500u);
}

TEST_F(FalaTest, PlaysThroughTheSoundCard) {
  // SDL's disk driver stands in for the sound card.
  const fs::path disk = root_ / "disk.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", disk.c_str(), 1);
  const Result r = Fala("casa");
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(fs::exists(disk));
  // 3600 samples of 8-bit sound at least, whatever format the device took.
  EXPECT_GE(fs::file_size(disk), 3600u);
}

TEST_F(FalaTest, PhonemesOfArgumentsAndOfEachInputLine) {
  Result r = Fala("--phonemes casa sol");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[k/A /z/a ][s/O/l]\n");
  r = Fala("--phonemes", "casa\r\n" + std::string("a\xc3\xa7\xc3\xa3o") + "\n\nmr\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[k/A /z/a ]\n[a /s/s/a / /_~/o]\n\n[ /_m][ /_r]\n");
}

TEST_F(FalaTest, Stats) {
  const Result r = Fala("--silent --stats 'casa sol'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("found directly: 2\n"), std::string::npos) << r.out;
  // sOl: $sO falls back to the noises $s and $O, then $l is noise too.
  EXPECT_NE(r.out.find("vowel fallback: 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("noise: 3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("missing $l: 1\n"), std::string::npos) << r.out;
}

TEST_F(FalaTest, ErrorsAreOneLineAndNonZero) {
  fs::remove(difones_ / "DIFONES2.IND");
  Result r = Fala("--wav '" + (root_ / "x.wav").string() + "' casa");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("fala: no voice data (error 1)"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  WriteDatabase({});
  fs::remove(difones_ / "portug.exc");
  r = Fala("--phonemes casa");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("(error 2)"), std::string::npos) << r.err;
  r = Fala("--unknown");
  EXPECT_EQ(r.status, 2);
  r = Fala("--wav");
  EXPECT_NE(r.status, 0);
}

// With the shipped data and settings: what the user's own Tirvan.ini lacks
// comes from the shipped one, whether the file is empty or caught while it
// is being written again.
TEST_F(FalaTest, KeysTheUserFileLacksComeFromTheShippedOne) {
  unsetenv("TIRVAN_DRIVE_C");
  const fs::path user = settings_ / "Tirvan.ini";
  const fs::path wav = root_ / "out.wav";
  fs::remove(user);
  Result r = Fala("--wav '" + wav.string() + "' casa");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string shipped = ReadAll(wav);
  ASSERT_GT(shipped.size(), 44u + 2000u);
  WriteFile(user, "");
  r = Fala("--wav '" + wav.string() + "' casa");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadAll(wav), shipped);

  const std::string full = "[TRADUTOR]\nVELOCIDADE=3\n[SINTETIZADOR]\nPAUSAPONTO3=250\n";
  std::atomic<bool> done{false};
  std::thread writer([&] {
    while (!done) {
      std::ofstream out(user, std::ios::trunc);
      for (char c : full) out.put(c).flush();
    }
  });
  for (int i = 0; i < 20; ++i) {
    r = Fala("--wav '" + wav.string() + "' casa");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(wav), shipped);
  }
  done = true;
  writer.join();
}

}  // namespace
}  // namespace diphone_test
