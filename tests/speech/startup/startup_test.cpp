// Speech start-up and the text path, checked through what was heard.
#include "speech/startup.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "console/window.h"
#include "diphone/synth.h"
#include "platform/misc.h"
#include "platform/sim/sim.h"
#include "platform/text.h"
#include "speech/dispatcher.h"
#include "speech/player.h"
#include "speech/recorded.h"
#include "speech/settings.h"
#include "speech/testing.h"
#include "tests/speech/voice_fixture.h"

namespace diphone_test {
namespace {

// Letters and words are all this long, so only the sample value tells them apart. The test of
// repeated signs rebuilds its expected bytes from the same length.
constexpr std::size_t kSoundSamples = 300;

// The number words and prompts of the fixture, by the sample value of their file.
const std::map<std::string, int> kWords = {
    {"_zero", 201},  {"_um", 202},      {"_dois", 203},    {"_tres", 204},    {"_quatro", 205},
    {"_cinco", 206}, {"_seis", 207},    {"_sete", 208},    {"_cento", 209},   {"_e", 210},
    {"_vinte", 211}, {"_mil", 212},     {"_quatroc", 213}, {"_cinquen", 214}, {"_MENOS", 230},
    {"_FON9", 231},  {"_unknown", 232},
};

// The -1 values mean that no start has arrived, so a voice, rate or pitch of 0 can be told from a
// call that never came.
struct Server {
  int voice = -1, rate = -1, pitch = -1, starts = 0;
  std::vector<std::string> spoken;
};
// Shared by every driver FakeServer makes; SetUp resets it, and so do the tests that loop over
// several starts.
Server g_server;

// A server that starts successfully, is never busy and makes no sound. It only records what it is
// given, so anything heard came from the recordings or the synthesizer.
speech::ServerDriver FakeServer() {
  speech::ServerDriver d;
  d.start = [](int voice, int rate, int pitch) {
    g_server.voice = voice;
    g_server.rate = rate;
    g_server.pitch = pitch;
    ++g_server.starts;
    return true;
  };
  d.speak = [](const std::string& text) { g_server.spoken.push_back(text); };
  d.busy = [](int) { return false; };
  d.stop = [] {};
  return d;
}

class StartupTest : public VoiceTest {
 protected:
  void SetUp() override {
    VoiceTest::SetUp();
    // Each printable character from 33 to 126 gets its own code as sample value. The words use
    // values above 200 and silence is 128, so no two can be confused.
    for (int c = 33; c < 127; ++c) WriteLetter(c, Filled(kSoundSamples, std::uint8_t(c)));
    for (const auto& [name, value] : kWords) {
      WriteBytes(letters_ / (name + ".wav"), WavImage(Filled(kSoundSamples, std::uint8_t(value))));
    }
    WriteDefaults();
    g_server = Server{};
    // Both server classes are registered, so a start-up with either TIPOSAPI finds a driver.
    speech::RegisterServer(speech::ServerClass::Sapi5, FakeServer());
    speech::RegisterServer(speech::ServerClass::Sapi4, FakeServer());
  }
  // The settings: the folders, then `more`.
  void Settings(const std::string& more) {
    // The text ends inside [TRADUTOR], so keys at the start of `more`, such as VELOCIDADE or SAPI,
    // belong to that section until `more` opens another.
    WriteSettings("[TRADUTOR]\ndirLetras=" + letters_.string() +
                  "\nDIRDIFONES=" + difones_.string() + "\n" + more);
  }
  // Settings must be written before StartSpeech, which reads them. What was heard is cleared
  // afterwards, so tests see only their own sounds.
  void StartWith(const std::string& more, int speed = 0) {
    Settings(more);
    speech::StartSpeech(speed, "");
    platform::sim::ClearHeard();
  }
  // What was heard, one name per run of one value (letters as themselves).
  static std::vector<std::string> Names() {
    std::map<int, std::string> byValue;
    for (const auto& [name, value] : kWords) byValue[value] = name;
    std::vector<std::string> names;
    for (const auto& [value, count] : HeardRuns()) {
      // 128 is the silence between sounds and gets no name. Words are looked up before letters,
      // and any other value shows as ? with its number, so an unexpected sound fails a comparison
      // visibly.
      if (value == 128) continue;
      if (byValue.count(value)) {
        names.push_back(byValue[value]);
      } else if (value >= 33 && value < 127) {
        names.push_back(std::string(1, char(value)));
      } else {
        names.push_back("?" + std::to_string(value));
      }
    }
    return names;
  }
  using Names_t = std::vector<std::string>;
  // Start times of the sounds with this sample value.
  static std::vector<std::uint64_t> StartsOf(int value) {
    // The result is empty when no sound began with this value, so a caller may take element 0 only
    // if the sound was heard.
    std::vector<std::uint64_t> starts;
    for (const auto& played : platform::sim::Heard()) {
      if (!played.bytes.empty() && played.bytes[0] == value) starts.push_back(played.startMs);
    }
    return starts;
  }
};

TEST_F(StartupTest, LeadingZerosThenTheNumber) {
  StartWith("");
  // Each leading zero is spoken as its own word before the number is read, so 007 gives three
  // words and not just the 7.
  speech::SpeakText("007");
  EXPECT_EQ(Names(), (Names_t{"_zero", "_zero", "_sete"}));
}

TEST_F(StartupTest, DigitRunsSpelledOrRead) {
  StartWith("");
  struct Case {
    std::string text;
    Names_t heard;
  };
  // Digits joined by a hyphen are spelled, and so are seven digits in a row, while six are still
  // read as a number. A leading minus is spoken as a word, and a point splits the text into two
  // numbers with the sign's own sound between them.
  const std::vector<Case> cases = {
      {"12-34", {"1", "2", "-", "3", "4"}},
      {"1234567", {"1", "2", "3", "4", "5", "6", "7"}},
      {"123456",
       {"_cento", "_e", "_vinte", "_e", "_tres", "_mil", "_e", "_quatroc", "_e", "_cinquen", "_e",
        "_seis"}},
      {"-5", {"_MENOS", "_cinco"}},
      {"3.5", {"_tres", ".", "_cinco"}},
  };
  for (const Case& c : cases) {
    platform::sim::ClearHeard();
    speech::SpeakText(c.text);
    EXPECT_EQ(Names(), c.heard) << c.text;
  }
}

TEST_F(StartupTest, LettersGoThroughTheSynthesizer) {
  // The group pause keeps the two t of http apart.
  StartWith("[SINTETIZADOR]\nINTERPAL3=100\n");
  // The capitals in the expected names show the route: words given to the synthesizer come out as
  // capital letters, while spelled text keeps its case. The hyphen in guarda-chuva is not heard,
  // but one between blanks is, and a tab plays its own prompt.
  struct Case {
    std::string text;
    Names_t heard;
  };
  // Without rules every letter is a default segment, played from its letter
  // file; consonant-only words are spelled as they stand.
  const std::vector<Case> cases = {
      {"guarda-chuva", {"G", "U", "A", "R", "D", "A", "C", "H", "U", "V", "A"}},
      {"WwW.x", {"W", "w", "W", ".", "x"}},
      {"wWw.x", {"w", "W", "w", ".", "x"}},
      {"http://x", {"h", "t", "t", "p", ":", "/", "/", "x"}},
      {"a\tb", {"A", "_FON9", "b"}},
      {"a - b", {"A", "-", "b"}},
      {"x!", {"x", "!"}},
  };
  for (const Case& c : cases) {
    platform::sim::ClearHeard();
    speech::SpeakText(c.text);
    EXPECT_EQ(Names(), c.heard) << c.text;
  }
}

TEST_F(StartupTest, FiveSignsInARowAreFourAndATick) {
  StartWith("");
  for (const char* text : {".....", "-----", "*****"}) {
    platform::sim::ClearHeard();
    speech::SpeakText(text);
    // The fifth sign is replaced by the tick. Whole bytes are compared because the tick is made of
    // many values, which Names would list as unknown sounds.
    const Bytes sign = AsPlayed(Filled(kSoundSamples, std::uint8_t(text[0])));
    Bytes expected;
    for (int i = 0; i < 4; ++i) expected.insert(expected.end(), sign.begin(), sign.end());
    const std::uint8_t* tick = speech::testing::TickSamples();
    expected.insert(expected.end(), tick, tick + 256);
    EXPECT_EQ(HeardBytes(), expected) << text;
  }
}

TEST_F(StartupTest, PausesAfterPunctuation) {
  StartWith("[SINTETIZADOR]\nPAUSAPONTO3=1000\nPAUSAVIRG3=700\nPAUSADOISPONTOS3=400\n");
  struct Case {
    std::string text;
    std::uint64_t pause;
  };
  // Brackets, colon and semicolon take the PAUSADOISPONTOS pause. A comma takes PAUSAVIRG whatever
  // follows it, but a hyphen and a full stop pause only when a blank comes next, so "-x" and ".x"
  // run on. An exclamation mark has no pause.
  const std::vector<Case> cases = {
      {"(", 400},  {")", 400}, {":", 400},   {";", 400}, {", ", 700}, {",x", 700},
      {"- ", 700}, {"-x", 0},  {". ", 1000}, {".x", 0},  {"!", 0},
  };
  for (const Case& c : cases) {
    platform::sim::ClearHeard();
    // The time taken includes the sign's own sound, so the upper bound leaves 150 ms above the
    // pause: "- " may take from 700 to 849 ms.
    const std::uint64_t before = platform::sim::Now();
    speech::SpeakPunctuation(c.text);
    const std::uint64_t took = platform::sim::Now() - before;
    EXPECT_EQ(Names(), Names_t{std::string(1, c.text[0])}) << c.text;
    EXPECT_GE(took, c.pause) << c.text;
    EXPECT_LT(took, c.pause + 150) << c.text;
  }
}

TEST_F(StartupTest, FullStopPausesOnlyBeforeASpace) {
  StartWith("[SINTETIZADOR]\nPAUSAPONTO3=1000\n");
  speech::SpeakText("a. b");
  ASSERT_EQ(Names(), (Names_t{"A", ".", "b"}));
  // Measured from start to start, so the gap holds the sound of the full stop as well as its pause
  // of 1000 ms.
  EXPECT_GE(StartsOf('b')[0] - StartsOf('.')[0], 1000u);
  platform::sim::ClearHeard();
  speech::SpeakText("3.5");
  ASSERT_EQ(Names(), (Names_t{"_tres", ".", "_cinco"}));
  // 206 is _cinco. A gap under 200 ms leaves no room for the configured 1000 ms, so the point
  // inside a number does not pause.
  EXPECT_LT(StartsOf(206)[0] - StartsOf('.')[0], 200u);
}

TEST_F(StartupTest, HyphenWithSpacePausesPausaVirg) {
  StartWith("[SINTETIZADOR]\nPAUSAVIRG3=900\n");
  speech::SpeakText("a - b");
  // The hyphen is followed by a blank, so the comma's pause applies here too, now reached through
  // SpeakText.
  EXPECT_GE(StartsOf('b')[0] - StartsOf('-')[0], 900u);
}

TEST_F(StartupTest, AKeyStopsTheText) {
  StartWith("");
  // The key is queued before the text starts, so neither the letters nor the number may sound, and
  // StopRequested tells the caller that the text was cut short.
  platform::sim::Press('X');
  speech::SpeakText("abc 123");
  EXPECT_TRUE(platform::sim::Heard().empty());
  EXPECT_TRUE(speech::StopRequested);
}

TEST_F(StartupTest, Speed) {
  struct Case {
    std::string settings;
    int speed, expected;
  };
  // An argument of 0 leaves the choice to VELOCIDADE, and any other argument overrides it. An
  // unusable value gives 3 from either source: 7 with VELOCIDADE=2 ends as 3, not as 2.
  const std::vector<Case> cases = {
      {"", 0, 3},
      {"VELOCIDADE=9\n", 0, 3},
      {"VELOCIDADE=0\n", 0, 3},
      {"VELOCIDADE=abc\n", 0, 3},
      {"VELOCIDADE=2\n", 0, 2},
      {"VELOCIDADE=2\n", 5, 5},
      {"VELOCIDADE=2\n", 7, 3},
  };
  for (const Case& c : cases) {
    StartWith(c.settings, c.speed);
    EXPECT_EQ(speech::SpeechSpeed, c.expected) << c.settings << c.speed;
  }
}

TEST_F(StartupTest, SynthesizerSettingsOfTheSpeed) {
  // Each key ends in the digit of its speed. CORTEFON3 is there to be ignored, because VELOCIDADE
  // selects 2.
  StartWith(
      "VELOCIDADE=2\n[SINTETIZADOR]\nCORTEFON2=123\nSOBRAFON2=45\nINTERPAL2=300\n"
      "CORTAFALA2=Sim\nRAPIDINHO2=n\nFALAMEDIA2=Sim\nPAUSAPONTO2=11\nPAUSAVIRG2=x\nCORTEFON3="
      "999\n");
  EXPECT_EQ(diphone::DiphoneCut(), 123);
  EXPECT_EQ(diphone::DiphoneMinimum(), 45);
  EXPECT_EQ(diphone::GroupPause(), 300);
  EXPECT_TRUE(speech::CortaFala);
  EXPECT_FALSE(speech::Rapidinho);
  EXPECT_TRUE(speech::FalaMedia);
  EXPECT_EQ(speech::PausaPonto, 11);
  // PAUSAVIRG2=x is not a number and PAUSADOISPONTOS2 is absent; both cases end in the default,
  // 150 and 200.
  EXPECT_EQ(speech::PausaVirg, 150);
  EXPECT_EQ(speech::PausaDoisPontos, 200);
  // Absent keys give 0 for the diphone timing.
  speech::ApplySynthesizerSettings(4);
  EXPECT_EQ(diphone::DiphoneCut(), 0);
  EXPECT_EQ(diphone::GroupPause(), 0);
  EXPECT_FALSE(speech::CortaFala);
  EXPECT_FALSE(speech::FalaMedia);
  // The pause goes back to its default of 250 and does not keep the 11 of speed 2, so every change
  // of speed replaces all the settings.
  EXPECT_EQ(speech::PausaPonto, 250);
}

TEST_F(StartupTest, SynthesizerSettingsAreBounded) {
  struct Case {
    std::string settings;
    int cut, minimum, groupPause, period, comma, colon;
  };
  // Cut and minimum are held to 0..65535, the group pause to 0..11025 and the punctuation pauses
  // to 0..5000. A value outside goes to the nearer end: 70000 becomes 65535 and -5 becomes 0.
  // 99999999999 does not fit in 32 bits and must still end at the upper bound, not wrap round.
  const std::vector<Case> cases = {
      {"INTERPAL3=99999999999\nPAUSAPONTO3=999999999\n", 0, 0, 11025, 5000, 150, 200},
      {"CORTEFON3=70000\nSOBRAFON3=65536\nPAUSAVIRG3=5001\n", 65535, 65535, 0, 250, 5000, 200},
      {"CORTEFON3=-400\nSOBRAFON3=-1\nINTERPAL3=-100\nPAUSADOISPONTOS3=-5\n", 0, 0, 0, 250, 150, 0},
      {"CORTEFON3=65535\nINTERPAL3=11025\nPAUSAPONTO3=5000\n", 65535, 0, 11025, 5000, 150, 200},
  };
  for (const Case& c : cases) {
    Settings("[SINTETIZADOR]\n" + c.settings);
    const diphone::Timing t = speech::DiphoneSettings(3).timing;
    EXPECT_EQ(t.cut, c.cut) << c.settings;
    EXPECT_EQ(t.minimum, c.minimum) << c.settings;
    EXPECT_EQ(t.groupPause, c.groupPause) << c.settings;
    // DiphoneSettings only returns values read from the file; this call puts them into effect, so
    // the same bounds are checked again on the synthesizer and the pauses.
    speech::ApplySynthesizerSettings(3);
    EXPECT_EQ(diphone::GroupPause(), c.groupPause) << c.settings;
    EXPECT_EQ(speech::PausaPonto, c.period) << c.settings;
    EXPECT_EQ(speech::PausaVirg, c.comma) << c.settings;
    EXPECT_EQ(speech::PausaDoisPontos, c.colon) << c.settings;
  }
}

TEST_F(StartupTest, ALongRunIsSpokenInPiecesCutAtABlank) {
  // casa is an exception, spoken b only when the word is whole.
  WriteExceptions("casa=b\n");
  StartWith("[SINTETIZADOR]\nINTERPAL3=100\n");
  // 996 characters of x, then casa across the 999th: the first piece ends
  // at the blank before casa.
  std::string text;
  // 498 times two characters make 996, so casa takes positions 997 to 1000. A cut at 999 would
  // leave cas and a, and the exception would not be spoken as b.
  for (int i = 0; i < 498; ++i) text += "x ";
  text += "casa";
  speech::SpeakText(text);
  Names_t expected(498, "x");
  expected.push_back("b");
  EXPECT_EQ(Names(), expected);
  // Without a blank the piece is cut at 999 characters; the rest follows.
  platform::sim::ClearHeard();
  // The first blank comes after 1101 characters, too late for the first piece. Only the last name
  // is checked: hearing q proves that nothing after the forced cut was lost.
  speech::SpeakText("a" + std::string(1100, 'x') + " q");
  const Names_t names = Names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "q");
}

TEST_F(StartupTest, DiphoneSettingsFromTheSettingsFile) {
  WriteSettings(
      "[TRADUTOR]\ndirLetras=c:\\letras\nDIRDIFONES=/x/difones/\n"
      "[SINTETIZADOR]\nCORTEFON2=11\nSOBRAFON2=22\nINTERPAL2=33\nENTOACAO=Sim\n");
  diphone::Setup setup = speech::DiphoneSettings(2);
  EXPECT_TRUE(setup.melody);
  EXPECT_EQ(setup.letterFolder, "c:\\letras");
  EXPECT_EQ(setup.diphoneFolder, "/x/difones/");
  EXPECT_EQ(setup.timing.cut, 11);
  EXPECT_EQ(setup.timing.minimum, 22);
  EXPECT_EQ(setup.timing.groupPause, 33);
  // The setup must point to the speech layer's own sink, because that is how synthesized samples
  // reach the player.
  EXPECT_EQ(setup.sink, &speech::PlayingSink());
  // The speech layer owns the letters folder and gives it its separator.
  EXPECT_EQ(speech::StartDiphoneSynthesizer(setup), 1);
  // The folder is set even though the start returned 1, the result a missing DIFONES2.IND gives.
  // The backslash is added because file names are appended directly.
  EXPECT_EQ(speech::SynthLetterFolder, "c:\\letras\\");
  // Without the keys: no letters folder, the shipped diphone folder.
  WriteSettings("");
  // The settings are read afresh on every call, so rewriting the file is enough and no restart is
  // needed.
  setup = speech::DiphoneSettings(3);
  EXPECT_EQ(setup.letterFolder, "");
  EXPECT_EQ(setup.diphoneFolder, "c:\\zemlar\\som\\difones");
  EXPECT_FALSE(setup.melody);
  WriteSettings("[SINTETIZADOR]\nENTOACAO=Nao\n");
  EXPECT_FALSE(speech::DiphoneSettings(3).melody);
}

TEST_F(StartupTest, PlayingSinkPlaysAndReportsAStop) {
  StartWith("");
  const Bytes samples = Filled(1000, 40);
  // True asks the synthesizer for more samples. False, as with the waiting key below, tells it to
  // stop, and the refused samples are not played.
  EXPECT_TRUE(speech::PlayingSink().Take(diphone::kSampleFormat, samples));
  EXPECT_EQ(HeardBytes(), AsPlayed(samples));
  platform::sim::ClearHeard();
  platform::sim::Press('X');
  EXPECT_FALSE(speech::PlayingSink().Take(diphone::kSampleFormat, samples));
  EXPECT_TRUE(platform::sim::Heard().empty());
}

TEST_F(StartupTest, ServerRate) {
  struct Case {
    std::string servfala;
    int rate;
  };
  // A rate of 12 is kept for kind 4 but becomes 0 for kind 5, which does accept 10. Without
  // TIPOSAPI the kind is 5. This VELOCIDADE stands in [SERVFALA] and is separate from the speech
  // speed in [TRADUTOR].
  const std::vector<Case> cases = {
      {"TIPOSAPI=5\nVELOCIDADE=12\n", 0},
      {"TIPOSAPI=4\nVELOCIDADE=12\n", 12},
      {"VELOCIDADE=12\n", 0},
      {"TIPOSAPI=5\nVELOCIDADE=10\n", 10},
  };
  for (const Case& c : cases) {
    // The record is reset for each case, or values left by the previous start could satisfy the
    // checks.
    g_server = Server{};
    StartWith("SAPI=S\n[SERVFALA]\nVOZ=2\nTOM=7\n" + c.servfala);
    EXPECT_TRUE(speech::ServerActive) << c.servfala;
    EXPECT_EQ(g_server.rate, c.rate) << c.servfala;
    EXPECT_EQ(g_server.voice, 2);
    EXPECT_EQ(g_server.pitch, 7);
  }
  EXPECT_EQ(speech::ConfiguredServerKind, 5);
}

TEST_F(StartupTest, NoServerUnlessEnabled) {
  // A driver is registered and TIPOSAPI is set each time, so only the SAPI key can keep the server
  // from starting. An absent key counts as no.
  for (const std::string sapi : {"", "SAPI=N\n", "SAPI=nao\n"}) {
    g_server = Server{};
    StartWith(sapi + "[SERVFALA]\nTIPOSAPI=5\n");
    EXPECT_FALSE(speech::ServerActive) << sapi;
    EXPECT_EQ(g_server.starts, 0) << sapi;
  }
}

TEST_F(StartupTest, TextGoesWholeToAnActiveServer) {
  StartWith("SAPI=S\n[SERVFALA]\nTIPOSAPI=5\n");
  speech::SpeakText("abc 12, x");
  // The server gets the text in one piece, with its digits and punctuation untouched; none of the
  // splitting used for recordings takes place. The pending flag is what WaitPendingSpeech later
  // acts on.
  EXPECT_EQ(g_server.spoken, std::vector<std::string>{"abc 12, x"});
  EXPECT_TRUE(speech::PendingServerSpeech);
  EXPECT_TRUE(platform::sim::Heard().empty());
}

TEST_F(StartupTest, LowVision) {
  struct Case {
    std::string settings;
    int factor, text, back, cursor;
  };
  // An absent or empty AMPLIACAO leaves the magnifier off, while one that is not a number or is
  // too large, such as 11, turns it on with factor 3. Colours run from 0 to 15; anything else
  // gives the defaults 14, 6 and 3, so 16 becomes 14 and -1 becomes 3 for the cursor.
  const std::vector<Case> cases = {
      {"", 0, 14, 6, 3},
      {"AMPLIACAO=\n", 0, 14, 6, 3},
      {"AMPLIACAO=2\nCORLETRA=16\nCORFUNDO=1\nCORCURSOR=-1\n", 2, 14, 1, 3},
      {"AMPLIACAO=11\nCORLETRA=0\nCORFUNDO=abc\nCORCURSOR=15\n", 3, 0, 6, 15},
      {"AMPLIACAO=abc\n", 3, 14, 6, 3},
      {"AMPLIACAO=10\n", 10, 14, 6, 3},
  };
  for (const Case& c : cases) {
    Reinstall();
    speech::RegisterServer(speech::ServerClass::Sapi5, FakeServer());
    StartWith("[BAIXAVISAO]\n" + c.settings);
    EXPECT_EQ(speech::MagnifierFactor, c.factor) << c.settings;
    EXPECT_EQ(speech::MagnifierTextColour, c.text) << c.settings;
    EXPECT_EQ(speech::MagnifierBackColour, c.back) << c.settings;
    EXPECT_EQ(speech::MagnifierCursorColour, c.cursor) << c.settings;
    EXPECT_EQ(speech::MagnifierOn, c.factor != 0) << c.settings;
    // The console window is opened only for the magnifier, so it must not exist when the factor is
    // 0.
    EXPECT_EQ(console::ConsoleWindowExists(), c.factor != 0) << c.settings;
  }
}

TEST_F(StartupTest, MagnifierFontFromTheConsoleFont) {
  StartWith(
      "[BAIXAVISAO]\nAMPLIACAO=2\n[VIDEO]\nALTURALETRA=20\nLARGURALETRA=10\nPESOLETRA=400\n"
      "FONTE=Courier New\n");
  EXPECT_TRUE(console::ConsoleWindowExists());
  bool found = false;
  for (const auto& f : platform::sim::Fonts()) {
    // Height and width are the console's 20 and 10 times the factor 2; weight and face are carried
    // over unchanged. All fonts are searched because the magnifier's need not be the only one
    // made.
    if (f.height == 40 && f.width == 20 && f.weight == 400 && f.face == "Courier New") found = true;
  }
  EXPECT_TRUE(found);
  EXPECT_NE(speech::MagnifierFont, 0);
}

// An absurd console font size is held to the console's bound before it is
// magnified.
TEST_F(StartupTest, MagnifierFontOfAnAbsurdSizeIsBounded) {
  StartWith(
      "[BAIXAVISAO]\nAMPLIACAO=10\n[VIDEO]\nALTURALETRA=2000000000\nLARGURALETRA=-999999999\n");
  bool found = false;
  for (const auto& f : platform::sim::Fonts()) {
    // The bound applies to the size without its sign, so the negative width stays negative.
    // Bounding first gives ten times the limit; multiplying 2000000000 by 10 first would overflow
    // an int.
    if (f.height == 10 * console::kMaxFontPixels && f.width == -10 * console::kMaxFontPixels)
      found = true;
  }
  EXPECT_TRUE(found);
}

TEST_F(StartupTest, FoldersAndLegacy) {
  Settings("[TIRVAN]\nLEGADO=Sim\n");
  // The folder comes without a closing backslash and gets one. One that already ends in a
  // backslash is not given a second, and an empty folder stays empty, since a lone backslash would
  // mean the root of the drive.
  speech::StartSpeech(0, "c:\\jogo\\som");
  EXPECT_EQ(speech::PromptFolder, "c:\\jogo\\som\\");
  EXPECT_EQ(speech::LetterFolder, letters_.string() + "\\");
  EXPECT_TRUE(speech::LegacyFallback);
  Settings("[TIRVAN]\nLEGADO=N\n");
  speech::StartSpeech(0, "");
  EXPECT_EQ(speech::PromptFolder, "");
  // LEGADO=N switches off the fallback that the first start had switched on, so each start-up sets
  // the flag from the file.
  EXPECT_FALSE(speech::LegacyFallback);
  speech::StartSpeech(0, "c:\\jogo\\");
  EXPECT_EQ(speech::PromptFolder, "c:\\jogo\\");
}

TEST_F(StartupTest, FailedSynthesizerEndsTheProgramAfterEnter) {
  // Without the rules file the synthesizer fails with result 2, which the message on the screen
  // shows.
  std::filesystem::remove(difones_ / "regras.rgr");
  Settings("");
  // Enter is scheduled before the call because StartSpeech does not return: it shows the error and
  // waits for the key. Simulated time of at least 500 ms then proves that it waited.
  platform::sim::At(platform::sim::Now() + 500, [] { platform::sim::Press(platform::VK_RETURN); });
  // The simulated platform ends the program by throwing ProgramEnded. Reaching FAIL would mean
  // that start-up carried on without a voice.
  try {
    speech::StartSpeech(0, "");
    FAIL() << "the program went on";
  } catch (const platform::ProgramEnded&) {
  }
  EXPECT_GE(platform::sim::Now(), 500u);
  std::string screen;
  // The first three rows are joined, so the test does not depend on which of them holds each
  // message.
  for (int row = 0; row < 3; ++row) screen += platform::sim::RowText(row) + "\n";
  EXPECT_NE(screen.find(W("Erro de inicialização: 2")), std::string::npos) << screen;
  EXPECT_NE(screen.find(W("Banco de dados de voz: DIFONES2")), std::string::npos) << screen;
}

TEST_F(StartupTest, MissingDataIsResultOne) {
  // The missing index gives result 1, where the missing rules file gave 2; the ending is the same,
  // a message and a wait for Enter.
  std::filesystem::remove(difones_ / "DIFONES2.IND");
  Settings("");
  platform::sim::At(platform::sim::Now() + 100, [] { platform::sim::Press(platform::VK_RETURN); });
  EXPECT_THROW(speech::StartSpeech(0, ""), platform::ProgramEnded);
  EXPECT_NE(platform::sim::RowText(0).find(W("Erro de inicialização: 1")), std::string::npos);
}

}  // namespace
}  // namespace diphone_test
