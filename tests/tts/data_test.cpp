// The shipped prosody file and diphone list against the br4 voice itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "platform/mbrola/mbrola.h"
#include "platform/sim/sim.h"
#include "tts/prosody.h"

namespace tts_test {
namespace {

namespace fs = std::filesystem;

fs::path DataDir() {
  // Without the build variable the path is relative to the current directory.
  const char* build = std::getenv("TIRVAN_BUILD_DIR");
  return fs::path(build ? build : ".") / "share" / "tirvan" / "zemlar" / "ilvartts";
}

class ShippedData : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::sim::Install();
    tts::testing::ResetProsody();
    ASSERT_TRUE(platform::mbrola::ReadDatabaseHeader("/usr/share/mbrola/br4/br4", br4_));
    // Both sides are collected, since a phoneme might stand on just one side of the pairs; the set
    // drops the repeats.
    for (const auto& [left, right] : br4_.diphones) phonemes_.insert({left, right});
  }
  // The prosody tables are globals, so they are reset after each test as well as before it.
  void TearDown() override { tts::testing::ResetProsody(); }
  platform::mbrola::DatabaseInfo br4_;
  std::set<std::string> phonemes_;
};

TEST_F(ShippedData, EveryPhonemeOfTheVoiceHasADurationAndNoOther) {
  ASSERT_TRUE(tts::LoadProsody((DataDir() / "portug.pro").string()));
  EXPECT_TRUE(platform::sim::MessageBoxes().empty());
  std::set<std::string> timed;
  for (const tts::DurationEntry& e : tts::DurationTable) {
    EXPECT_GT(e.duration, 0) << e.phoneme;
    // A two-character name such as "_," must have a positive duration but is not looked up in the
    // voice. The plain "_" has one character and goes on to the lookup.
    if (e.phoneme[0] == '_' && e.phoneme.size() == 2) continue;  // pause after a mark
    EXPECT_TRUE(phonemes_.count(e.phoneme)) << e.phoneme << " is not a br4 phoneme";
    timed.insert(e.phoneme);
  }
  for (const std::string& p : phonemes_) {
    // Silence is the one phoneme of the voice that may lack a duration.
    if (p != "_") {
      EXPECT_TRUE(timed.count(p)) << p << " has no duration";
    }
  }
  EXPECT_GT(tts::KeyTable.count, 0u);
  EXPECT_GT(tts::PatternTable.count, 0u);
  EXPECT_GT(tts::PitchPercent[5], 0);
}

TEST_F(ShippedData, TheDiphoneListIsTheVoicesOwn) {
  ASSERT_TRUE(tts::LoadDiphones((DataDir() / "portug.dfn").string()));
  std::set<std::string> listed(tts::DiphoneList.begin(), tts::DiphoneList.end());
  std::set<std::string> own;
  // Pairs are joined as in the list file, so comparing the sets reports missing and surplus
  // diphones alike.
  for (const auto& [left, right] : br4_.diphones) own.insert(left + "-" + right);
  EXPECT_EQ(listed, own);
  EXPECT_TRUE(tts::HasDiphone("r2-_"));
  EXPECT_FALSE(tts::HasDiphone("lh-lh"));
}

}  // namespace
}  // namespace tts_test
