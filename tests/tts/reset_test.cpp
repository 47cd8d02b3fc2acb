// The reset of the whole runtime leaves nothing of the rule-based TTS behind:
// not only its prosody tables but its rules, exceptions, abbreviations,
// factors, settings and MBROLA itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/text.h"
#include "tests/speech/fixture.h"
#include "tests/support/runtime.h"
#include "tts/driver.h"
#include "tts/mbrola.h"
#include "tts/normalize.h"
#include "tts/phonemes.h"

namespace tts_test {
namespace {

namespace fs = std::filesystem;

class ResetTest : public speech_test::SpeechTest {};

TEST_F(ResetTest, ResetRuntimeLeavesNothingOfTheRuleTts) {
  const char* build = std::getenv("TIRVAN_BUILD_DIR");
  const std::string f =
      (fs::path(build ? build : ".") / "share/tirvan/zemlar/ilvartts/portug").string();
  ASSERT_TRUE(tts::InitTts("br4", f + ".nrl", f + ".exc", f + ".abr", f + ".pro", f + ".dfn"))
      << platform::Cp1252ToUtf8(tts::LastError);
  tts::TtsSetFactors(2.0, 0.5);
  tts::Ilvar.database = "br3";
  tts::LastError = "falhou";
  ASSERT_NE(tts::Mbrola.handle, 0);
  ASSERT_NE(tts::RuleChain('A'), nullptr);
  ASSERT_GT(tts::ExceptionCount(), 0u);
  ASSERT_GT(tts::AbbreviationCount(), 0u);
  ASSERT_FALSE(tts::TtsMbrolaLines("casa").empty());

  testsupport::ResetRuntime();

  EXPECT_EQ(tts::Mbrola.handle, 0);
  EXPECT_EQ(tts::RuleChain('A'), nullptr);
  EXPECT_EQ(tts::ExceptionCount(), 0u);
  EXPECT_EQ(tts::AbbreviationCount(), 0u);
  EXPECT_EQ(tts::PitchFactor, 1.0);
  EXPECT_EQ(tts::DurationFactor, 1.0);
  EXPECT_EQ(tts::Ilvar.database, "");
  EXPECT_EQ(tts::LastError, "");
  EXPECT_EQ(tts::DatabasePath, "");
  EXPECT_TRUE(tts::CurrentPhoneme().empty());
  // Nothing to speak with: no synthesizer, and no database to start it again.
  EXPECT_FALSE(tts::TtsSpeak("casa"));
}

}  // namespace
}  // namespace tts_test
