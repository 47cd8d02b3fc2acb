// The WAV player, checked by what the simulated device was given.
#include "speech/player.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "console/input.h"
#include "console/screen.h"
#include "console/window.h"
#include "platform/messages.h"
#include "platform/types.h"
#include "tests/speech/fixture.h"

namespace speech_test {
namespace {

namespace sim = platform::sim;
using speech::PlayWaveFile;

Bytes Ramp(std::size_t n) {
  Bytes b(n);
  // The values run from 1 to 251 and repeat only after 251 samples, so a shifted, lost or doubled
  // stretch shows up in a comparison, and zero padding cannot pass for data.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 % 251 + 1);
  return b;
}

// Both helpers write under the fixture's temporary root and return the path as PlayWaveFile takes
// it: Wav wraps samples in a well-formed file, Raw writes the bytes as they are.
class PlayerTest : public SpeechTest {
 protected:
  std::string Wav(const std::string& name, int rate, int channels, int bits, const Bytes& data) {
    auto path = root_ / name;
    WriteWav(path, rate, channels, bits, data);
    return path.string();
  }
  std::string Raw(const std::string& name, const Bytes& bytes) {
    auto path = root_ / name;
    WriteBytes(path, bytes);
    return path.string();
  }
};

TEST_F(PlayerTest, DataJustAboveOneBlockIsSplitSoNoPieceIsShort) {
  Bytes data = Ramp(8200);
  EXPECT_EQ(PlayWaveFile(Wav("a.wav", 11025, 1, 8, data)), 0);
  // A plain split at 8192 would leave 8 bytes, fewer than the 256-byte minimum. The first piece
  // gives up 256 bytes instead: 8192 - 256 = 7936, and 8200 - 7936 = 264.
  EXPECT_EQ(HeardSizes(), (std::vector<std::size_t>{7936, 264}));
  Bytes heard = HeardBytes();
  // Only the last sample of each part piece is set to silence.
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 7935, heard.begin()));
  EXPECT_EQ(heard[7935], 128);
  EXPECT_TRUE(std::equal(data.begin() + 7936, data.end() - 1, heard.begin() + 7936));
  EXPECT_EQ(heard.back(), 128);
}

// A piece of exactly 8192 bytes keeps even its last sample, unlike the part pieces of the test
// before.
TEST_F(PlayerTest, FullBlockIsOnePieceLeftUntouched) {
  Bytes data = Ramp(8192);
  EXPECT_EQ(PlayWaveFile(Wav("a.wav", 11025, 1, 8, data)), 0);
  ASSERT_EQ(HeardSizes(), (std::vector<std::size_t>{8192}));
  EXPECT_EQ(HeardBytes(), data);
}

TEST_F(PlayerTest, ShortSoundIsPaddedToMinimumBuffer) {
  Bytes data = Ramp(100);
  EXPECT_EQ(PlayWaveFile(Wav("a.wav", 11025, 1, 8, data)), 0);
  ASSERT_EQ(HeardSizes(), (std::vector<std::size_t>{256}));
  Bytes heard = HeardBytes();
  // Of the 100 samples 99 survive; the last one becomes 128, the 8-bit silence, and the padding
  // carries on with the same value up to 256.
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 99, heard.begin()));
  EXPECT_TRUE(std::all_of(heard.begin() + 99, heard.end(), [](auto b) { return b == 128; }));
  EXPECT_EQ(sim::Heard()[0].format.bitsPerSample, 8);
  EXPECT_EQ(sim::Heard()[0].format.samplesPerSec, 11025u);
}

// 16-bit samples are signed, so their silence is 0, not 128.
TEST_F(PlayerTest, Short16BitSoundIsPaddedWithZero) {
  Bytes data = Ramp(100);
  EXPECT_EQ(PlayWaveFile(Wav("a.wav", 16000, 1, 16, data)), 0);
  ASSERT_EQ(HeardSizes(), (std::vector<std::size_t>{256}));
  Bytes heard = HeardBytes();
  EXPECT_TRUE(std::equal(data.begin(), data.end(), heard.begin()));  // last sample kept
  EXPECT_TRUE(std::all_of(heard.begin() + 100, heard.end(), [](auto b) { return b == 0; }));
}

TEST_F(PlayerTest, NewFormatWaitsForTheSoundBeforeAndReopens) {
  Bytes first = WavImage(11025, 1, 8, Ramp(11025));  // one second
  // PlayWaveImage returns while its sound is still queued, so the next call meets a busy device
  // that is open in another format.
  speech::PlayWaveImage(first.data(), first.size());
  EXPECT_EQ(PlayWaveFile(Wav("b.wav", 22050, 1, 8, Ramp(2000))), 0);
  const auto& heard = sim::Heard();
  // The 11025 bytes of the first sound make two pieces, 8192 and 2833, and the second sound adds
  // at least one more.
  ASSERT_GE(heard.size(), 3u);
  EXPECT_EQ(heard.front().format.samplesPerSec, 11025u);
  EXPECT_EQ(heard.back().format.samplesPerSec, 22050u);
  EXPECT_GE(heard.back().startMs, heard.front().startMs + 995);  // after the first second
  EXPECT_EQ(sim::DeviceOpens(), 2);
}

TEST_F(PlayerTest, SameFormatKeepsTheDeviceOpen) {
  std::string a = Wav("a.wav", 11025, 1, 8, Ramp(500));
  EXPECT_EQ(PlayWaveFile(a), 0);
  EXPECT_EQ(PlayWaveFile(a), 0);
  EXPECT_EQ(sim::DeviceOpens(), 1);
  EXPECT_EQ(HeardSizes().size(), 2u);
}

TEST_F(PlayerTest, KeyStopsLongFileAtOnce) {
  std::string path = Wav("long.wav", 11025, 1, 8, Filled(30 * 11025, 90));  // 30 s
  // The first buffer of 8192 bytes lasts 743 ms at 11025 samples per second, so a key at 500 ms
  // falls inside it.
  std::uint64_t keyAt = sim::Now() + 500;  // before the first buffer ends
  sim::At(keyAt, [] { sim::Press('A'); });
  EXPECT_EQ(PlayWaveFile(path), 0);
  EXPECT_LT(sim::Now(), keyAt + 100);
  // Only the first buffer had begun to sound, and it was cut at the key.
  ASSERT_EQ(HeardSizes().size(), 1u);
  // 500 ms are about 5512 bytes; the tolerance of 551 bytes is 50 ms.
  EXPECT_NEAR(static_cast<double>(HeardBytes().size()), 500 * 11025 / 1000.0, 11025 * 0.05);
  EXPECT_EQ(speech::BuffersInFlight, 0);
  // Stopping the sound must leave the key in the queue for whoever reads input next.
  EXPECT_TRUE(console::KeyWaiting());
}

// A key that is already waiting suppresses the sound, yet the result is still 0: being skipped is
// not an error.
TEST_F(PlayerTest, WaitingKeyPlaysNothing) {
  sim::Press('A');
  EXPECT_EQ(PlayWaveFile(Wav("a.wav", 11025, 1, 8, Ramp(500))), 0);
  EXPECT_TRUE(sim::Heard().empty());
}

TEST_F(PlayerTest, RapidinhoRaisesTheRateByHalf) {
  speech::Rapidinho = true;
  EXPECT_EQ(PlayWaveFile(Wav("a.wav", 11025, 1, 8, Ramp(500))), 0);
  ASSERT_EQ(sim::Heard().size(), 1u);
  // 11025 * 3 / 2 is 16537.5, and the half is dropped. With one byte per sample the byte rate must
  // change along with it.
  EXPECT_EQ(sim::Heard()[0].format.samplesPerSec, 16537u);
  EXPECT_EQ(sim::Heard()[0].format.avgBytesPerSec, 16537u);
}

// Speech-like 8-bit waveform: a peak every `period` samples.
Bytes Voiced(std::size_t n, std::size_t period) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t phase = i % period;
    // With period 40 the value climbs from 128, peaks at 148 on phase 20 and falls back to 129 on
    // phase 39, so the peaks lie at 20, 60, 100 and so on.
    b[i] = static_cast<std::uint8_t>(phase < period / 2 ? 128 + phase : 128 + period - phase);
  }
  return b;
}

// Flipping the top bit turns an unsigned 8-bit sample into the high byte of a signed 16-bit one,
// so 128 becomes 0. The low byte 0x55 is filler that must vanish: converting back has to give
// exactly the bytes of `eight`.
Bytes To16Bit(const Bytes& eight) {
  Bytes out;
  for (std::uint8_t s : eight) {
    out.push_back(0x55);
    out.push_back(static_cast<std::uint8_t>(s ^ 128));
  }
  return out;
}

TEST_F(PlayerTest, CortaFalaPlays16BitMonoShortenedAs8Bit) {
  Bytes eight = Voiced(4000, 40);
  speech::CortaFala = true;
  EXPECT_EQ(PlayWaveFile(Wav("a.wav", 11025, 1, 16, To16Bit(eight))), 0);
  ASSERT_EQ(sim::Heard().size(), 1u);
  EXPECT_EQ(sim::Heard()[0].format.bitsPerSample, 8);
  Bytes heard = HeardBytes();
  EXPECT_LT(heard.size(), 3000u);
  EXPECT_GT(heard.size(), 1000u);
  Bytes expected = eight;
  // ShortenSpeech works in place and returns the new length; what lies beyond it in the buffer is
  // left over and has to be cut off before comparing.
  expected.resize(speech::ShortenSpeech(expected, expected.size(), 8, 11025));
  // The player sets the last sample of a part piece to silence, so the expected bytes need the
  // same change.
  expected.back() = 128;
  EXPECT_EQ(heard, expected);
}

// The 8000 bytes fit in one block, and a 16-bit piece keeps its last sample, so the data must
// arrive unchanged byte for byte.
TEST_F(PlayerTest, CortaFalaLeavesStereoAlone) {
  Bytes data = To16Bit(Voiced(4000, 40));
  speech::CortaFala = true;
  EXPECT_EQ(PlayWaveFile(Wav("a.wav", 11025, 2, 16, data)), 0);
  ASSERT_EQ(sim::Heard().size(), 1u);
  EXPECT_EQ(sim::Heard()[0].format.bitsPerSample, 16);
  EXPECT_EQ(sim::Heard()[0].format.channels, 2);
  EXPECT_EQ(HeardBytes(), data);
}

TEST_F(PlayerTest, CortaFalaPlaysPreparedFastCopyUnshortened) {
  Bytes slow = Voiced(6000, 40);
  Bytes fast = Voiced(3000, 30);
  WriteWav(driveC_ / "letras" / "x.wav", 11025, 1, 8, slow);
  // The fast copy has the same name in the subfolder rapido. Its wave differs in length and period
  // from the slow one, so the bytes heard tell which file was played and that it was not shortened
  // again.
  WriteWav(driveC_ / "letras" / "rapido" / "x.wav", 11025, 1, 8, fast);
  speech::CortaFala = true;
  EXPECT_EQ(PlayWaveFile("c:\\letras\\x.wav"), 0);
  Bytes expected = fast;
  expected.back() = 128;
  EXPECT_EQ(HeardBytes(), expected);
  // Playing the ready-made copy must leave the setting on for the sounds that follow.
  EXPECT_TRUE(speech::CortaFala);
}

TEST_F(PlayerTest, FalaMediaPlaysTheMediumCopyWhereThereIsOne) {
  Bytes slow = Voiced(6000, 40);
  Bytes medium = Voiced(4500, 35);
  Bytes fast = Voiced(3000, 30);
  WriteWav(driveC_ / "letras" / "x.wav", 11025, 1, 8, slow);
  WriteWav(driveC_ / "letras" / "medio" / "x.wav", 11025, 1, 8, medium);
  WriteWav(driveC_ / "letras" / "rapido" / "x.wav", 11025, 1, 8, fast);
  WriteWav(driveC_ / "letras" / "y.wav", 11025, 1, 8, slow);
  // Each recording here is shorter than one block, so it is heard with its last sample set to
  // silence.
  auto played = [](Bytes b) {
    b.back() = 128;
    return b;
  };
  struct Case {
    const char* path;
    bool cortaFala;
    Bytes heard;
  } cases[] = {
      {"c:\\letras\\x.wav", false, played(medium)},
      {"c:\\letras\\y.wav", false, played(slow)},  // no medium copy: the recording
      {"c:\\letras\\x.wav", true, played(fast)},   // CORTAFALA's fast copy comes first
  };
  for (const Case& c : cases) {
    // The device's record grows from sound to sound, so it is emptied to compare each case on its
    // own.
    sim::ClearHeard();
    speech::FalaMedia = true;
    speech::CortaFala = c.cortaFala;
    EXPECT_EQ(PlayWaveFile(c.path), 0) << c.path;
    EXPECT_EQ(HeardBytes(), c.heard) << c.path << " CORTAFALA " << c.cortaFala;
    EXPECT_TRUE(speech::FalaMedia);
  }
}

TEST(ShortenSpeech, LeavesShortPiecesAlone) {
  Bytes eight = Voiced(999, 40);
  Bytes copy = eight;
  EXPECT_EQ(speech::ShortenSpeech(copy, copy.size(), 8, 11025), 999u);
  EXPECT_EQ(copy, eight);
  // 16-bit: the length counts after the conversion to 8 bits.
  Bytes sixteen = To16Bit(eight);
  // The 1998 bytes that go in come back as 999 samples of 8 bits, written over the front of the
  // same buffer.
  EXPECT_EQ(speech::ShortenSpeech(sixteen, sixteen.size(), 16, 11025), 999u);
  EXPECT_TRUE(std::equal(eight.begin(), eight.end(), sixteen.begin()));
}

TEST(ShortenSpeech, KeepsTheStartAndDropsStretches) {
  Bytes original = Voiced(8000, 40);
  Bytes b = original;
  std::size_t n = speech::ShortenSpeech(b, b.size(), 8, 11025);
  // The bounds are loose on purpose of the check: between 3000 and 5500 of the 8000 samples must
  // go, without fixing which stretches.
  EXPECT_LT(n, 5000u);
  EXPECT_GT(n, 2500u);
  // Up to the first peak at or after 200 the samples stay.
  EXPECT_TRUE(std::equal(original.begin(), original.begin() + 200, b.begin()));
}

TEST(ShortenSpeech, OtherRatesWithShortPiecesStayInBounds) {
  // Its first search reaches 1320 bytes; a 1100-byte piece must not be read past.
  std::vector<std::uint8_t> b = Voiced(1100, 40);
  std::size_t n = speech::ShortenSpeech(b, b.size(), 8, 16000);
  // The result can never be longer than the piece handed in, and here at most 300 samples may be
  // dropped.
  EXPECT_LE(n, 1100u);
  EXPECT_GE(n, 800u);
}

// A loud tone around silence: a cut anywhere would be a jump.
Bytes Tone(std::size_t n, double period) {
  Bytes b(n);
  // A period of 55.125 samples is 200 Hz at 11025 samples per second. The swing of 100 around 128
  // stays between 28 and 228, so nothing is clipped.
  for (std::size_t i = 0; i < n; ++i)
    b[i] = static_cast<std::uint8_t>(128 + std::lround(100 * std::sin(2 * M_PI * i / period)));
  return b;
}

// Root mean square level of the samples from `from` up to but not including `to`, measured around
// 128 and relative to 128. The range must not be empty. Pure silence would mean the logarithm of
// zero, so the ratio is held at 1e-6, which reads as -120 dB. The full tone comes out near -5 dB.
double Dbfs(const Bytes& b, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += (b[i] - 128.0) * (b[i] - 128.0);
  return 20 * std::log10(std::max(std::sqrt(sum / double(to - from)) / 128.0, 1e-6));
}

struct CutCase {
  int bits, rate;
};

class ShortenSpeechCut : public ::testing::TestWithParam<CutCase> {};

// Whether the sound is 8- or 16-bit and played at its rate or a RAPIDINHO
// rate: a shortened piece that is cut in the middle of the sound ends in
// silence within 5 ms, only its last 5 ms faded; one whose own end is
// silent keeps that end.
TEST_P(ShortenSpeechCut, EndsInAShortFadeOrItsOwnQuietEnd) {
  const CutCase c = GetParam();
  // Samples per millisecond, rounded down: 11 at 11025 and 16 at 16537. After shortening the sound
  // has 8 bits, so this is also a count of bytes.
  const std::size_t ms = static_cast<std::size_t>(c.rate) / 1000;
  const Bytes tone = Tone(8000, 55.125);
  Bytes b = c.bits == 16 ? To16Bit(tone) : tone;
  std::size_t n = speech::ShortenSpeech(b, b.size(), c.bits, c.rate);
  ASSERT_GT(n, 1000u);
  ASSERT_LT(n, 7000u);
  EXPECT_EQ(b[n - 1], 128);
  EXPECT_LT(Dbfs(b, n - ms, n), -40) << "the last ms";
  // The stretch from 10 to 5 ms before the end must still be loud, which catches a fade that
  // begins too early; the full tone lies well above -12 dB.
  EXPECT_GT(Dbfs(b, n - 10 * ms, n - 5 * ms), -12) << "before the fade";

  // The tone keeps its full swing up to sample 6000, has half of it at 6700 and none from 7400 on,
  // so the last 600 samples are all 128.
  Bytes ending = tone;
  for (std::size_t i = 6000; i < ending.size(); ++i)  // dies away, then silence
    ending[i] = static_cast<std::uint8_t>(128 + (int(tone[i]) - 128) *
                                                    std::max(0, 1400 - int(i - 6000)) / 1400);
  b = c.bits == 16 ? To16Bit(ending) : ending;
  n = speech::ShortenSpeech(b, b.size(), c.bits, c.rate);
  ASSERT_LT(n, 7000u);
  // The last 300 samples of the result must be the sound's own silent end, carried over and not
  // cut away.
  EXPECT_TRUE(std::equal(b.begin() + long(n) - 300, b.begin() + long(n), ending.end() - 300));
}

// 16537 is what RAPIDINHO makes of 11025, and each rate is tried with both sample sizes.
INSTANTIATE_TEST_SUITE_P(Formats, ShortenSpeechCut,
                         ::testing::Values(CutCase{8, 11025}, CutCase{16, 11025}, CutCase{8, 16537},
                                           CutCase{16, 16537}));

// A long sound is shortened piece by piece: a piece cut inside the sound
// fades out and the next, which starts where the dropped tail went on,
// fades in, so no piece meets the next with a jump.
TEST_F(PlayerTest, CortaFalaPiecesMeetInSilence) {
  speech::CortaFala = true;
  // The 30000 samples are more than three blocks of 8192, so the sound has several places where
  // one piece meets the next.
  EXPECT_EQ(PlayWaveFile(Wav("a.wav", 11025, 1, 8, Tone(30000, 55.125))), 0);
  const auto& heard = sim::Heard();
  ASSERT_GE(heard.size(), 3u);
  for (std::size_t k = 0; k < heard.size(); ++k) {
    const Bytes& b = heard[k].bytes;
    ASSERT_GT(b.size(), 2000u) << k;
    EXPECT_EQ(b.back(), 128) << k;
    // 11 samples are one millisecond at 11025 samples per second.
    EXPECT_LT(Dbfs(b, b.size() - 11, b.size()), -40) << k;
    // Nothing comes before the first piece, so a silent start is required only from the second one
    // on.
    if (k > 0) {
      EXPECT_EQ(b.front(), 128) << k;
      EXPECT_LT(Dbfs(b, 0, 11), -40) << k;
    }
  }
}

// With every sample at 0 there is no peak to find; the point is that the search comes to an end at
// all.
TEST(ShortenSpeech, StretchWithoutPeaksEnds) {
  Bytes zeros(6000, 0);
  std::size_t n = speech::ShortenSpeech(zeros, zeros.size(), 8, 11025);
  EXPECT_LE(n, 6000u);
}

TEST_F(PlayerTest, UnknownOutputDeviceKeepsTheDefault) {
  // The device list has to be in options_ before WriteSettings, which restarts the simulated
  // platform with those options and then has the settings read.
  options_.audioDevices = {"Simulated Output", " Fones USB "};
  WriteSettings("[TRADUTOR]\nSAIDADEAUDIO=Alto-falante\n");
  EXPECT_EQ(speech::WaveDevice, platform::WAVE_MAPPER);
  EXPECT_EQ(PlayWaveFile(Wav("a.wav", 11025, 1, 8, Ramp(500))), 0);
  ASSERT_EQ(sim::Heard().size(), 1u);
  EXPECT_EQ(sim::Heard()[0].device, platform::WAVE_MAPPER);
}

TEST_F(PlayerTest, OutputDeviceByNameWithoutRegardToCaseOrSpaces) {
  options_.audioDevices = {"Simulated Output", " Fones USB "};
  WriteSettings("[TRADUTOR]\nSAIDADEAUDIO=fones usb\n");
  // The name matches the second entry, " Fones USB ", once case and outer spaces are set aside,
  // and the device number is its position in the list counted from 0.
  EXPECT_EQ(speech::WaveDevice, 1);
  EXPECT_EQ(PlayWaveFile(Wav("a.wav", 11025, 1, 8, Ramp(500))), 0);
  ASSERT_EQ(sim::Heard().size(), 1u);
  EXPECT_EQ(sim::Heard()[0].device, 1);
}

TEST_F(PlayerTest, DeviceOpenErrorIsReturnedAndNextSoundTriesAgain) {
  std::string a = Wav("a.wav", 11025, 1, 8, Ramp(500));
  sim::FailNextOpen(platform::MMSYSERR_ALLOCATED);
  // The device's own error code comes back as the result. Only the next open is made to fail, so
  // the second call shows that the failure leaves nothing behind that blocks a later sound.
  EXPECT_EQ(PlayWaveFile(a), static_cast<int>(platform::MMSYSERR_ALLOCATED));
  EXPECT_TRUE(sim::Heard().empty());
  EXPECT_EQ(PlayWaveFile(a), 0);
  EXPECT_EQ(sim::Heard().size(), 1u);
}

// The row comes back at its full width, blanks included, so callers compare only its beginning or
// look for a character that is not a space.
std::string ScreenRow(int row) {
  std::string text;
  for (int c = 0; c < console::ScreenColumns; ++c) text += console::CellChar(c, row);
  return text;
}

struct UnprepareCase {
  unsigned code;
  std::string message;  // "" for a code without a message
};
// GoogleTest finds this by the argument's type and names the case in its reports instead of
// dumping the bytes of the struct.
void PrintTo(const UnprepareCase& c, std::ostream* os) {
  *os << "code " << c.code;
}

class BufferDoneTest : public PlayerTest, public ::testing::WithParamInterface<UnprepareCase> {};

TEST_P(BufferDoneTest, FailedUnprepareShowsMessageAndWaitsForEnter) {
  std::string a = Wav("a.wav", 11025, 1, 8, Ramp(500));
  // The 500 samples last about 45 ms, so a clock that has reached 3000 ms after the call proves
  // that the player waited for Enter.
  std::uint64_t enterAt = sim::Now() + 3000;
  sim::At(enterAt, [] { sim::Press(platform::VK_RETURN); });
  sim::FailNextUnprepare(GetParam().code);
  EXPECT_EQ(PlayWaveFile(a), 0);
  EXPECT_GE(sim::Now(), enterAt);
  // A buffer whose unprepare failed must still be counted as finished, or the player would go on
  // looking busy.
  EXPECT_EQ(speech::BuffersInFlight, 0);
  std::string row = ScreenRow(0);
  if (GetParam().message.empty())
    EXPECT_EQ(row.find_first_not_of(' '), std::string::npos) << row;
  else
    EXPECT_EQ(row.substr(0, GetParam().message.size()), GetParam().message);
}

// Code 1 has no message and leaves the row blank, but the wait for Enter is expected there too.
INSTANTIATE_TEST_SUITE_P(
    Codes, BufferDoneTest,
    ::testing::Values(UnprepareCase{5, "Specified device handle is invalid."},
                      UnprepareCase{6, "No device driver is present."},
                      UnprepareCase{7, "Unable to allocate or lock memory."},
                      UnprepareCase{33,
                                    "The data block pointed to by the pwh parameter is still "
                                    "in queue"},
                      UnprepareCase{1, ""}),
    [](const auto& info) { return "Code" + std::to_string(info.param.code); });

// Malformed files: the result, and how many sample bytes reached the device.
struct MalformedCase {
  const char* name;
  Bytes file;
  int result;
  // Counts what the device was given, padding included. It is independent of `result`: a file can
  // be heard in part and still return -1.
  std::size_t heard;
};
void PrintTo(const MalformedCase& c, std::ostream* os) {
  *os << c.name;
}

// For cutting, `n` must not exceed the size; a larger value would append zeros instead.
Bytes Truncated(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

std::vector<MalformedCase> MalformedCases() {
  std::vector<MalformedCase> cases;
  // Offsets in this image: the RIFF header at 0, the fmt chunk at 12, the data chunk at 36 and the
  // samples from 44 to 344. The cases below cut and patch it by these numbers.
  Bytes good = WavImage(11025, 1, 8, Filled(300, 60));
  Bytes noRiff = good;
  noRiff[0] = 'X';
  cases.push_back({"NoRiff", noRiff, -1, 0});
  Bytes noFmt = Truncated(good, 12);
  AppendChunk(noFmt, "data", Filled(300, 60));
  cases.push_back({"NoFmt", noFmt, -1, 0});
  cases.push_back({"NoData", WavPrefix(11025, 1, 8), -1, 0});
  cases.push_back({"HeaderCut", Truncated(good, 8), -1, 0});
  // The fmt contents start at 20, so only 10 of their 16 bytes are left.
  cases.push_back({"FormatCut", Truncated(good, 30), -1, 0});
  Bytes shortFormat = Truncated(good, 12);
  AppendChunk(shortFormat, "fmt ", Filled(8, 1));
  AppendChunk(shortFormat, "data", Filled(300, 60));
  cases.push_back({"FormatTooShort", shortFormat, -1, 0});
  // The 200 samples that are there get played, padded to the 256-byte minimum, and the missing 100
  // make the result -1.
  cases.push_back({"DataCut", Truncated(good, 44 + 200), -1, 256});
  Bytes bigChunk = WavPrefix(11025, 1, 8);
  // The chunk to be skipped is larger than one 8192-byte block of sound, and none of its bytes may
  // be heard.
  AppendChunk(bigChunk, "LIST", Filled(20000, 7));
  AppendChunk(bigChunk, "data", Filled(300, 60));
  cases.push_back({"LargeChunkBeforeData", bigChunk, 0, 300});
  Bytes lyingChunk = WavPrefix(11025, 1, 8);
  lyingChunk.insert(lyingChunk.end(), {'L', 'I', 'S', 'T'});
  // The chunk's contents start at 44. A position kept in 32 bits would wrap around, as 44 +
  // 0xFFFFFFF0 gives 28, and the search would land back inside the header.
  AppendU32(lyingChunk, 0xFFFFFFF0u);
  lyingChunk.insert(lyingChunk.end(), 50, 7);
  cases.push_back({"ChunkPastTheEnd", lyingChunk, -1, 0});
  Bytes oddChunk = WavPrefix(11025, 1, 8);
  // The data chunk starts at 36 + 8 + 3 = 47. A reader that relied on the pad byte would look at
  // 48 and miss its name.
  AppendChunk(oddChunk, "junk", Filled(3, 7));  // no pad byte follows
  AppendChunk(oddChunk, "data", Filled(300, 60));
  cases.push_back({"OddChunkWithoutPad", oddChunk, 0, 300});
  Bytes lowerCase = good;
  // Offsets 0, 12 and 36 hold the first letters of RIFF, fmt and data.
  lowerCase[0] = 'r';
  lowerCase[12] = 'F';
  lowerCase[36] = 'D';
  cases.push_back({"NamesIgnoreCase", lowerCase, 0, 300});
  // An empty data chunk is a success without sound; it is not padded to a minimum buffer of
  // silence.
  cases.push_back({"EmptyData", WavImage(11025, 1, 8, {}), 0, 0});
  return cases;
}

class MalformedTest : public PlayerTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedTest, FileResultAndWhatWasHeard) {
  std::string path = Raw("m.wav", GetParam().file);
  EXPECT_EQ(PlayWaveFile(path), GetParam().result);
  EXPECT_EQ(HeardBytes().size(), GetParam().heard);
  // Whether a file is refused at the header or breaks off in its samples, no buffer may stay
  // counted as in flight.
  EXPECT_EQ(speech::BuffersInFlight, 0);
}

TEST_P(MalformedTest, ImageIsNeverReadPastItsLength) {
  // An exactly sized heap copy: a read past the end is caught by ASan.
  const Bytes& file = GetParam().file;
  auto image = std::make_unique<std::uint8_t[]>(file.size());
  std::copy(file.begin(), file.end(), image.get());
  // The call returns while the sound is still playing, so the loop below has to pump messages
  // until the device is done, with the image still alive.
  speech::PlayWaveImage(image.get(), file.size());
  while (speech::WaveBusy()) platform::WaitMessage();
  // The limit is at least one minimum buffer, even in the cases where the file gives no sound.
  EXPECT_LE(HeardBytes().size(), std::max<std::size_t>(GetParam().heard, 256));
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedTest, ::testing::ValuesIn(MalformedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerTest, DoneNoticeForAForeignHeaderIsIgnored) {
  Bytes samples = Ramp(2000);
  EXPECT_EQ(speech::PlayPcm(samples.data(), samples.size(), 11025, 1, 8), 0);
  platform::WaveHeader foreign;
  // The message carries the address of `foreign`, which therefore has to live until the messages
  // have been pumped.
  platform::PostMessage(console::ConsoleWindow(), platform::MM_WOM_DONE, 0,
                        reinterpret_cast<platform::LPARAM>(&foreign));
  console::PumpAllMessages();
  // The 2000 samples last about 181 ms and are still sounding here, so a count of 0 would mean
  // that the foreign notice had been taken for the player's own buffer.
  EXPECT_EQ(speech::BuffersInFlight, 1);
  while (speech::WaveBusy()) platform::WaitMessage();
  EXPECT_EQ(speech::BuffersInFlight, 0);
  EXPECT_EQ(HeardBytes().size(), 2000u);
}

TEST_F(PlayerTest, MissingFileReturnsMinusOne) {
  EXPECT_EQ(PlayWaveFile((root_ / "none.wav").string()), -1);
  EXPECT_TRUE(sim::Heard().empty());
}

TEST_F(PlayerTest, ImageDataChunkIsCutToTheImage) {
  Bytes image = WavPrefix(11025, 1, 8);
  image.insert(image.end(), {'d', 'a', 't', 'a'});
  // The chunk claims 100000 bytes where only 600 follow, and the player has to go by the length of
  // the image.
  AppendU32(image, 100000);
  Bytes samples = Ramp(600);
  image.insert(image.end(), samples.begin(), samples.end());
  speech::PlayWaveImage(image.data(), image.size());
  while (speech::WaveBusy()) platform::WaitMessage();
  EXPECT_EQ(HeardSizes(), (std::vector<std::size_t>{600}));
}

TEST_F(PlayerTest, PcmAndImageReturnBeforeTheSoundEnds) {
  Bytes samples = Ramp(11025);
  EXPECT_EQ(speech::PlayPcm(samples.data(), samples.size(), 11025, 1, 8), 0);
  EXPECT_TRUE(speech::WaveBusy());
  std::uint64_t queuedAt = sim::Now();
  while (speech::WaveBusy()) platform::WaitMessage();
  // The sound lasts one second; 900 ms leaves some room while still showing that the call did not
  // wait for it.
  EXPECT_GE(sim::Now(), queuedAt + 900);
  EXPECT_EQ(HeardBytes().size(), 11025u);
}

TEST_F(PlayerTest, SoundLongerThanTheRingWaitsForFreeSlots) {
  // 17 pieces for 16 slots, each 8192 bytes at 2000 samples per second: the
  // 17th waits four seconds for the first slot to come back.
  Bytes samples = Filled(17 * 8192, 90);
  EXPECT_EQ(speech::PlayPcm(samples.data(), samples.size(), 2000, 1, 8), 0);
  while (speech::WaveBusy()) platform::WaitMessage();
  ASSERT_EQ(HeardSizes().size(), 17u);
  // Each piece lasts 8192 / 2000 = 4.096 s, so the last one cannot start before the sixteen ahead
  // of it have played, 65536 ms after the first.
  EXPECT_GE(sim::Heard()[16].startMs, sim::Heard()[0].startMs + 16 * 4096);
}

}  // namespace
}  // namespace speech_test
