// ReadSetting's placeholders and legacy fallback, and the direct reads.
#include "speech/settings.h"

#include <filesystem>

#include "console/window.h"
#include "tests/speech/fixture.h"

namespace speech_test {
namespace {

// The folder is found through Linux's link to the running program, so the expected value does not
// come from the function under test.
std::string ExecutableFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

class SettingsTest : public SpeechTest {};

TEST_F(SettingsTest, ProgramFolderIsTheExecutablesFolder) {
  EXPECT_EQ(speech::ProgramFolder(), ExecutableFolder());
}

struct PlaceholderCase {
  const char* name;
  std::string ini;       // the per-user Tirvan.ini
  std::string expected;  // of [QUELTA] DIRQUELTA; $P: program folder, $S: settings folder
};
// GoogleTest calls this to show a parameter in its messages; the case name reads better than the
// raw bytes of the struct.
void PrintTo(const PlaceholderCase& c, std::ostream* os) {
  *os << c.name;
}

// The parameter list is built before any SetUp runs, so the cases carry marks that are replaced
// only inside the test. Each search starts again at the beginning, so the loops end only if the
// folder paths contain neither $P nor $S.
std::string Substitute(std::string text) {
  for (std::size_t at; (at = text.find("$P")) != std::string::npos;)
    text.replace(at, 2, ExecutableFolder());
  for (std::size_t at; (at = text.find("$S")) != std::string::npos;)
    text.replace(at, 2, console::SettingsFolder());
  return text;
}

// The parameter interface is added beside the fixture. TestWithParam would bring in a second Test
// base.
class PlaceholderTest : public SettingsTest,
                        public ::testing::WithParamInterface<PlaceholderCase> {};

TEST_P(PlaceholderTest, Expands) {
  WriteSettings(GetParam().ini);
  EXPECT_EQ(speech::ReadSetting("QUELTA", "DIRQUELTA"), Substitute(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Values, PlaceholderTest,
    ::testing::Values(
        PlaceholderCase{"Plain", "[QUELTA]\nDIRQUELTA=c:\\jogos\\quelta\n", "c:\\jogos\\quelta"},
        PlaceholderCase{"Absent", "[QUELTA]\n", ""}, PlaceholderCase{"NoFile", "", ""},
        PlaceholderCase{"ProgramFolderSetting",
                        "[TIRVAN]\nPGMTIRVAN=c:\\zemlar\n[QUELTA]\nDIRQUELTA=@\\som\\quelta\n",
                        "c:\\zemlar\\som\\quelta"},
        PlaceholderCase{"ProgramFolderAbsent", "[QUELTA]\nDIRQUELTA=@\\som\\quelta\n",
                        "$P\\som\\quelta"},
        PlaceholderCase{"ProgramFolderBeginsWithAt",
                        "[TIRVAN]\nPGMTIRVAN=@zemlar\n[QUELTA]\nDIRQUELTA=@\\som\n", "$P\\som"},
        PlaceholderCase{"AtAlone", "[QUELTA]\nDIRQUELTA=@\n", "$P"},
        PlaceholderCase{"AtWithoutBackslash", "[QUELTA]\nDIRQUELTA=@x\n", "@x"},
        PlaceholderCase{"SettingsFolder", "[QUELTA]\nDIRQUELTA=@@\\dados\n", "$S\\dados"},
        PlaceholderCase{"TwoPlaceholders",
                        "[TIRVAN]\nPGMTIRVAN=c:\\p\n[QUELTA]\nDIRQUELTA=@\\a;@\\b\n",
                        "c:\\p\\a;c:\\p\\b"},
        PlaceholderCase{"SettingsAndProgramFolder",
                        "[TIRVAN]\nPGMTIRVAN=c:\\p\n[QUELTA]\nDIRQUELTA=@@\\a;@\\b\n",
                        "$S\\a;c:\\p\\b"},
        // PGMTIRVAN naming itself: its own @\ is the program folder.
        PlaceholderCase{"ProgramFolderNamesItself",
                        "[TIRVAN]\nPGMTIRVAN=@\\zemlar\n[QUELTA]\nDIRQUELTA=@\\som\n",
                        "$P\\zemlar\\som"},
        PlaceholderCase{"ProgramFolderNamesItselfTwice",
                        "[TIRVAN]\nPGMTIRVAN=@\\a@\\b\n[QUELTA]\nDIRQUELTA=@\\c\n",
                        "$P\\a$P\\b\\c"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, ProgramFolderSettingNamingItselfReadDirectly) {
  WriteSettings("[TIRVAN]\nPGMTIRVAN=@\\zemlar\n");
  EXPECT_EQ(speech::ReadSetting("tirvan", "pgmtirvan"), ExecutableFolder() + "\\zemlar");
}

TEST_F(SettingsTest, LegacyFallbackReadsTheWindowsFolder) {
  // The per-user file has no DIRLETRAS, so a value can only come from the Windows folder. No
  // start-up runs here, so the test switches LegacyFallback itself; LEGADO=S alone does not keep
  // the fallback on once the flag is false.
  WriteSettings("[TIRVAN]\nLEGADO=S\n");
  WriteWindowsSettings("[TRADUTOR]\nDIRLETRAS=c:\\velho\\letras\n[QUELTA]\nDIRQUELTA=c:\\w\n");
  EXPECT_TRUE(speech::LegacyFallback);  // on before the speech start-up
  EXPECT_EQ(speech::ReadSetting("TRADUTOR", "DIRLETRAS"), "c:\\velho\\letras");
  speech::LegacyFallback = false;
  EXPECT_EQ(speech::ReadSetting("TRADUTOR", "DIRLETRAS"), "");
  // The direct reads fall back alike; the default comes last.
  speech::LegacyFallback = true;
  EXPECT_EQ(speech::ReadSettingDirect("TRADUTOR", "DIRLETRAS", "d"), "c:\\velho\\letras");
  // This key is in neither file, so the default is returned even with the fallback on.
  EXPECT_EQ(speech::ReadSettingDirect("TRADUTOR", "SAIDADEAUDIO", "d"), "d");
  speech::LegacyFallback = false;
  EXPECT_EQ(speech::ReadSettingDirect("TRADUTOR", "DIRLETRAS", "d"), "d");
}

TEST_F(SettingsTest, PerUserValueWinsOverTheWindowsFolder) {
  // Both files hold the key, so the test shows which is asked first: the Windows folder serves
  // only keys the per-user file lacks.
  WriteSettings("[QUELTA]\nDIRQUELTA=c:\\novo\n");
  WriteWindowsSettings("[QUELTA]\nDIRQUELTA=c:\\velho\n");
  EXPECT_EQ(speech::ReadSetting("QUELTA", "DIRQUELTA"), "c:\\novo");
}

TEST_F(SettingsTest, ValuesAreCutToTheirBuffers) {
  std::string longValue(400, 'x');
  WriteSettings("[A]\nK=" + longValue + "\n");
  // The two reads have different limits: of 400 characters ReadSetting keeps 254 and
  // ReadSettingDirect 79. The rest is dropped without an error.
  EXPECT_EQ(speech::ReadSetting("A", "K"), std::string(254, 'x'));
  EXPECT_EQ(speech::ReadSettingDirect("A", "K"), std::string(79, 'x'));
}

TEST_F(SettingsTest, DirectReadKeepsPlaceholdersAndGivesItsDefault) {
  WriteSettings("[VIDEO]\nFONTE=@\\x\n");
  EXPECT_EQ(speech::ReadSettingDirect("VIDEO", "FONTE", "Lucida Console"), "@\\x");
  EXPECT_EQ(speech::ReadSettingDirect("VIDEO", "LENTO", "N"), "N");
}

}  // namespace
}  // namespace speech_test
