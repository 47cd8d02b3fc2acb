// The diphone synthesizer, checked through what it hands to its sink.
#include "diphone/synth.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "diphone/datafile.h"
#include "tests/diphone/fixture.h"

namespace diphone_test {
namespace {

namespace fs = std::filesystem;
using diphone::SpeakPhonemes;

class SynthTest : public DiphoneTest {
 protected:
  // The units are written first, so WriteDefaults inside Start adds only what is still missing.
  // Calling it again replaces the database.
  void StartWith(std::vector<Unit> units) {
    WriteDatabase(std::move(units));
    ASSERT_EQ(Start(), 0);
  }
  // The samples of each block the sink was given.
  std::vector<Bytes> Blocks() const {
    std::vector<Bytes> blocks;
    for (const auto& b : sink_.blocks) {
      // The format is checked on each block here, so the tests below can compare samples alone.
      EXPECT_EQ(b.format, diphone::kSampleFormat);
      blocks.push_back(b.samples);
    }
    return blocks;
  }
};

TEST_F(SynthTest, StartupLoadsEverything) {
  WriteRules("(A)=a\n");
  WriteExceptions("x=y\n");
  // The units are given out of order; WriteDatabase sorts them.
  StartWith({{"$KA", Filled(10, 10)}, {"$A", Filled(5, 20)}});
  EXPECT_EQ(std::string(diphone::DatabaseName.View()), "DIFONES2");
  EXPECT_EQ(diphone::IndexCount(), 2u);
  EXPECT_EQ(diphone::ExceptionCount(), 1u);
  EXPECT_NE(diphone::RuleList('A'), nullptr);
  // A folder given without a separator at its end gets a backslash, even when the rest of the path
  // uses slashes.
  EXPECT_EQ(diphone::LetterFolder, letters_.string() + "\\");
  EXPECT_EQ(diphone::DiphoneFolder, difones_.string() + "\\");
}

TEST_F(SynthTest, StartupFolderForms) {
  // A trailing separator is kept; a Windows path resolves under drive C.
  fs::create_directories(driveC_ / "zemlar" / "som" / "letras");
  WriteDefaults();
  diphone::Setup setup = FixtureSetup();
  setup.letterFolder = "c:\\zemlar\\som\\letras\\";
  // A slash counts as a separator too, so no backslash is added after it.
  setup.diphoneFolder = difones_.string() + "/";
  EXPECT_EQ(diphone::DiphoneStartup(setup), 0);
  EXPECT_EQ(diphone::LetterFolder, "c:\\zemlar\\som\\letras\\");
  EXPECT_EQ(diphone::DiphoneFolder, difones_.string() + "/");
}

TEST_F(SynthTest, StartupTakesTheCallersTiming) {
  WriteDefaults();
  diphone::Setup setup = FixtureSetup();
  // In the order cut, minimum, pause, as the three getters below show.
  setup.timing = {12, 34, 56};
  ASSERT_EQ(diphone::DiphoneStartup(setup), 0);
  EXPECT_EQ(diphone::DiphoneCut(), 12);
  EXPECT_EQ(diphone::DiphoneMinimum(), 34);
  EXPECT_EQ(diphone::GroupPause(), 56);
}

TEST_F(SynthTest, StartupFailures) {
  struct Case {
    const char* what;
    int expected;
  };
  // Result 1 stands for the folders and the database, 2 for the rule and exception files.
  const std::vector<Case> cases = {
      {"letters folder missing", 1},
      {"letters folder empty", 1},
      {"diphone folder missing", 1},
      {"diphone folder empty", 1},
      {"index missing", 1},
      {"data missing", 1},
      {"rules missing", 2},
      {"exceptions missing", 2},
      // What cannot be read as a regular file is missing.
      {"index is a folder", 1},
      {"data is a folder", 1},
      {"rules are a folder", 2},
      {"exceptions are a folder", 2},
      {"rules are /dev/zero", 2},
      {"index too large", 1},
      {"exceptions too large", 2},
  };
  auto replaceByFolder = [&](const char* name) {
    fs::remove(difones_ / name);
    fs::create_directory(difones_ / name);
  };
  for (const Case& c : cases) {
    const std::string what = c.what;
    // The case before may have left a folder in place of a file, and WriteFile cannot open a
    // folder for writing. The folders are empty, so remove is enough.
    for (const char* name : {"DIFONES2.IND", "DIFONES2.DIF", "regras.rgr", "portug.exc"}) {
      if (fs::is_directory(difones_ / name)) fs::remove(difones_ / name);
    }
    // After the /dev/zero case this is a symbolic link; WriteRules would write through it to the
    // device instead of making a new file.
    fs::remove(difones_ / "regras.rgr");
    WriteDatabase({});
    WriteRules("");
    WriteExceptions("");
    diphone::Setup setup = FixtureSetup();
    if (what == "letters folder missing") {
      setup.letterFolder = (root_ / "none").string();
    } else if (what == "letters folder empty") {
      setup.letterFolder = "";
    } else if (what == "diphone folder missing") {
      setup.diphoneFolder = (root_ / "none").string();
    } else if (what == "diphone folder empty") {
      setup.diphoneFolder = "";
    } else if (what == "index missing") {
      fs::remove(difones_ / "DIFONES2.IND");
    } else if (what == "data missing") {
      fs::remove(difones_ / "DIFONES2.DIF");
    } else if (what == "rules missing") {
      fs::remove(difones_ / "regras.rgr");
    } else if (what == "exceptions missing") {
      fs::remove(difones_ / "portug.exc");
    } else if (what == "index is a folder") {
      replaceByFolder("DIFONES2.IND");
    } else if (what == "data is a folder") {
      replaceByFolder("DIFONES2.DIF");
    } else if (what == "rules are a folder") {
      replaceByFolder("regras.rgr");
    } else if (what == "exceptions are a folder") {
      replaceByFolder("portug.exc");
    } else if (what == "rules are /dev/zero") {
      fs::remove(difones_ / "regras.rgr");
      // An endless source of bytes: a loader that read to the end of the file would not return.
      fs::create_symlink("/dev/zero", difones_ / "regras.rgr");
    } else if (what == "index too large") {
      // One whole 15-byte record above the limit, where the exceptions below pass it by a single
      // byte.
      WriteBytes(difones_ / "DIFONES2.IND", Filled(diphone::kMaxDataFileBytes + 15, 0));
    } else if (what == "exceptions too large") {
      WriteFile(difones_ / "portug.exc", std::string(diphone::kMaxDataFileBytes + 1, 'a'));
    }
    EXPECT_EQ(diphone::DiphoneStartup(setup), c.expected) << what;
    // Shut-down is safe after a failed start, and nothing is produced after it.
    diphone::DiphoneShutdown();
    diphone::DiphoneShutdown();
    SpeakPhonemes("[ /_m]");
    EXPECT_TRUE(sink_.blocks.empty()) << what;
  }
}

TEST_F(SynthTest, EmptyStringPlaysNothing) {
  StartWith({{"$KA", Filled(1000, 10)}});
  SpeakPhonemes("");
  EXPECT_TRUE(sink_.blocks.empty());
}

TEST_F(SynthTest, GroupPauseBetweenWordsButNotAfterASpace) {
  StartWith({{"$KA", Filled(1000, 10)}, {"$ZA", Filled(1000, 20)}});
  SpeakPhonemes("[kA][zA]");
  // The value 128 is silence in unsigned 8-bit samples. Both vowels are capital, so neither unit
  // is cut.
  EXPECT_EQ(SampleRuns(), (Runs{{10, 1000}, {128, 100}, {20, 1000}}));
  sink_.Clear();
  // The unstressed za after the stressed kA is cut by 400.
  SpeakPhonemes("[kA za]");
  EXPECT_EQ(SampleRuns(), (Runs{{10, 1000}, {20, 600}}));
  sink_.Clear();
  diphone::SetDiphoneTiming(400, 0, 250);
  SpeakPhonemes("[kA][zA]");
  // A pause set to 250 is heard as 200 samples.
  EXPECT_EQ(SampleRuns(), (Runs{{10, 1000}, {128, 200}, {20, 1000}}));
}

TEST_F(SynthTest, GroupOfNineCharactersEndsAtTheNextSlash) {
  // Codes 49, 53 and 54 are the characters 1, 5 and 6. Each recording is filled with its own code,
  // so the runs tell which file was played; 5 has a file so that playing it by mistake would be
  // heard.
  for (int code : {49, 53, 54}) WriteLetter(code, Filled(500, std::uint8_t(code)));
  StartWith({});
  // Eight characters absorb the next segment: the group is _1_2_3_4_5 and
  // only its first character is played.
  SpeakPhonemes("[_1/_2/_3/_4/_5]");
  EXPECT_EQ(SampleRuns(), (Runs{{49, 500}}));
  sink_.Clear();
  // Ten characters: the next slash ends the group, with the group pause.
  SpeakPhonemes("[_1/_2/_3/_4/_5/_6]");
  EXPECT_EQ(SampleRuns(), (Runs{{49, 500}, {128, 100}, {54, 500}}));
}

TEST_F(SynthTest, PunctuationSilences) {
  StartWith({});
  // The last case shows that a mark in its own group gives the same silence as the bare form, with
  // no group pause added.
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"_,", 4000}, {"_.", 8000}, {"_;", 6000}, {"_:", 8000}, {"[ /_,]", 4000}};
  for (const auto& [phonemes, samples] : cases) {
    sink_.Clear();
    SpeakPhonemes(phonemes);
    EXPECT_EQ(SampleRuns(), (Runs{{128, samples}})) << phonemes;
  }
}

TEST_F(SynthTest, CutAndMinimum) {
  struct Case {
    std::size_t length;
    int cut, minimum;
    std::string phonemes;
    std::size_t heard;
  };
  // What is heard is the length less the cut, raised to the minimum but not beyond the unit
  // itself: 1000 - 400 = 600, raised to 700 by a minimum of 700, while a unit of 300 stays at 300.
  // The capital vowel avoids the cut. With 300 - 400 and no minimum nothing is left.
  const std::vector<Case> cases = {
      {1000, 400, 0, "[ka]", 600},  {1000, 400, 700, "[ka]", 700}, {300, 400, 700, "[ka]", 300},
      {1000, 400, 0, "[kA]", 1000}, {300, 400, 0, "[ka]", 0},      {1000, 0, 0, "[ka]", 1000},
  };
  for (const Case& c : cases) {
    diphone::DiphoneShutdown();
    sink_.Clear();
    StartWith({{"$KA", Filled(c.length, 10)}});
    // Must follow StartWith, because start-up sets the timing from its Setup and would overwrite
    // these values.
    diphone::SetDiphoneTiming(c.cut, c.minimum, 100);
    SpeakPhonemes(c.phonemes);
    if (c.heard == 0) {
      // A piece cut down to nothing does not reach the sink as an empty block.
      EXPECT_TRUE(sink_.blocks.empty());
    } else {
      EXPECT_EQ(SampleRuns(), (Runs{{10, c.heard}}))
          << c.length << " " << c.cut << " " << c.minimum << " " << c.phonemes;
    }
  }
}

TEST_F(SynthTest, TwoCharacterNamesAreNeverCut) {
  StartWith({{"$S", Filled(500, 10)}});
  SpeakPhonemes("[s]");
  // The cut of 400 is in force and would have left 100 samples.
  EXPECT_EQ(SampleRuns(), (Runs{{10, 500}}));
}

TEST_F(SynthTest, FactorPlaysThePieceStart) {
  // Two values make the played part visible: 0.6 of 1000 samples is exactly the stretch of 10, so
  // any 11 heard would mean a wrong start or length.
  Bytes pa = Filled(600, 10);
  pa.insert(pa.end(), 400, 11);
  StartWith({{"$PA", pa}, {"$AY", Filled(500, 30)}});
  // pAy: the rest at 0.6, then the vowel and semivowel.
  SpeakPhonemes("[pAy]");
  EXPECT_EQ(SampleRuns(), (Runs{{10, 600}, {30, 500}}));
}

TEST_F(SynthTest, MissingShortNameIsNoise) {
  StartWith({});
  SpeakPhonemes("[s]");
  const Bytes heard = Samples();
  // There is no unit to take a length from, so the noise has a fixed length of 300 samples.
  ASSERT_EQ(heard.size(), 300u);
  for (std::size_t i = 0; i + 1 < heard.size(); ++i) {
    EXPECT_GE(heard[i], 88);
    EXPECT_LE(heard[i], 167);
  }
  EXPECT_EQ(diphone::Stats().noise, 1);
  // Missing names are counted as they were asked for, in small letters, although the index stores
  // capitals.
  EXPECT_EQ(diphone::Stats().missing.at("$s"), 1);
}

TEST_F(SynthTest, NasalVowelFallsBackToClosedVowelAndMurmur) {
  StartWith({{"$MACIRC", Filled(1000, 10)}, {"$NN", Filled(1000, 20)}});
  SpeakPhonemes("[ma~]");
  // $maCIRC at 0.9 in the stressed mode, $nn at 0.9 unstressed (cut 400).
  EXPECT_EQ(SampleRuns(), (Runs{{10, 900}, {20, 540}}));
  EXPECT_EQ(diphone::Stats().tilFallback, 1);
  EXPECT_EQ(diphone::Stats().found, 2);
}

TEST_F(SynthTest, NasalIOrUKeepsTheMode) {
  StartWith({{"$MI", Filled(1000, 10)}, {"$NN", Filled(1000, 20)}});
  SpeakPhonemes("[mi~]");
  // Unlike with a~, the first piece is not switched to the stressed mode, so $mi loses its 400
  // samples too and gives 540.
  EXPECT_EQ(SampleRuns(), (Runs{{10, 540}, {20, 540}}));
}

TEST_F(SynthTest, VowelAndCircFallbacks) {
  StartWith({{"$A", Filled(700, 10)}, {"$M", Filled(500, 20)}, {"$ACIRC", Filled(800, 30)}});
  // The worked example: $kAza is missing, $kAz too (silent), then $a whole.
  SpeakPhonemes("[kAza]");
  // All 700 samples are heard despite the cut of 400, since $a is a two-character name.
  EXPECT_EQ(SampleRuns(), (Runs{{10, 700}}));
  EXPECT_EQ(diphone::Stats().vowelFallback, 1);
  EXPECT_EQ(diphone::Stats().silent, 1);
  EXPECT_EQ(diphone::Stats().missing.at("$kAz"), 1);
  sink_.Clear();
  // $mACIRC: the consonant at 0.9, then the closed vowel.
  SpeakPhonemes("[mA^]");
  // $m gives 500 * 0.9 = 450 samples.
  EXPECT_EQ(SampleRuns(), (Runs{{20, 450}, {30, 800}}));
  EXPECT_EQ(diphone::Stats().circFallback, 1);
}

TEST_F(SynthTest, SplitRules) {
  // Every unit has 300 samples and a value of its own, so a run names the unit and its length
  // gives the factor.
  StartWith({{"$P", Filled(300, 1)},
             {"$RA", Filled(300, 2)},
             {"$DJA", Filled(300, 3)},
             {"$TCHA", Filled(300, 4)},
             {"$KA", Filled(300, 5)},
             {"$RR", Filled(300, 6)},
             {"$PE", Filled(300, 7)},
             {"$L", Filled(300, 8)},
             {"$MACIRC", Filled(300, 9)},
             {"$AWTIL", Filled(300, 11)},
             {"$AWCIRC", Filled(300, 12)},
             {"$A", Filled(300, 13)},
             {"$S", Filled(300, 14)},
             {"$NHA", Filled(300, 15)},
             {"$KSA", Filled(300, 16)}});
  // Code 115 is s, the same letter as the unit $S but with another value, so the last case can
  // tell the recording from the unit.
  WriteLetter(115, Filled(300, 17));
  // With no cut, a run shorter than 300 comes from a factor alone.
  diphone::SetDiphoneTiming(0, 0, 100);
  struct Case {
    std::string phonemes;
    Runs heard;
  };
  // prA splits into $P and $RA, while dj, nh, ks and tch stay together with their vowel. Final
  // consonants are played as units of their own. In mA~w the first piece, $MACIRC, is held to 0.6
  // (180 samples), and in As the vowel to 0.7 (210).
  const std::vector<Case> cases = {
      {"[prA]", {{1, 300}, {2, 300}}},
      {"[djA]", {{3, 300}}},
      {"[nhA]", {{15, 300}}},
      {"[ksA]", {{16, 300}}},
      {"[tchA]", {{4, 300}}},
      {"[kArr]", {{5, 300}, {6, 300}}},
      {"[pEl]", {{7, 300}, {8, 300}}},
      {"[mA~w]", {{9, 180}, {11, 300}}},
      {"[mA^w]", {{9, 180}, {12, 300}}},
      {"[A~w]", {{11, 300}}},
      {"[As]", {{13, 210}, {14, 300}}},
      {"[_s]", {{17, 300}}},
  };
  for (const Case& c : cases) {
    sink_.Clear();
    SpeakPhonemes(c.phonemes);
    EXPECT_EQ(SampleRuns(), c.heard) << c.phonemes;
  }
}

TEST_F(SynthTest, SpelledCharacterPlaysItsLetterFile) {
  // The file name carries the character code: 109 is m, so this is _109.wav.
  WriteLetter(109, Filled(400, 42));
  StartWith({});
  SpeakPhonemes("[ /_m]");
  EXPECT_EQ(SampleRuns(), (Runs{{42, 400}}));
  EXPECT_EQ(diphone::Stats().letterFound, 1);
  sink_.Clear();
  // A missing letter file stays silent.
  SpeakPhonemes("[ /_q]");
  EXPECT_TRUE(sink_.blocks.empty());
  EXPECT_EQ(diphone::Stats().letterMissing, 1);
}

TEST_F(SynthTest, LetterFileChunksAndOddFiles) {
  // A chunk between fmt and data is skipped; a data chunk named in other case is found.
  Bytes wav = WavImage(Filled(300, 42));
  Bytes list = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 1, 2, 3, 4};
  // The RIFF header takes 12 bytes and the fmt chunk 24, so offset 36 is where the data chunk
  // starts. The inserted chunk is 12 bytes long (name, size 4, four bytes) and moves the data
  // chunk to 48.
  wav.insert(wav.begin() + 36, list.begin(), list.end());
  // The chunk name now reads DAta.
  wav[36 + 12] = 'D';
  wav[36 + 13] = 'A';
  WriteBytes(letters_ / "_109.wav", wav);
  // Not a RIFF file; an empty data chunk; a data chunk that says more than the file holds.
  WriteFile(letters_ / "_110.wav", "not a wave file at all............................");
  WriteBytes(letters_ / "_112.wav", WavImage({}));
  Bytes shortWav = WavImage(Filled(300, 43));
  // The header still announces 300 samples, but 290 are left in the file.
  shortWav.resize(shortWav.size() - 10);
  WriteBytes(letters_ / "_113.wav", shortWav);
  StartWith({});
  SpeakPhonemes("[ /_m][ /_n][ /_p][ /_q]");
  // The 300 samples of silence are three group pauses of 100, one between each two of the four
  // groups; the last three files add nothing, not even the 290 samples that the short one holds.
  EXPECT_EQ(SampleRuns(), (Runs{{42, 300}, {128, 300}}));
}

TEST_F(SynthTest, FlushWhenTheBufferWouldFill) {
  // 44 + 31978 + 31978 reaches 64000: the first piece is played alone.
  StartWith({{"$KA", Filled(31978, 10)}, {"$ZA", Filled(31978, 20)}, {"$ZE", Filled(31977, 30)}});
  // Both units share a group, so no pause takes up room in the buffer, and the capital vowels keep
  // them uncut.
  SpeakPhonemes("[kA zA ]");
  EXPECT_EQ(Blocks(), (std::vector<Bytes>{Filled(31978, 10), Filled(31978, 20)}));
  sink_.Clear();
  // One sample less fits: one block.
  SpeakPhonemes("[kA zE ]");
  Bytes one = Filled(31978, 10);
  one.insert(one.end(), 31977, 30);
  EXPECT_EQ(Blocks(), std::vector<Bytes>{one});
}

TEST_F(SynthTest, OversizedPiecesAreCutToTheBuffer) {
  WriteLetter(109, Filled(70000, 42));
  StartWith({});
  SpeakPhonemes("[ /_m]");
  // 44 + 63955 = 63999, one less than the 64000 at which the buffer counts as full.
  EXPECT_EQ(Blocks(), std::vector<Bytes>{Filled(63955, 42)});
}

TEST_F(SynthTest, IndexRecordPastTheDataEndPlaysWhatExists) {
  WriteDatabase({});
  // The data file below has 500 bytes: $KA starts at 400 and has 100 left of its 1000, and $ZA
  // starts past the end and has none.
  Bytes index = IndexRecord("$KA", 1000, 400);
  const Bytes far = IndexRecord("$ZA", 1000, 5000);
  index.insert(index.end(), far.begin(), far.end());
  index.push_back(7);  // a partial record is ignored
  WriteBytes(difones_ / "DIFONES2.IND", index);
  WriteBytes(difones_ / "DIFONES2.DIF", Filled(500, 10));
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(diphone::IndexCount(), 2u);
  SpeakPhonemes("[kA zA ]");
  EXPECT_EQ(SampleRuns(), (Runs{{10, 100}}));
  // Found counts the index hits, so $ZA is included although it gave no samples.
  EXPECT_EQ(diphone::Stats().found, 2);
}

TEST_F(SynthTest, LongNamesAreNotFound) {
  // $abcdefga has nine characters and can never be in the index: its
  // fallback plays the eight-character $ABCDEFG at 0.9, then $a.
  StartWith({{"$ABCDEFG", Filled(300, 1)}, {"$A", Filled(300, 2)}, {"$AB", Filled(300, 3)}});
  diphone::SetDiphoneTiming(0, 0, 100);
  SpeakPhonemes("[abcdefga]");
  // 300 * 0.9 = 270 for the first piece; the vowel is played whole.
  EXPECT_EQ(SampleRuns(), (Runs{{1, 270}, {2, 300}}));
}

TEST_F(SynthTest, AnyPhonemeStringIsSpokenSafely) {
  WriteLetter(109, Filled(100, 42));
  StartWith({{"$KA", Filled(300, 10)}, {"$A", Filled(200, 20)}, {"$NN", Filled(100, 30)}});
  // Mostly phoneme characters and separators, so that many strings get past the first character;
  // one in eight is any byte, zero included.
  const std::string alphabet = "[]/ _^~kKaAeEiIoOuUwyrsnmdjtch,.;:";
  std::mt19937 random(3);
  for (int round = 0; round < 500; ++round) {
    std::string phonemes(random() % 60, ' ');
    for (char& c : phonemes) {
      c = random() % 8 == 0 ? static_cast<char>(random() % 256)
                            : alphabet[random() % alphabet.size()];
    }
    SpeakPhonemes(phonemes);
  }
  // Everything heard is the fixture's samples, silence or noise.
  const Bytes heard = Samples();
  EXPECT_FALSE(heard.empty());
  for (std::uint8_t b : heard) {
    // Silence needs no test of its own, since 128 lies within the noise range of 88 to 167.
    const bool known = b == 10 || b == 20 || b == 30 || b == 42 || (b >= 88 && b <= 167);
    ASSERT_TRUE(known) << int(b);
  }
}

// A sink that refuses every block, as a stopped speech layer does.
class RefusingSink final : public platform::SampleSink {
 public:
  bool Take(const platform::SampleFormat&, std::span<const std::uint8_t> samples) override {
    // The size is noted before the refusal, so the test can see what was offered.
    sizes.push_back(samples.size());
    return false;
  }
  std::vector<std::size_t> sizes;
};

TEST_F(SynthTest, SpeechGoesOnWhenTheSinkRefuses) {
  // Two pieces of 40000 do not fit the buffer together, so the second block is built after the
  // first has been refused.
  WriteDatabase({{"$KA", Filled(40000, 10)}, {"$ZA", Filled(40000, 20)}});
  WriteDefaults();
  RefusingSink refusing;
  diphone::Setup setup = FixtureSetup();
  setup.sink = &refusing;
  ASSERT_EQ(diphone::DiphoneStartup(setup), 0);
  // Every block is still built and handed on; the call ends.
  SpeakPhonemes("[kA zA ]");
  // Both blocks arrive whole and once, so a refusal leads neither to a retry nor to an early end.
  EXPECT_EQ(refusing.sizes, (std::vector<std::size_t>{40000, 40000}));
}

TEST_F(SynthTest, WithoutASinkTheSamplesAreDropped) {
  WriteDatabase({{"$KA", Filled(1000, 10)}});
  WriteDefaults();
  diphone::Setup setup = FixtureSetup();
  // A null sink is accepted at start-up; the result is still 0.
  setup.sink = nullptr;
  ASSERT_EQ(diphone::DiphoneStartup(setup), 0);
  SpeakPhonemes("[kA]");
  EXPECT_TRUE(sink_.blocks.empty());
  // The unit was still looked up, so the call did its work and only the output was dropped.
  EXPECT_EQ(diphone::Stats().found, 1);
}

}  // namespace
}  // namespace diphone_test
