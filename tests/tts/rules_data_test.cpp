// The shipped rules, exceptions and abbreviations against the br4 voice and
// the Brazilian word list: every phoneme they can give is one the voice
// knows, mbrola meets no unknown phoneme over the whole list, and the
// stressed vowel agrees with espeak-ng's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/tts_text/measure.h"
#include "platform/mbrola/mbrola.h"
#include "platform/sim/sim.h"
#include "platform/text.h"
#include "tests/platform/temp_dir.h"
#include "tts/normalize.h"
#include "tts/phonemes.h"
#include "tts/prosody.h"

namespace {

namespace fs = std::filesystem;

// Both paths belong to installed packages. A missing word list reads as empty and is caught by the
// size checks in the tests, a missing voice by the header check in SetUp.
const char* const kWordList = "/usr/share/dict/brazilian";
const char* const kVoice = "/usr/share/mbrola/br4/br4";

// Without the environment variable the path is relative to the working directory, so the test must
// then be started from the build folder.
fs::path DataDir() {
  const char* build = std::getenv("TIRVAN_BUILD_DIR");
  return fs::path(build ? build : ".") / "share" / "tirvan" / "zemlar" / "ilvartts";
}

// Blank lines are dropped so that one entry is one word. The stress comparison later checks its
// word count against this size.
std::vector<std::string> WordList() {
  std::vector<std::string> words;
  std::ifstream in(kWordList);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) words.push_back(line);
  return words;
}

// A file that cannot be opened gives an empty string, not an error, so callers have to check the
// content.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The word list cut into one chunk per processor (at most 8), each its own file.
std::vector<std::string> WriteChunks(const platform::testing::TempDir& dir,
                                     const std::vector<std::string>& lines, const char* name) {
  // The processor count may be reported as 0, which would divide by zero below, hence the lower
  // limit of 1.
  const std::size_t count = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::string> paths;
  for (std::size_t c = 0; c < count; ++c) {
    std::string text;
    // Each chunk ends where the next begins, so no line is lost or doubled whatever the remainder.
    // Ten lines in four chunks start at 0, 2, 5 and 7. Joining the results in chunk order restores
    // the order of the list.
    for (std::size_t i = lines.size() * c / count; i < lines.size() * (c + 1) / count; ++i)
      text += lines[i] + "\n";
    paths.push_back(dir.Write(std::string(name) + std::to_string(c), text));
  }
  return paths;
}

// Runs one command per chunk at the same time; true when all succeeded.
bool RunAll(const std::vector<std::string>& commands) {
  // Each command runs in a background subshell and is then waited for by its process id, because a
  // bare wait would not report a failure. For a pipeline the status is that of its last command.
  std::string script = "fail=0; ";
  for (const std::string& c : commands) script += "( " + c + " ) & ";
  script += "for job in $(jobs -p); do wait $job || fail=1; done; exit $fail";
  // The script stands in single quotes, so the outer shell leaves its dollar signs and double
  // quotes to bash. A command passed in must therefore contain no single quote.
  return std::system(("bash -c '" + script + "'").c_str()) == 0;
}

// Every test starts with the shipped rules, exceptions and abbreviations loaded and with the
// phoneme names of the voice at hand. Prosody and diphones are only reset here, so the test that
// needs them loads them itself.
class RulesData : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::sim::Install();
    tts::testing::ResetProsody();
    ASSERT_TRUE(
        tts::LoadRules((DataDir() / "portug.nrl").string(), (DataDir() / "portug.exc").string()));
    ASSERT_TRUE(tts::LoadAbbreviations((DataDir() / "portug.abr").string()));
    ASSERT_TRUE(platform::mbrola::ReadDatabaseHeader(kVoice, br4_));
    // The names are gathered from both halves of each diphone, and the set removes the repeats.
    for (const auto& [left, right] : br4_.diphones) phonemes_.insert({left, right});
  }
  void TearDown() override {
    tts::ReleaseRules();
    tts::testing::ResetProsody();
  }
  platform::mbrola::DatabaseInfo br4_;
  std::set<std::string> phonemes_;
};

TEST_F(RulesData, FilesLoadWithTheirEntries) {
  EXPECT_GT(tts::ExceptionCount(), 50u);
  // Keys are found in any case: sr, DRA and Av all match. A miss gives an empty string, as with
  // mar.
  EXPECT_EQ(tts::FindAbbreviation("sr"), "senhor");
  EXPECT_EQ(tts::FindAbbreviation("DRA"), "doutora");
  EXPECT_EQ(tts::FindAbbreviation("prof"), "professor");
  EXPECT_EQ(tts::FindAbbreviation("Av"), "avenida");
  EXPECT_EQ(tts::FindAbbreviation("etc"), W("etcétera"));
  EXPECT_EQ(tts::FindAbbreviation("mar"), "");  // a word of its own
  std::set<std::string> keys;
  // Exceptions are numbered from 1, so the count itself is a valid index and 0 is not used.
  for (std::size_t i = 1; i <= tts::ExceptionCount(); ++i) {
    const tts::WordException& e = tts::Exception(i);
    EXPECT_FALSE(e.replacement.empty()) << e.key;
    // The insertion reports false for a key already seen, which is how a doubled entry shows up.
    EXPECT_TRUE(keys.insert(e.key).second) << e.key << " twice";
  }
}

// The phonemes of a text as one line: "d o w t >o r2".
std::string Spoken(const std::string& utf8) {
  std::string out;
  for (const tts_measure::Phone& p : tts_measure::Phones(tts_measure::TextLines(W(utf8))))
    out += (out.empty() ? "" : " ") + std::string(p.stressed ? ">" : "") + p.name;
  return out;
}

TEST_F(RulesData, SentencesReadAsSpoken) {
  struct Case {
    const char* text;
    const char* phonemes;
  };
  const Case cases[] = {
      {"casa", "k >a z a"},
      {"Bom dia", "b >on d >i a"},
      {"mar azul", "m >a r a z >u w"},  // r2 linked
      {"mar, azul", "m >a r2 a z >u w"},
      {"dez horas", "d >ee z >oo r a s2"},
      {"O Dr. Silva", "w d o w t >o r2 s >i w v a"},
      {"Chegou o Dr.", "x e g >o w w d o w t >o r2"},  // at the end: through the exceptions
      {"aqui e ali", "a k >i y a l >i"},
      {"quando", "k w >an d w"},
      {"cinqüenta", "s in k w >en t a"},
      {"também", "t an b >en"},
      {"mãe e pão", "m >@ y y p >@ w"},
      {"jovens", "j >oo v en s2"},
      {"sexta", "s >e s2 t a"},
      {"exame", "e z >an m y"},
      {"Brasil", "b r a z >i w"},
      {"filho", "f >i lh w"},
      {"10", "d >ee s2"},
      // Open and closed stressed e and o: by the ending, and by exception.
      {"janela", "j an n >ee l a"},
      {"ele", ">e l y"},
      {"escola", "e s2 k >oo l a"},
      {"famosos", "f an m >oo z w s2"},
      {"famoso", "f an m >o z w"},
      {"hora", ">oo r a"},
      {"senhora", "s e nh >o r a"},
      {"melhor", "m e lh >oo r2"},
      // Verb forms: a regular -er preterite closed, a strong one open.
      {"vendeste", "v en d >e s2 t y"},
      {"tiveram", "t i v >ee r @ m2"},
      // An open ending with its closed nouns as exceptions.
      {"sete", "s >ee t y"},
      {"bilhete", "b i lh >e t y"},
      {"tosse", "t >oo s y"},
      {"fosse", "f >o s y"},
      // A final diphthong keeps the stress.
      {"Atalaia", "a t a l >a y a"},
      // English words and acronyms as Brazilians say them.
      {"software", "s oo f t w >ee r2"},
      {"sites", "s >a y t y s2"},
      {"INSS", "i e n i ee s i >ee s i"},
      {"stop", "y s2 t >oo p y"},  // the reduced i of an English s and consonant
      {"smart", "y z m >a r2 t y"},  // and a final stop's vowel
      // A coda s voiced before a voiced consonant, inside and across words;
      // a pause or a voiceless consonant keeps it voiceless.
      {"mesmo", "m >e z m w"},
      {"desde", "d >e z d y"},
      {"rasgo", "rr >a z g w"},
      {"felizmente", "f e l i z m >en t y"},
      {"os grandes", "w z g r >an d y s2"},
      {"paz mundial", "p >a z m un d i >a w"},
      {"os, grandes", "w s2 g r >an d y s2"},
      {"as casas", "a s2 k >a z a s2"},
      {"os rapazes", "w z rr a p >a z y s2"},
      {"Israel", "i z rr a >ee w"},
  };
  for (const Case& c : cases) EXPECT_EQ(Spoken(c.text), c.phonemes) << c.text;
}

// The shipped prosody at the default speed (duration factor 0.8): one
// pause of about 300 ms between sentences, a statement that ends low and a
// yes/no question that ends high against the utterance's middle pitch.
TEST_F(RulesData, SentencesBreakFallAndRise) {
  ASSERT_TRUE(tts::LoadProsody((DataDir() / "portug.pro").string()));
  ASSERT_TRUE(tts::LoadDiphones((DataDir() / "portug.dfn").string()));
  const tts::LineList lines = tts::PhonemesToMbrola(
      tts_measure::TextLines(W("A casa fica perto do rio. Você vem amanhã?")), 1.0, 0.8);
  std::vector<int> silences, pitches;
  int silence = 0;
  bool spoken = false;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == ';') continue;
    std::stringstream fields(line);
    std::string name;
    int duration = 0;
    fields >> name >> duration;
    for (int position, hz; fields >> position >> hz;) pitches.push_back(hz);
    if (name == "_") {
      silence += duration;
      continue;
    }
    if (spoken && silence > 0) silences.push_back(silence);
    spoken = true;
    silence = 0;
  }
  ASSERT_EQ(silences.size(), 1u) << "a pause inside a sentence";
  EXPECT_GE(silences[0], 250);
  EXPECT_LE(silences[0], 350);
  EXPECT_LE(silence, 350);  // after the question
  ASSERT_GT(pitches.size(), 6u);
  std::vector<int> sorted = pitches;
  std::sort(sorted.begin(), sorted.end());
  const int median = sorted[sorted.size() / 2];
  EXPECT_GE(pitches.back(), median + 40);
  EXPECT_LT(sorted.back() - sorted.front(), 200);
}

// 16-bit samples of a WAV file's data chunk.
std::vector<double> WavSamples(const std::string& path) {
  const std::string bytes = ReadFile(path);
  std::vector<double> out;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const auto u32 = [&](std::size_t i) {
      return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i])) |
             static_cast<std::size_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
             static_cast<std::size_t>(static_cast<unsigned char>(bytes[i + 2])) << 16 |
             static_cast<std::size_t>(static_cast<unsigned char>(bytes[i + 3])) << 24;
    };
    const std::size_t size = std::min(u32(at + 4), bytes.size() - at - 8);
    if (bytes.compare(at, 4, "data") == 0) {
      for (std::size_t i = at + 8; i + 1 < at + 8 + size; i += 2)
        out.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                                static_cast<unsigned char>(bytes[i + 1]) << 8));
      break;
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

// Periodicity of 20 ms of sound at 16 kHz: the autocorrelation's peak over
// the lags of a 70-400 Hz voice, against its value at lag 0.
double Periodicity(const std::vector<double>& x, std::size_t from) {
  const std::size_t n = 320;
  if (from + n > x.size()) return 0;
  double mean = 0;
  for (std::size_t i = 0; i < n; ++i) mean += x[from + i] / n;
  auto ac = [&](std::size_t lag) {
    double sum = 0;
    for (std::size_t i = 0; i + lag < n; ++i)
      sum += (x[from + i] - mean) * (x[from + i + lag] - mean);
    return sum;
  };
  const double zero = ac(0);
  double best = 0;
  for (std::size_t lag = 16000 / 400; lag <= 16000 / 70; ++lag) best = std::max(best, ac(lag));
  return zero > 0 ? best / zero : 0;
}

// Spoken by mbrola br4 through the shipped data, each coda s (s, s2 or z
// before a consonant or the end) is periodic in its middle exactly when it
// stands before a voiced consonant, and mbrola meets no diphone it lacks.
TEST_F(RulesData, ACodaSBeforeAVoicedConsonantIsVoicedInTheSound) {
  ASSERT_TRUE(tts::LoadProsody((DataDir() / "portug.pro").string()));
  ASSERT_TRUE(tts::LoadDiphones((DataDir() / "portug.dfn").string()));
  struct Case {
    const char* text;
    std::vector<bool> voiced;  // each coda s in order
  };
  const Case cases[] = {
      {"mesmo", {true}},
      {"desde", {true}},
      {"Israel", {true}},
      {"os livros das meninas", {true, true, true, false}},
      {"as casas", {false, false}},
      {"os, grandes", {false, false}},
      {"Ele disse isso mesmo.", {true}},
  };
  platform::testing::TempDir dir;
  for (const Case& c : cases) {
    const tts::LineList lines = tts::PhonemesToMbrola(tts_measure::TextLines(W(c.text)), 1.0, 1.0);
    std::string pho;
    struct Phone {
      std::string name;
      int start, duration;
    };
    std::vector<Phone> phones;
    int ms = 0;
    for (const std::string& line : lines) {
      if (line.empty() || line[0] == ';') continue;
      pho += line + "\n";
      std::stringstream fields(line);
      Phone p;
      fields >> p.name >> p.duration;
      p.start = ms;
      ms += p.duration;
      phones.push_back(p);
    }
    const std::string in = dir.Write("s.pho", pho);
    const std::string wav = in + ".wav", err = in + ".err";
    ASSERT_EQ(
        std::system(
            ("mbrola -e " + std::string(kVoice) + " " + in + " " + wav + " 2> " + err).c_str()),
        0)
        << c.text;
    EXPECT_EQ(ReadFile(err).find("unknown"), std::string::npos) << c.text << ": " << ReadFile(err);
    const std::vector<double> x = WavSamples(wav);
    std::vector<bool> voiced;
    std::string seen;
    for (std::size_t i = 0; i + 1 < phones.size(); ++i) {
      const Phone& p = phones[i];
      const std::string& next = phones[i + 1].name;
      const bool bridge = next == "y" && phones[i + 1].duration <= 5;
      const bool vowel = std::string("aeiouwy@").find(next[0]) != std::string::npos;
      if ((p.name != "s" && p.name != "s2" && p.name != "z") || (vowel && !bridge)) continue;
      // The middle of the fricative, in 5 ms steps.
      std::vector<double> ps;
      for (int t = p.start + p.duration / 4; t + 20 <= p.start + p.duration * 3 / 4; t += 5)
        ps.push_back(Periodicity(x, static_cast<std::size_t>(t) * 16));
      ASSERT_FALSE(ps.empty()) << c.text << " " << p.name;
      std::sort(ps.begin(), ps.end());
      const double median = ps[ps.size() / 2];
      voiced.push_back(median >= 0.4);
      seen += p.name + " " + std::to_string(median) + "; ";
      EXPECT_TRUE(median >= 0.4 || median < 0.35) << c.text << ": " << seen;
    }
    EXPECT_EQ(voiced, c.voiced) << c.text << ": " << seen;
  }
}

TEST_F(RulesData, EveryPhonemeTheRulesCanGiveIsOneOfTheVoice) {
  std::size_t rules = 0;
  std::set<std::string> used;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end. Rules hang in one linked chain per starting byte.
  for (int c = 32; c < 256; ++c) {
    for (const tts::PhonemeRule* r = tts::RuleChain(static_cast<unsigned char>(c)); r;
         r = r->next.get()) {
      ++rules;
      // Only this many characters of an output are used, so a longer one would lose phonemes when
      // spoken. The comparison makes such a rule fail here.
      const std::string out = r->phonemes.substr(0, tts::kRulePhonemesUsed);
      EXPECT_EQ(out, r->phonemes) << r->target << ": output longer than is used";
      std::stringstream parts(out);
      // An output holds names parted by &, so "k&w" gives k and w. The leading mark is not part of
      // a name, and what is empty without it, such as a mark alone, is skipped.
      for (std::string name; std::getline(parts, name, '&');) {
        if (!name.empty() && name[0] == '\xA8') name.erase(0, 1);
        if (name.empty()) continue;
        used.insert(name);
        EXPECT_TRUE(phonemes_.count(name))
            << "rule " << r->left << "(" << r->target << ")" << r->right << " gives " << name;
      }
    }
  }
  // If no chains were loaded, the checks above would pass without testing anything. This lower
  // bound prevents that.
  EXPECT_GT(rules, 100u);
  // The names the later stages rely on are all there.
  for (const char* name : {"r2", "s2", "y", "w", "@", "an", "en", "in", "on", "un"})
    EXPECT_TRUE(used.count(name)) << name;
}

TEST_F(RulesData, MbrolaMeetsNoUnknownPhonemeOverTheWordList) {
  ASSERT_TRUE(tts::LoadProsody((DataDir() / "portug.pro").string()));
  ASSERT_TRUE(tts::LoadDiphones((DataDir() / "portug.dfn").string()));
  const std::vector<std::string> words = WordList();
  ASSERT_GT(words.size(), 200000u);
  std::vector<std::string> pho;  // one utterance a line
  // A voiced coda s (z before a consonant) is joined by a short y: counted
  // apart from the fillers, which stand for a missing diphone.
  std::size_t fillers = 0, bridges = 0, outside = 0, count = 0;
  for (const std::string& word : words) {
    const tts::LineList lines = tts_measure::TextLines(platform::Utf8ToCp1252(word));
    const tts::LineList mbrola = tts::PhonemesToMbrola(lines, 1.0, 1.0);
    fillers += mbrola.size() - lines.size();
    std::string utterance, previous;
    for (const std::string& line : mbrola) {
      if (line.empty() || line[0] == ';') continue;
      const std::string name = line.substr(0, line.find(' '));
      outside += !phonemes_.count(name);
      bridges += previous == "z" && line == "y 5";
      previous = name;
      utterance += line + "\n";
      ++count;
    }
    pho.push_back(utterance + "#");  // mbrola's flush: each word on its own
  }
  EXPECT_EQ(outside, 0u);
  platform::testing::TempDir dir;
  const std::vector<std::string> chunks = WriteChunks(dir, pho, "words.pho.");
  std::vector<std::string> commands;
  for (const std::string& chunk : chunks)
    commands.push_back(std::string("mbrola -e ") + kVoice + " " + chunk + " - > /dev/null 2> " +
                       chunk + ".err");
  ASSERT_TRUE(RunAll(commands));
  std::size_t unknown = 0;
  std::string first;
  for (const std::string& chunk : chunks) {
    std::stringstream err(ReadFile(chunk + ".err"));
    for (std::string line; std::getline(err, line);)
      if (line.find("unknown") != std::string::npos) {
        if (first.empty()) first = line;
        ++unknown;
      }
  }
  EXPECT_EQ(unknown, 0u) << first;
  fillers -= bridges;
  std::printf(
      "words: %zu, mbrola lines: %zu, unknown: %zu, filler lines: %zu (%.2f per thousand "
      "words), voiced-s bridges: %zu\n",
      words.size(), count, unknown, fillers, 1000.0 * fillers / words.size(), bridges);
  EXPECT_LT(1000.0 * fillers / words.size(), 30.0);
  EXPECT_GT(bridges, 0u);
}

TEST_F(RulesData, StressAgreesWithEspeakOnTheWordList) {
  const std::vector<std::string> words = WordList();
  ASSERT_GT(words.size(), 200000u);
  platform::testing::TempDir dir;
  std::string mine;
  // One line per word, in list order, so that it can be set against the espeak-ng output line by
  // line.
  for (const std::string& word : words)
    mine += tts_measure::StressString(
                tts_measure::Phones(tts_measure::TextLines(platform::Utf8ToCp1252(word)))) +
            "\n";
  const std::string minePath = dir.Write("mine.txt", mine);
  // espeak-ng as the default voice's figure reads it: each word a sentence.
  const std::vector<std::string> chunks = WriteChunks(dir, words, "words.");
  std::vector<std::string> commands;
  // The full stop that sed adds ends a sentence at every word. The dollar sign is escaped because
  // the expression stands in double quotes, where bash would otherwise treat it as its own.
  for (const std::string& chunk : chunks)
    commands.push_back("sed \"s/\\$/./\" " + chunk + " | espeak-ng -v pt-br -q -x > " + chunk +
                       ".x");
  ASSERT_TRUE(RunAll(commands));
  std::string espeak;
  for (const std::string& chunk : chunks) espeak += ReadFile(chunk + ".x");
  const std::string espeakPath = dir.Write("espeak.txt", espeak);
  const std::string report = dir.path() + "/stress.txt";
  ASSERT_EQ(std::system((std::string(TIRVAN_STRESS_COMPARE) + " " + minePath + " " + espeakPath +
                         " > " + report)
                            .c_str()),
            0);
  const std::string text = ReadFile(report);
  std::printf("%s", text.c_str());
  const std::size_t open = text.find("agrees with espeak-ng: ");
  ASSERT_NE(open, std::string::npos) << text;
  // The percentage is read from the text after the bracket, where atof stops at the first
  // character that does not belong to a number.
  const std::size_t paren = text.find('(', open);
  ASSERT_NE(paren, std::string::npos);
  const double percent = std::atof(text.c_str() + paren + 1);
  // The comma pins the whole number, so 25 cannot match 250. A figure from a shortened list would
  // otherwise pass as agreement.
  EXPECT_NE(text.find("words: " + std::to_string(words.size()) + ","), std::string::npos) << text;
  EXPECT_GE(percent, 97.0) << text;
}

}  // namespace
