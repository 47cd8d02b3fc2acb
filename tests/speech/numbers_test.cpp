// Numbers in words, and the word files heard when they are spoken.
#include "speech/numbers.h"

#include <map>

#include "platform/text.h"
#include "speech/recorded.h"
#include "tests/speech/fixture.h"

namespace speech_test {
namespace {

namespace sim = platform::sim;

// A scale word keeps its trailing space when nothing follows it, hence "mil " but "mil e um". One
// thousand is "mil" without "um", while a million does take "um". Only 0 itself gives "zero": the
// last 15 digits of 1000000000000000 are all zero and give an empty string.
TEST(NumberToWords, Examples) {
  struct Case {
    std::uint64_t n;
    std::string words;
  };
  for (const Case& c : std::vector<Case>{
           {0, "zero"},
           {7, "sete"},
           {16, "dezesseis"},
           {21, "vinte e um"},
           {100, "cem"},
           {101, "cento e um"},
           {110, "cento e dez"},
           {1000, "mil "},
           {1001, "mil e um"},
           {1100, "mil e cem"},
           {1120, "mil e cento e vinte"},
           {1250, "mil e duzentos e cinquenta"},
           {2500, "dois mil e quinhentos"},
           {1000000, W("um milhão ")},
           {3000000, W("tres milhões ")},
           {2000000001, W("dois bilhões e um")},
           {1000000000000, W("um trilhão ")},
           {1000000000000000, ""},  // only the last 15 digits count
       }) {
    EXPECT_EQ(speech::NumberToWords(c.n), c.words) << c.n;
  }
}

// GroupWithScale takes 15 digits and the index of a group of three, counted from the left: in 000
// 000 002 000 000, group 2 is the millions and group 4 the units. A group of zeros gives no words,
// not even its scale.
TEST(NumberToWords, Groups) {
  EXPECT_EQ(speech::GroupToWords('0', '0', '0'), "");
  EXPECT_EQ(speech::GroupToWords('1', '0', '0'), "cem");
  EXPECT_EQ(speech::GroupToWords('9', '1', '9'), "novecentos e dezenove");
  EXPECT_EQ(speech::GroupToWords('0', '3', '0'), "trinta");
  EXPECT_EQ(speech::GroupToWords('0', '0', '3'), "tres");
  EXPECT_EQ(speech::GroupWithScale("000000002000000", 2), W("dois milhões "));
  EXPECT_EQ(speech::GroupWithScale("000000001000000", 2), W("um milhão "));
  EXPECT_EQ(speech::GroupWithScale("000000000000005", 4), "cinco");
  EXPECT_EQ(speech::GroupWithScale("000000000000000", 3), "");
}

// Every word file is 200 samples of its own value.
const std::vector<std::string> kWordFiles{"_zero",    "_um",     "_uma",     "_dois",  "_duas",
                                          "_vinte",   "_e",      "_mil",     "_cem",   "_dezesse",
                                          "_dezeset", "_milhao", "_milhoes", "_cinco", "_quinhen"};

// Gives each word file a sample value of its own, so the bytes that reach the device tell which
// files were played and in what order.
class SpokenNumberTest : public SpeechTest {
 protected:
  void SetUp() override {
    SpeechTest::SetUp();
    folder_ = driveC_ / "letras";
    // The player is given a Windows path, which the simulated platform maps onto driveC_.
    speech::SynthLetterFolder = "c:\\letras\\";
    for (std::size_t i = 0; i < kWordFiles.size(); ++i) {
      // Values run from 10 to 24, well clear of 128, the silence of 8-bit sound.
      Word(kWordFiles[i], 200, static_cast<std::uint8_t>(10 + i));
      names_[static_cast<std::uint8_t>(10 + i)] = kWordFiles[i];
    }
  }
  // Can also replace a file during a test, with another length and value; names_ then holds both
  // the old and the new value for that word.
  void Word(const std::string& name, std::size_t samples, std::uint8_t value) {
    WriteWav(folder_ / (name + ".wav"), 11025, 1, 8, Filled(samples, value));
    names_[value] = name;
  }
  // The word files heard, in order, from the runs of their values.
  std::vector<std::string> HeardWords() {
    // Folds each run of equal bytes into one word: 10 10 128 16 16 gives _zero and _e. Silence
    // does not reset the previous value, so a word split over two buffers counts once, but so
    // would the same word spoken twice in a row. A value that no file owns appears as "?".
    std::vector<std::string> words;
    int previous = -1;
    for (std::uint8_t b : HeardBytes()) {
      if (b == 128 || b == previous) continue;
      previous = b;
      words.push_back(names_.count(b) ? names_[b] : "?");
    }
    return words;
  }

  std::filesystem::path folder_;
  std::map<std::uint8_t, std::string> names_;
};

struct SpokenCase {
  std::uint64_t n;
  bool feminine;
  std::vector<std::string> heard;
};
// googletest finds this overload by the argument's namespace and uses it to show a failing case
// readably.
void PrintTo(const SpokenCase& c, std::ostream* os) {
  *os << c.n << (c.feminine ? " feminine" : "");
}

class SpokenNumberCases : public SpokenNumberTest,
                          public ::testing::WithParamInterface<SpokenCase> {};

TEST_P(SpokenNumberCases, HeardWordFiles) {
  speech::SpeakNumberWords(speech::NumberToWords(GetParam().n), GetParam().feminine);
  EXPECT_EQ(HeardWords(), GetParam().heard);
  EXPECT_EQ(sim::Heard().size(), 1u);  // one continuous sound
}

// Names in the word list have at most seven letters after the underscore, so "quinhentos" is heard
// from _quinhen. Feminine changes a final one or two, as 22 ends in _duas, but not a multiplier:
// 2000 still starts with _dois.
INSTANTIATE_TEST_SUITE_P(
    Numbers, SpokenNumberCases,
    ::testing::Values(SpokenCase{0, false, {"_zero"}}, SpokenCase{16, false, {"_dezesse"}},
                      SpokenCase{17, false, {"_dezeset"}}, SpokenCase{2, true, {"_duas"}},
                      SpokenCase{2, false, {"_dois"}}, SpokenCase{1, true, {"_uma"}},
                      SpokenCase{22, true, {"_vinte", "_e", "_duas"}},
                      SpokenCase{2000, true, {"_dois", "_mil"}},
                      SpokenCase{1000000, false, {"_um", "_milhao"}},
                      SpokenCase{2000000, false, {"_dois", "_milhoes"}},
                      SpokenCase{1000, false, {"_mil"}},
                      SpokenCase{1100, false, {"_mil", "_e", "_cem"}},
                      SpokenCase{505, false, {"_quinhen", "_e", "_cinco"}}),
    [](const auto& info) {
      // Test names must be unique, and 2 occurs in both genders, so the suffix tells them apart.
      return std::to_string(info.param.n) + (info.param.feminine ? "Feminine" : "");
    });

TEST_F(SpokenNumberTest, MissingWordIsLeftOut) {
  // No _trinta file: "trinta e um" is heard as "e um".
  speech::SpeakNumberWords("trinta e um", false);
  EXPECT_EQ(HeardWords(), (std::vector<std::string>{"_e", "_um"}));
}

// _mil and _e fill 20200 samples; another 15000 would make 35200, over the 30000 the buffer holds,
// so the sound is played before _cem is added.
TEST_F(SpokenNumberTest, LongWordsSplitIntoTwoSoundsBetweenWords) {
  Word("_mil", 20000, 70);
  Word("_cem", 15000, 71);
  speech::SpeakNumberWords("mil e cem", false);
  EXPECT_EQ(HeardWords(), (std::vector<std::string>{"_mil", "_e", "_cem"}));
  // The first sound holds _mil and _e (20200 samples), the second _cem.
  std::size_t firstSound = 0;
  // One sound may reach the device in several buffers, so this finds the first buffer with any of
  // _cem, and the sizes before it are added up.
  for (const auto& played : sim::Heard()) {
    if (std::count(played.bytes.begin(), played.bytes.end(), 71) > 0) break;
    ++firstSound;
  }
  ASSERT_GT(firstSound, 0u);
  ASSERT_LT(firstSound, sim::Heard().size());
  std::size_t firstBytes = 0;
  for (std::size_t i = 0; i < firstSound; ++i) firstBytes += sim::Heard()[i].bytes.size();
  EXPECT_EQ(firstBytes, 20200u);
  std::size_t cem = 0;
  for (std::size_t i = firstSound; i < sim::Heard().size(); ++i) {
    const auto& bytes = sim::Heard()[i].bytes;
    // Nothing of _mil may be left over in the second sound.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 70), 0);
    cem += std::count(bytes.begin(), bytes.end(), 71);
  }
  EXPECT_EQ(cem, 15000u - 1);  // its last sample is set to silence
}

TEST_F(SpokenNumberTest, WordLongerThanTheBufferIsCutToIt) {
  Word("_mil", 40000, 70);
  speech::SpeakNumberWords("mil e um", false);
  Bytes heard = HeardBytes();
  // The 40000 samples are cut to 30000, and the last of those is set to silence, which leaves
  // 29999. With the buffer full, the words after it must still be heard.
  EXPECT_EQ(std::count(heard.begin(), heard.end(), 70), 30000 - 1);
  EXPECT_EQ(HeardWords(), (std::vector<std::string>{"_mil", "_e", "_um"}));
}

// At 20 bytes the file cannot hold even the 44-byte header, and the words around it must play as
// usual.
TEST_F(SpokenNumberTest, FileShorterThanItsHeaderIsSkipped) {
  WriteBytes(folder_ / "_e.wav", Filled(20, 1));
  speech::SpeakNumberWords("vinte e um", false);
  EXPECT_EQ(HeardWords(), (std::vector<std::string>{"_vinte", "_um"}));
}

TEST_F(SpokenNumberTest, WordsThatAreNoFileNameAreSkipped) {
  // This file lies outside the word folder under a value missing from names_, so reaching it
  // through a word would add "?" to the list.
  WriteWav(driveC_ / "x.wav", 11025, 1, 8, Filled(200, 90));
  speech::SpeakNumberWords("um ../x um/../../x", false);
  EXPECT_EQ(HeardWords(), (std::vector<std::string>{"_um"}));
}

// The a and o with a tilde must become plain letters to match _milhao and _milhoes on disk.
TEST_F(SpokenNumberTest, AccentsAreDroppedFromFileNames) {
  speech::SpeakNumberWords(W("um milhão dois milhões"), false);
  EXPECT_EQ(HeardWords(), (std::vector<std::string>{"_um", "_milhao", "_dois", "_milhoes"}));
}

}  // namespace
}  // namespace speech_test
