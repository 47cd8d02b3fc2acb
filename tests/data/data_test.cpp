// The built default data set (share/tirvan of the build): the synthesizer
// starts on it and finds every unit it asks for, and every recording the
// game, the recorded-speech layer and the number reader can ask for is there
// in the format they play.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "diphone/rules.h"
#include "diphone/synth.h"
#include "platform/files.h"
#include "platform/sim/sim.h"
#include "platform/text.h"
#include "speech/numbers.h"
#include "speech/recorded.h"
#include "speech/settings.h"
#include "speech/startup.h"
#include "tests/support/runtime.h"

namespace {

namespace fs = std::filesystem;

// The build folder comes from the environment; without the variable the current folder is taken,
// so the tests can also be started by hand from the build folder.
fs::path ShareDir() {
  const char* build = std::getenv("TIRVAN_BUILD_DIR");
  return fs::path(build ? build : ".") / "share" / "tirvan";
}

// A file that cannot be opened gives an empty vector and no error. Two missing files would
// therefore compare equal, and a test that compares contents has to check presence as well.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian read; the caller makes sure that four bytes are there. The top byte is widened
// first, because shifting a promoted signed int by 24 could overflow.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint16_t(b[at] | (b[at + 1] << 8));
}

// A recording as the player, the number reader and the synthesizer take it:
// 8-bit unsigned mono 11025 Hz, the canonical 44-byte header, some sound,
// no clipping.
::testing::AssertionResult IsRecording(const std::string& posixPath) {
  std::vector<std::uint8_t> b = ReadAll(posixPath);
  if (b.empty()) return ::testing::AssertionFailure() << posixPath << " is missing or empty";
  if (b.size() < 44 + 200) return ::testing::AssertionFailure() << posixPath << " is too short";
  const std::string riff(b.begin(), b.begin() + 4), wave(b.begin() + 8, b.begin() + 16),
      data(b.begin() + 36, b.begin() + 40);
  if (riff != "RIFF" || wave != "WAVEfmt " || data != "data")
    return ::testing::AssertionFailure() << posixPath << " lacks the canonical header";
  if (Le32(b, 4) != b.size() - 8 || Le32(b, 16) != 16 || Le16(b, 20) != 1 || Le16(b, 22) != 1 ||
      Le32(b, 24) != 11025 || Le32(b, 28) != 11025 || Le16(b, 32) != 1 || Le16(b, 34) != 8 ||
      Le32(b, 40) != b.size() - 44)
    return ::testing::AssertionFailure() << posixPath << " is not 8-bit mono 11025 Hz";
  // Something is heard, and the ends are not long silences.
  int loud = 0;
  for (std::size_t i = 44; i < b.size(); ++i) loud += b[i] < 96 || b[i] > 160;
  if (loud < 20) return ::testing::AssertionFailure() << posixPath << " is silent";
  // Levelled with headroom: no flat top at the 8-bit extremes.
  for (std::size_t i = 45; i < b.size(); ++i)
    if (b[i] == b[i - 1] && (b[i] == 0 || b[i] == 255))
      return ::testing::AssertionFailure() << posixPath << " clips at sample " << i - 44;
  // It starts and ends in silence: no click when the next sound follows.
  auto level = [&](std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += (b[i] - 128.0) * (b[i] - 128.0);
    return 20 * std::log10(std::max(std::sqrt(sum / double(to - from)) / 128.0, 1e-6));
  };
  if (level(44, 44 + 55) > -40 || level(b.size() - 110, b.size()) > -40)
    return ::testing::AssertionFailure()
           << posixPath << " starts at " << level(44, 44 + 55) << " dBFS or ends at "
           << level(b.size() - 110, b.size()) << " dBFS (first 5 ms, last 10 ms)";
  auto quiet = [&](std::size_t i) { return b[i] > 124 && b[i] < 132; };
  std::size_t lead = 0, trail = 0;
  while (44 + lead < b.size() && quiet(44 + lead)) ++lead;
  while (trail < b.size() - 44 && quiet(b.size() - 1 - trail)) ++trail;
  if (lead > 1100 || trail > 1100)  // 0.1 s
    return ::testing::AssertionFailure()
           << posixPath << " has " << lead << "/" << trail << " quiet samples at its ends";
  return ::testing::AssertionSuccess();
}

class DataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(ShareDir() / "windows" / "Tirvan.ini")) << ShareDir();
    // No per-user settings: the shipped Tirvan.ini of the Windows folder is used.
    std::string pattern = (fs::temp_directory_path() / "data_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    config_ = pattern;
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    platform::sim::Install({}, ShareDir().string());
    testsupport::ResetRuntime();
    diphone::SetDiphoneTiming(400, 0, 100);
    diphone::ResetStats();
  }
  void TearDown() override {
    diphone::DiphoneShutdown();
    std::error_code ignored;
    fs::remove_all(config_, ignored);
  }
  // A folder setting as the speech layer reads it, as a POSIX path.
  static std::string Folder(const std::string& section, const std::string& key) {
    std::string value = speech::ReadSetting(section, key);
    if (!value.empty() && value.back() != '\\') value += '\\';
    return value;
  }
  static std::string File(const std::string& folder, const std::string& name) {
    return platform::MapPath(folder + name + ".wav");
  }

  fs::path config_;
};

// The samples a phoneme string sounds as, at the timing now set.
std::vector<std::uint8_t> Sounded(const std::string& text) {
  // The record is cleared first, so the result holds this text alone. It joins all the pieces
  // played, in order, and its size is therefore the length of the speech in samples.
  platform::sim::ClearHeard();
  diphone::SpeakPhonemes(diphone::TextToPhonemes(W(text)));
  std::vector<std::uint8_t> all;
  for (const auto& played : platform::sim::Heard())
    all.insert(all.end(), played.bytes.begin(), played.bytes.end());
  return all;
}

// Level of samples [from, to) in dB of full scale (128 is silence).
double Dbfs(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t to) {
  // RMS distance from 128, relative to 128: a steady distance of 64 gives 0.5, about −6 dB. The
  // floor of 1e-6 keeps the logarithm away from zero, so pure silence and an empty range both give
  // −120 dB.
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += (b[i] - 128.0) * (b[i] - 128.0);
  const double rms = to > from ? std::sqrt(sum / double(to - from)) / 128.0 : 0;
  return 20 * std::log10(std::max(rms, 1e-6));
}

const char* const kSentence =
    "O objetivo do jogo é deixar as peças todas em ordem e a última com o buraco.";

TEST_F(DataTest, TheFiveSpeedsHaveARealRange) {
  ASSERT_EQ(speech::StartDiphoneSynthesizer(speech::DiphoneSettings(3)), 0);
  std::size_t slowest = 0, previous = 0;
  for (int speed = 1; speed <= 5; ++speed) {
    speech::ApplySynthesizerSettings(speed);
    const std::size_t length = Sounded(kSentence).size();
    if (speed == 1) {
      EXPECT_EQ(diphone::DiphoneCut(), 0) << "speed 1 plays every unit whole";
      slowest = length;
    } else {
      EXPECT_LT(length, previous) << speed;
    }
    if (speed == 5) {
      EXPECT_GE(double(slowest) / double(length), 1.6);
    }
    previous = length;
  }
}

TEST_F(DataTest, EveryWordEndsInSilenceAtEverySpeed) {
  ASSERT_EQ(speech::StartDiphoneSynthesizer(speech::DiphoneSettings(3)), 0);
  // Every kind of word end: open and closed vowels, stressed or not, nasal
  // vowels and diphthongs, semivowels, codas, a lone vowel.
  const char* const words[] = {"casa", "bonita", "café",  "você",  "avô",  "só",  "pão",
                               "mãe",  "também", "sim",   "um",    "bom",  "lã",  "papel",
                               "mar",  "casas",  "pai",   "falam", "aqui", "rua", "luz",
                               "e",    "a",      "feliz", "ritmo"};
  for (int speed = 1; speed <= 5; ++speed) {
    speech::ApplySynthesizerSettings(speed);
    const std::size_t quiet = 110;  // the last 10 ms, also where CORTAFALA shortens it
    for (const char* word : words) {
      const std::vector<std::uint8_t> b = Sounded(word);
      ASSERT_GT(b.size(), 500u) << word;
      EXPECT_LT(Dbfs(b, b.size() - quiet, b.size()), -40) << word << " at speed " << speed;
    }
    const std::vector<std::uint8_t> b = Sounded(kSentence);
    EXPECT_LT(Dbfs(b, b.size() - quiet, b.size()), -40) << "sentence at speed " << speed;
  }
}

TEST_F(DataTest, SettingsNameTheShippedFolders) {
  for (const auto& [section, key] :
       std::vector<std::pair<std::string, std::string>>{{"TRADUTOR", "dirLetras"},
                                                        {"TRADUTOR", "DIRLETRAS"},
                                                        {"TRADUTOR", "DIRDIFONES"},
                                                        {"QUELTA", "DIRQUELTA"}}) {
    std::string folder = speech::ReadSettingDirect(section, key);
    EXPECT_EQ(folder.rfind("c:\\zemlar\\som\\", 0), 0u) << key << "=" << folder;
    EXPECT_TRUE(platform::DirectoryExists(folder)) << key << "=" << folder;
  }
  EXPECT_TRUE(speech::DiphoneSettings(3).melody) << "ENTOACAO of SINTETIZADOR";
}

TEST_F(DataTest, SynthesizerStartsAndFindsEveryUnitOfASentence) {
  ASSERT_EQ(speech::StartDiphoneSynthesizer(speech::DiphoneSettings(3)), 0);
  // Shows that an index of real size was loaded, since a successful start alone does not say how
  // many units there are.
  EXPECT_GT(diphone::IndexCount(), 300u);
  // The instructions the game shows, with every kind of syllable the rules
  // make: clusters, codas, diphthongs, nasal vowels and diphthongs, accents.
  const std::string sentences[] = {
      "O jogo usa um tabuleiro de nove casas dispostas em três linhas e três colunas, e oito "
      "peças numeradas de um a oito.",
      "Usa-se o cursor para mover uma peça para cima, baixo, esquerda ou direita para cima do "
      "buraco. Obviamente, o buraco vai ficar no lugar de onde a peça saiu.",
      "O objetivo do jogo é deixar as peças todas em ordem e a última com o buraco. Por "
      "questões de ritmo a máquina fala traço e não buraco.",
      "Parabéns, você conseguiu! Quando a água do rio chegar, põe o pão na mãe; também o "
      "irmão, a rainha e o juiz saíram.",
      "Pneu, ritmo, técnica, advogado, fixo, táxi, exceção, guerra, aguentar, cinquenta, "
      "homens, jovens, muito, bairro, honra, Brasil, azul, papel, sol, céu, herói, boi."};
  for (const std::string& text : sentences) {
    SCOPED_TRACE(text);
    // The counters add up over calls, so they are cleared for each sentence; otherwise a failure
    // in one would be reported again under the next.
    diphone::ResetStats();
    platform::sim::ClearHeard();
    diphone::SpeakPhonemes(diphone::TextToPhonemes(W(text)));
    const diphone::UnitStats& s = diphone::Stats();
    // Proves that units were really asked for. Without it the zero counts below would also hold
    // for a sentence that produced nothing.
    EXPECT_GT(s.found, 20);
    EXPECT_EQ(s.noise, 0);
    EXPECT_EQ(s.silent, 0);
    // The fallbacks are counted apart from missing units, because a replaced unit still sounds and
    // would otherwise pass unnoticed.
    EXPECT_EQ(s.vowelFallback + s.circFallback + s.tilFallback, 0);
    EXPECT_EQ(s.letterMissing, 0);
    for (const auto& [name, count] : s.missing) ADD_FAILURE() << "missing unit " << name;
    std::size_t heard = 0;
    for (const auto& played : platform::sim::Heard()) heard += played.bytes.size();
    // Samples are single bytes at 11025 a second, so the number of bytes is directly a duration.
    EXPECT_GT(heard, 11025u) << "more than a second of speech";
  }
}

TEST_F(DataTest, EveryPromptOfTheGameIsThere) {
  const std::string quelta = Folder("QUELTA", "DIRQUELTA");
  // Both cases of the answer letters are listed because file names on the host may tell them
  // apart, while the program may ask for either.
  for (const char* name :
       {"qtMUSINI", "qtMUSFIM", "qtDESEJA", "qtINSTR", "qtCIMA", "qtBAIXO", "qtESQUER", "qtDIREIT",
        "qtPARAB", "qtTEMPO", "qtTENTAT", "s", "S", "n", "N"})
    EXPECT_TRUE(IsRecording(File(quelta, name))) << name;
  // The answer prompts differ: s and S say yes, n and N say no.
  EXPECT_EQ(ReadAll(File(quelta, "s")), ReadAll(File(quelta, "S")));
  // Guards against the same recording having been stored under both answers, which the checks on
  // format cannot show.
  EXPECT_NE(ReadAll(File(quelta, "s")), ReadAll(File(quelta, "n")));
}

TEST_F(DataTest, EverySharedRecordingIsThere) {
  // These recordings are looked up in the letters folder and not in the game's own, so they are
  // checked through that setting.
  const std::string letters = Folder("TRADUTOR", "DIRLETRAS");
  for (const char* name :
       {"_traco", "_HORA", "_HORAS", "_MINUTO", "_MINUTOS", "_SEGUNDS", "_zero", "_MENOS", "_FON9"})
    EXPECT_TRUE(IsRecording(File(letters, name))) << name;
}

TEST_F(DataTest, EveryCharacterSpeakCharCanGetHasItsRecording) {
  ASSERT_EQ(speech::StartDiphoneSynthesizer(speech::DiphoneSettings(3)),
            0);  // fills in the letters folder
  // Starting the synthesizer is what sets this folder. If it were empty, the names below would be
  // looked up in the wrong place.
  ASSERT_FALSE(speech::SynthLetterFolder.empty());
  EXPECT_TRUE(IsRecording(File(speech::SynthLetterFolder, "_unknown")));
  // Codes 0, 12 and 32..255 are spoken; the five codes Windows-1252 leaves
  // undefined get "_unknown".
  std::vector<int> codes = {0, 12};
  for (int c = 32; c <= 255; ++c) codes.push_back(c);
  for (int c : codes) {
    // For these five codes the absence of a file is itself required: a file found there would be
    // played in place of "_unknown".
    const bool undefined = c == 129 || c == 141 || c == 143 || c == 144 || c == 157;
    const std::string file = File(speech::SynthLetterFolder, "_" + std::to_string(c));
    if (undefined)
      EXPECT_FALSE(platform::FileExists(file)) << c;
    else
      EXPECT_TRUE(IsRecording(file)) << "code " << c;
  }
  // Letters of either case share a name; digits and letters differ.
  auto letter = [&](int c) {
    return ReadAll(File(speech::SynthLetterFolder, "_" + std::to_string(c)));
  };
  EXPECT_EQ(letter('a'), letter('A'));
  EXPECT_EQ(letter(231), letter(199));  // ç Ç
  EXPECT_NE(letter('a'), letter('b'));
  EXPECT_NE(letter('1'), letter('7'));
}

// CORTAFALA plays the "rapido" copy of a recording instead of shortening it:
// every recording of the prompts and letters folders has one, spoken
// faster (the tunes are copied as they are).
TEST_F(DataTest, EveryRecordingHasAFasterCopy) {
  int copies = 0;
  double slowTotal = 0, fastTotal = 0;
  for (const char* folder : {"zemlar/som/quelta", "zemlar/som/letras"}) {
    for (const auto& entry : fs::directory_iterator(ShareDir() / folder)) {
      if (entry.path().extension() != ".wav") continue;
      const fs::path fast = entry.path().parent_path() / "rapido" / entry.path().filename();
      ASSERT_TRUE(IsRecording(fast.string())) << fast;
      const auto slow = fs::file_size(entry.path()), quick = fs::file_size(fast);
      const std::string name = entry.path().stem().string();
      if (name == "qtMUSINI" || name == "qtMUSFIM") {
        EXPECT_EQ(quick, slow) << name;
        continue;
      }
      EXPECT_LT(quick, slow) << fast;
      slowTotal += double(slow), fastTotal += double(quick);
      ++copies;
    }
  }
  EXPECT_GT(copies, 280);
  EXPECT_LT(fastTotal, 0.8 * slowTotal);
}

// FALAMEDIA plays the "medio" copy of a letters-folder recording: every one
// has it, quiet at its edges; together they lie between the recordings and
// their fast copies (a single short word may come out a little longer).
TEST_F(DataTest, EveryLetterRecordingHasAMediumCopy) {
  int copies = 0;
  double slow = 0, medium = 0, fast = 0;
  for (const auto& entry : fs::directory_iterator(ShareDir() / "zemlar/som/letras")) {
    if (entry.path().extension() != ".wav") continue;
    const fs::path copy = entry.path().parent_path() / "medio" / entry.path().filename();
    ASSERT_TRUE(IsRecording(copy.string())) << copy;
    slow += double(fs::file_size(entry.path()));
    medium += double(fs::file_size(copy));
    fast += double(fs::file_size(entry.path().parent_path() / "rapido" / entry.path().filename()));
    ++copies;
  }
  EXPECT_GT(copies, 270);
  EXPECT_LT(medium, 0.85 * slow);
  EXPECT_GT(medium, 1.15 * fast);
}

// The file base name the number reader takes for one word.
std::string WordFile(std::string word, bool last, bool feminine) {
  // The words are single-byte text, and char may be signed, so the code 227 could appear as a
  // negative number; the cast makes the comparison hold either way.
  for (char& c : word) {
    if (static_cast<unsigned char>(c) == 227) c = 'a';  // ã
    if (static_cast<unsigned char>(c) == 245) c = 'o';  // õ
  }
  // Cut to seven letters, dezessete and dezesseis would both become "_dezesse". The shorter
  // spelling gives seventeen the name "_dezeset" and leaves the other to sixteen.
  if (word == "dezessete") word = "dezeset";
  // At most eight characters, underscore included: quatorze becomes "_quatorz". Shorter words are
  // kept whole, and substr accepts a length beyond the end.
  std::string base = ("_" + word).substr(0, 8);
  // Gender shows in the last word alone: 22 ends in "_duas", while a "dois" followed by another
  // word keeps its form. The whole name is compared, so longer words that begin the same way are
  // not changed.
  if (feminine && last && base == "_um") base = "_uma";
  if (feminine && last && base == "_dois") base = "_duas";
  return base;
}

TEST_F(DataTest, EveryNumberWordIsThere) {
  ASSERT_EQ(speech::StartDiphoneSynthesizer(speech::DiphoneSettings(3)), 0);
  std::vector<std::uint64_t> numbers;
  // The full run covers units, teens, tens, hundreds and the passage to thousands; the larger
  // numbers after it add the scale words in singular and plural.
  for (std::uint64_t n = 0; n <= 2100; ++n) numbers.push_back(n);
  for (std::uint64_t n :
       {9999ull, 17017ull, 100000ull, 999999ull, 1000000ull, 2000000ull, 1000000000ull,
        2000000000ull, 1000000000000ull, 2000000000000ull, 21016017000000ull, 999999999999999ull})
    numbers.push_back(n);
  std::vector<std::string> checked;
  for (std::uint64_t n : numbers) {
    const std::string words = speech::NumberToWords(n);
    std::vector<std::string> list;
    // Splits at spaces. The test for end > i skips empty pieces, so two spaces in a row or one at
    // the end do not yield an empty word.
    for (std::size_t i = 0; i < words.size();) {
      std::size_t end = words.find(' ', i);
      if (end == std::string::npos) end = words.size();
      if (end > i) list.push_back(words.substr(i, end - i));
      i = end + 1;
    }
    ASSERT_FALSE(list.empty()) << n;
    // Both genders are run over the same words, since the feminine files are reached in no other
    // way.
    for (bool feminine : {false, true})
      for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string base = WordFile(list[i], i + 1 == list.size(), feminine);
        // The same few words return in thousands of numbers; remembering the names means that each
        // file is read and judged once, and leaves a list of distinct names for the checks below.
        if (std::find(checked.begin(), checked.end(), base) != checked.end()) continue;
        checked.push_back(base);
        EXPECT_TRUE(IsRecording(File(speech::SynthLetterFolder, base)))
            << base << " of " << n << " (" << words << ")";
      }
  }
  // The feminine forms and the shortened names were among them.
  for (const char* name :
       {"_uma", "_duas", "_dezeset", "_dezesse", "_quatorz", "_milhoes", "_trilhoe", "_e", "_cem"})
    EXPECT_NE(std::find(checked.begin(), checked.end(), name), checked.end()) << name;
  // Fixes the number of distinct files. A change in the wording or in the shortening rule shows up
  // here even if a recording happens to exist for the new name.
  EXPECT_EQ(checked.size(), 48u);
  // And the reader plays them: 22 feminine is vinte, e, duas.
  platform::sim::ClearHeard();
  speech::SpeakNumberWords(speech::NumberToWords(22), true);
  std::size_t heard = 0;
  for (const auto& played : platform::sim::Heard()) heard += played.bytes.size();
  std::size_t expected = 0;
  for (const char* name : {"_vinte", "_e", "_duas"})
    expected += ReadAll(File(speech::SynthLetterFolder, name)).size() - 44;
  // What is heard may be longer than the three recordings without their headers, but by less than
  // 8192 bytes. The lower bound shows that none was cut off, the upper one that no fourth word was
  // played.
  EXPECT_GE(heard, expected);
  EXPECT_LT(heard, expected + 8192);
}

TEST_F(DataTest, EachRuleBlockIsOneRunOfLines) {
  // A rule placed after its first character's block has ended is chained into
  // another block, where it can never match.
  std::ifstream in(ShareDir() / "zemlar" / "som" / "difones" / "regras.rgr");
  ASSERT_TRUE(in);
  std::string seen, line;
  int rules = 0;
  while (std::getline(in, line)) {
    // getline leaves the carriage return of a Windows line end in place; without this an empty
    // line would not look empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    const std::size_t open = line.find('('), close = line.find(')', open + 1);
    ASSERT_NE(open, std::string::npos) << line;
    ASSERT_NE(close, std::string::npos) << line;
    ASSERT_GT(close, open + 1) << line;
    ASSERT_NE(line.find('=', close), std::string::npos) << line;
    // The first character inside the brackets decides which block a rule belongs to. It must lie
    // between 32 and 95, a range without small letters.
    const char first = line[open + 1];
    EXPECT_TRUE(first >= 32 && first <= 95) << line;
    EXPECT_LE(open, 5u) << line;
    EXPECT_LE(close - open - 1, 5u) << line;
    // The string holds the first character of each block in file order. With blocks A and B seen,
    // another B changes nothing, but a further A differs from the last character and is already in
    // the string, so it is reported.
    if (seen.empty() || seen.back() != first) {
      EXPECT_EQ(seen.find(first), std::string::npos)
          << "second block for " << first << ": " << line;
      seen += first;
    }
    ++rules;
  }
  // Keeps the test from passing on a file that holds nothing but comments.
  EXPECT_GT(rules, 100);
}

TEST_F(DataTest, RulesMakeOneGroupPerSyllable) {
  ASSERT_EQ(speech::StartDiphoneSynthesizer(speech::DiphoneSettings(3)), 0);
  // A vowel closes its group; a semivowel joins it; stress is a capital; the
  // last vowel is followed by its tail, a group of its own.
  const std::pair<const char*, const char*> cases[] = {
      {"casa", "[k/A /z/a 1]"},     {"papel", "[p/a /p/E/w 5]"},
      {"prato", "[p/r/A /t/u 5]"},  {"pai", "[p/A/y 3]"},
      {"mão", "[m/A~w +]"},         {"lã", "[l/A~ 8]"},
      {"feira", "[f/E^/y /r/a 1]"}, {"rainha", "[rr/a /I /nh/a 1]"},
      {"campo", "[k/A~ /p/u 5]"},   {"também", "[t/a~ /b/E~y 0]"},
      {"quando", "[kw/A~ /d/u 5]"}, {"chave", "[x/A /v/i 3]"},
      {"carta", "[k/A /h /t/a 1]"}, {"mar", "[m/a /r ]"},
      {"isso", "[I /s/u 5]"},       {"táxi", "[t/A /k /s/i 3]"},
  };
  for (const auto& [word, phonemes] : cases)
    EXPECT_EQ(diphone::TextToPhonemes(W(word)), phonemes) << word;
}

TEST_F(DataTest, TheIndexIsSortedAndItsPiecesLieInTheDataFile) {
  const fs::path difones = ShareDir() / "zemlar" / "som" / "difones";
  std::vector<std::uint8_t> ind = ReadAll((difones / "DIFONES2.IND").string());
  const std::size_t dif = fs::file_size(difones / "DIFONES2.DIF");
  // An entry takes 15 bytes: the length of the name, 8 bytes for the name, the 16-bit length of
  // the piece at offset 9 and its 32-bit position at offset 11. Any other file size means a broken
  // entry.
  ASSERT_EQ(ind.size() % 15, 0u);
  // Sets the global timing to the fastest speed, so that the cut read next is the largest one a
  // piece has to survive.
  speech::ApplySynthesizerSettings(5);
  const int fastestCut = diphone::DiphoneCut();
  // The empty string sorts before any name, so the first entry passes. The comparison is strict,
  // which rules out duplicates as well as a wrong order.
  std::string previous;
  for (std::size_t at = 0; at + 15 <= ind.size(); at += 15) {
    ASSERT_LE(ind[at], 8);
    std::string name(ind.begin() + long(at) + 1, ind.begin() + long(at) + 1 + ind[at]);
    EXPECT_LT(previous, name);
    EXPECT_EQ(name[0], '$');
    const std::uint16_t length = Le16(ind, at + 9);
    const std::uint32_t position = Le32(ind, at + 11);
    // What the fastest speed leaves of an unstressed piece is still heard.
    if (name.size() > 2) {
      // At least 110 samples, 10 ms, must be left. For a cut of 600 a piece would need 710
      // samples.
      EXPECT_GE(int(length) - fastestCut, 110) << name;
    }
    EXPECT_LE(position + length, dif) << name;
    previous = name;
  }
}

// Every unit of the database with its samples.
struct Unit {
  std::string name;
  std::vector<std::uint8_t> samples;
};
// Joins the index with the data file. An entry that points past the end of the data is skipped
// here so that reading stays within the vector; the index test above is the one that reports it.
std::vector<Unit> ReadUnits() {
  const fs::path difones = ShareDir() / "zemlar" / "som" / "difones";
  const std::vector<std::uint8_t> ind = ReadAll((difones / "DIFONES2.IND").string());
  const std::vector<std::uint8_t> dif = ReadAll((difones / "DIFONES2.DIF").string());
  std::vector<Unit> units;
  for (std::size_t at = 0; at + 15 <= ind.size(); at += 15) {
    const std::uint16_t length = Le16(ind, at + 9);
    const std::uint32_t position = Le32(ind, at + 11);
    if (position + length > dif.size()) continue;
    units.push_back(
        {std::string(ind.begin() + long(at) + 1, ind.begin() + long(at) + 1 + ind[at]),
         std::vector<std::uint8_t>(dif.begin() + position, dif.begin() + position + length)});
  }
  return units;
}

TEST_F(DataTest, VoicelessStopsBeginWithAClosure) {
  int stops = 0;
  for (const Unit& u : ReadUnits()) {
    // Names begin with $, so the first sound is the second character. Names of a single character
    // are passed over before that position is read.
    if (u.name.size() < 2 || std::string("PTK").find(u.name[1]) == std::string::npos) continue;
    ++stops;
    // Ensures that the first 220 samples and at least one window beyond them exist before they are
    // measured.
    ASSERT_GT(u.samples.size(), 330u) << u.name;
    double loudest = -120;
    // A window of 110 samples moves in steps of 11, so the loudest 10 ms are found to within about
    // 1 ms wherever the burst lies.
    for (std::size_t i = 0; i + 110 <= u.samples.size(); i += 11)
      loudest = std::max(loudest, Dbfs(u.samples, i, i + 110));
    // The closure is measured against the unit's own loudest window and not against a fixed level,
    // so softly recorded units are held to the same rule.
    EXPECT_LT(Dbfs(u.samples, 0, 220), loudest - 30) << u.name << ": the first 20 ms";
  }
  EXPECT_GT(stops, 40);
}

TEST_F(DataTest, NoUnitReachesFullScale) {
  for (const Unit& u : ReadUnits()) {
    // Both limits are exclusive, so samples may run from 1 to 254. This is stricter than the check
    // on recordings, where a single sample at 0 or 255 is still accepted.
    const auto [low, high] = std::minmax_element(u.samples.begin(), u.samples.end());
    EXPECT_GT(*low, 0) << u.name;
    EXPECT_LT(*high, 255) << u.name;
  }
}

// The database is the same whatever happens to the synthesizer's runs: here
// the first run for every unit is killed before it writes anything, as a
// loaded machine may do, and the build still gives the shipped bytes.
TEST(DataBuild, TheDatabaseDoesNotDependOnFailedRuns) {
  const fs::path build = ShareDir().parent_path().parent_path();
  const fs::path work = fs::temp_directory_path() / ("data_build_" + std::to_string(getpid()));
  fs::remove_all(work);
  fs::create_directories(work / "bin");
  fs::create_directories(work / "marks");
  std::string real;
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (fs::exists(fs::path(dir) / "mbrola")) {
      real = (fs::path(dir) / "mbrola").string();
      break;
    }
  ASSERT_FALSE(real.empty()) << "mbrola is not installed";
  {
    std::ofstream fake(work / "bin" / "mbrola");
    fake << "#!/bin/sh\n"
            "mark=\""
         << (work / "marks").string()
         << "/$(basename \"$5\")\"\n"
            "if [ ! -e \"$mark\" ]; then : > \"$mark\"; kill -KILL $$; fi\n"
            "exec "
         << real << " \"$@\"\n";
  }
  fs::permissions(work / "bin" / "mbrola", fs::perms::owner_all);
  const std::string command = "PATH='" + (work / "bin").string() + ":" + std::getenv("PATH") +
                              "' '" + (build / "tools" / "mkvoice").string() + "' units '" +
                              (work / "out").string() + "' '" TIRVAN_SOURCE_DIR "/data/units.txt'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_FALSE(fs::is_empty(work / "marks"));  // the fake did run
  const fs::path shipped = ShareDir() / "zemlar" / "som" / "difones";
  for (const char* name : {"DIFONES2.IND", "DIFONES2.DIF"}) {
    const std::vector<std::uint8_t> built = ReadAll((work / "out" / name).string());
    EXPECT_FALSE(built.empty()) << name;
    EXPECT_TRUE(built == ReadAll((shipped / name).string())) << name << " differs";
  }
  fs::remove_all(work);
}

}  // namespace
