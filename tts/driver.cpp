#include "tts/driver.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "console/input.h"
#include "console/window.h"
#include "platform/mbrola_codes.h"
#include "platform/registry.h"
#include "platform/riff.h"
#include "platform/text.h"
#include "speech/dispatcher.h"
#include "speech/player.h"
#include "speech/settings.h"
#include "speech/stop.h"
#include "tts/mbrola.h"
#include "tts/normalize.h"
#include "tts/phonemes.h"
#include "tts/testing.h"

namespace tts {

std::string DatabasePath;
std::string LastError;
std::string Failure;
double PitchFactor = 1.0;
double DurationFactor = 1.0;
IlvarSettings Ilvar;

namespace {

constexpr std::size_t kMaxLastError = 255;
constexpr int kNoErrorDuringSpeech = -63;
constexpr int kDefaultRate = 16000;
const char* const kDatabasesKey = "SOFTWARE\\TCTS\\Mbrola\\databases\\";

std::array<short, kReadSamples> ReadBuffer;
std::array<std::uint8_t, kWaveHeader + 2 * kReadSamples> PlayArea;
bool synthesizerReady = false;
// The synthesizer died or hung this many times since one last spoke a piece
// whole; past kMaxFailedRestarts it is given up until the next InitTts.
constexpr int kMaxFailedRestarts = 3;
int failuresInARow = 0;
bool gaveUp = false;
int lossyUtterances = 0;  // since InitTts: utterances the synthesizer lost speech of
std::string lastLoss;     // mbrola's word on the last failure

// The length limit applies to the converted text, not to the message as passed in.
void Fail(const std::string& message) {
  LastError = W(message).substr(0, kMaxLastError);
}

std::string Or(const std::string& value, const char* fallback) {
  return value.empty() ? std::string(fallback) : value;
}

void Play(std::size_t length, int rate) {
  platform::riff::PutWaveHeader(PlayArea.data(), static_cast<std::uint32_t>(length),
                                static_cast<std::uint32_t>(rate), 1, 16);
  speech::PlayWaveImage(PlayArea.data(), kWaveHeader + length);
}

// mbrola's own account of its last failure.
std::string SynthesizerText() {
  if (!Mbrola.lastErrorStr_MBR) return {};
  char text[512];
  Mbrola.lastErrorStr_MBR(text, sizeof text);
  return text;
}

void GiveUp(const std::string& why) {
  synthesizerReady = false;
  gaveUp = true;
  Failure = "the MBROLA synthesizer failed " + std::to_string(failuresInARow) +
            " times in a row with " + DatabasePath + (why.empty() ? "" : ": " + why) +
            "; the rule-based TTS is silent from here on";
}

// Unloads and loads the synthesizer again after it died or hung, unless it
// has done so too often without a whole utterance piece in between.
void Restart() {
  std::string why = SynthesizerText();
  if (!why.empty()) lastLoss = why;
  ++failuresInARow;
  if (Mbrola.close_MBR) Mbrola.close_MBR();
  UnloadMbrola();
  if (failuresInARow > kMaxFailedRestarts) {
    GiveUp(why);
    return;
  }
  // A start that fails counts as well: the next utterance tries again.
  synthesizerReady = LoadMbrola() && Mbrola.init_MBR(DatabasePath.c_str()) >= 0;
  if (!synthesizerReady) UnloadMbrola();
}

// write_MBR; after a failure the synthesizer is started again and the line
// written to the new one. False when anything was lost.
bool Write(const std::string& line) {
  const std::string text = line + "\r\n";
  if (Mbrola.write_MBR(text.c_str()) >= 0) return true;
  Restart();
  if (synthesizerReady && Mbrola.write_MBR(text.c_str()) < 0) Restart();
  return false;
}

// Returns bytes, not samples. Zero stands for no more sound, an error or a synthesizer that is not
// ready, and ends the caller's loop in each case.
int Read() {
  if (!synthesizerReady) return 0;
  const int n = Mbrola.read_MBR(ReadBuffer.data(), static_cast<int>(kReadSamples));
  return n > 0 ? 2 * n : 0;
}

// A duration factor, so a higher speed gives a smaller number: 0 gives 0.8, 3 gives 0.6 and -3
// gives 1.0.
double Speed(int speed) {
  return 0.8 - speed / 15.0;
}

// A pitch factor: tone 0 gives 1.0 and tone 11 gives 2.0.
double Tone(int tone) {
  return (tone + 11) / 11.0;
}

}  // namespace

bool LoadTtsFiles(const std::string& ruleFile, const std::string& exceptionFile,
                  const std::string& abbreviationFile, const std::string& prosodyFile,
                  const std::string& diphoneFile) {
  // The old rules and diphones go before anything is loaded, so a failure below does not bring
  // them back.
  ReleaseRules();
  ReleaseDiphones();
  if (!LoadRules(Or(ruleFile, "portug.nrl"), Or(exceptionFile, "portug.exc"))) {
    Fail("Erro na base de dados de português");
    return false;
  }
  if (!LoadAbbreviations(Or(abbreviationFile, "portug.abr"))) {
    Fail("Erro no arquivo de abreviaturas");
    return false;
  }
  if (!LoadProsody(Or(prosodyFile, "portug.pro")) || !LoadDiphones(Or(diphoneFile, "portug.dfn"))) {
    Fail("Erro no arquivo de prosódia");
    return false;
  }
  return true;
}

bool InitTts(const std::string& databaseName, const std::string& ruleFile,
             const std::string& exceptionFile, const std::string& abbreviationFile,
             const std::string& prosodyFile, const std::string& diphoneFile) {
  if (!LoadMbrola()) return false;
  DatabasePath.clear();
  console::ReadRegistryString(platform::HKEY_LOCAL_MACHINE,
                              std::string(kDatabasesKey) + databaseName + "\\", DatabasePath);
  if (DatabasePath.empty()) DatabasePath = "c:\\zemlar\\ilvartts\\br4";
  synthesizerReady = Mbrola.init_MBR(DatabasePath.c_str()) >= 0;
  failuresInARow = 0;
  gaveUp = false;
  Failure.clear();
  lossyUtterances = 0;
  lastLoss.clear();
  if (!synthesizerReady) {
    UnloadMbrola();
    return false;
  }
  if (!LoadTtsFiles(ruleFile, exceptionFile, abbreviationFile, prosodyFile, diphoneFile))
    return false;
  Mbrola.setNoError_MBR(0);
  return true;
}

void TtsSetFactors(double pitchFactor, double durationFactor) {
  PitchFactor = pitchFactor;
  DurationFactor = durationFactor;
}

namespace {

LineList WholeLines(const std::string& text) {
  LineList phonemes;
  {
    const LineList tokens = TagTokens(NormalizeText(text));
    phonemes = WordsToPhonemes(tokens);
  }
  return PhonemesToMbrola(phonemes, PitchFactor, DurationFactor);
}

bool Silence(const std::string& line) {
  return line.size() >= 2 && line[0] == '_' && line[1] == ' ';
}

// The lines of one piece of a longer text, joined as the whole text's
// would be: a piece that follows another starts without its opening
// silence, and one that is followed ends without its closing one.
LineList PieceLines(std::string_view piece, bool first, bool last) {
  LineList lines = WholeLines(std::string(piece));
  if (!last) {
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (!lines.empty() && Silence(lines.back())) lines.pop_back();
  }
  if (!first) {
    std::size_t skip = 0;
    while (skip < lines.size() &&
           (lines[skip].empty() || lines[skip] == ";" || Silence(lines[skip])))
      ++skip;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(skip));
  }
  return lines;
}

}  // namespace

LineList TtsMbrolaLines(const std::string& text) {
  LineList all;
  std::string_view rest = text;
  for (bool first = true; !rest.empty(); first = false) {
    const std::size_t end = PieceEnd(rest);
    LineList lines = PieceLines(rest.substr(0, end), first, end == rest.size());
    rest.remove_prefix(end);
    all.insert(all.end(), std::make_move_iterator(lines.begin()),
               std::make_move_iterator(lines.end()));
  }
  return all;
}

std::size_t PieceEnd(std::string_view text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  const std::size_t limit = std::min(text.size(), kMaxPiece);
  for (std::size_t i = 0; i < limit; ++i) {
    const char c = text[i];
    if (c == '\n') return i + 1;
    if (c != '.' && c != '!' && c != '?') continue;
    std::size_t end = i + 1;
    while (end < text.size() && std::strchr(".!?\"')]", text[end]) != nullptr) ++end;
    if (end < text.size() && !blank(text[end])) continue;
    if (c == '.') {
      // "Sr." or "Dr." before a name is not the end of a sentence.
      std::size_t word = i;
      while (word > 0 && !blank(text[word - 1])) --word;
      const bool capital = std::isupper(static_cast<unsigned char>(text[word])) != 0;
      if (capital && i - word <= 3) continue;
    }
    while (end < text.size() && blank(text[end])) ++end;
    return end;
  }
  if (text.size() <= kMaxPiece) return text.size();
  // No sentence end in reach: the last blank before the limit, else the limit.
  for (std::size_t i = kMaxPiece; i > kMaxPiece / 2; --i) {
    if (blank(text[i - 1])) return i;
  }
  return kMaxPiece;
}

bool TtsSpeak(const std::string& text) {
  const bool blank = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) <= ' '; });
  if (blank) return true;
  if (!synthesizerReady && !DatabasePath.empty() && !gaveUp) Restart();
  if (!synthesizerReady) return false;

  const bool rapidinho = speech::Rapidinho, cortaFala = speech::CortaFala;
  speech::Rapidinho = false;
  speech::CortaFala = false;

  bool result = true;
  Mbrola.reset_MBR();
  // A synthesizer that died since the last utterance is started again
  // before this one loses anything to it.
  if (Mbrola.lastError_MBR() == platform::mbrola::kProcessDied) Restart();
  if (synthesizerReady) Mbrola.setNoError_MBR(kNoErrorDuringSpeech);
  const int reported = synthesizerReady ? Mbrola.getFreq_MBR() : 0;
  int rate = reported > 0 ? reported : kDefaultRate;
  std::size_t accumulated = 0;
  // Piece by piece (a sentence, or a bounded run of words), so that the
  // first sound comes after the first sentence and what the pipeline holds
  // does not grow with the text.
  std::string_view rest = text;
  for (bool first = true; !rest.empty() && synthesizerReady; first = false) {
    // A stop ends the text at the next piece.
    if (speech::StopOnKey ? speech::StopWanted() : speech::UtteranceStopped()) {
      rest = {};
      break;
    }
    const std::size_t end = PieceEnd(rest);
    LineList lines = PieceLines(rest.substr(0, end), first, end == rest.size());
    rest.remove_prefix(end);
    // Only a piece one synthesizer spoke whole ends a run of failures: the
    // rest of a piece after a restart may well miss what killed the last.
    const int failuresBefore = failuresInARow;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const bool last = i + 1 == lines.size();
      if (lines[i].empty() && !last) continue;
      if (synthesizerReady && !Write(lines[i])) result = false;
      if (last && synthesizerReady) {
        if (Mbrola.flush_MBR() < 0) {
          Restart();
          result = false;
        } else if (failuresInARow == failuresBefore) {
          failuresInARow = 0;
        }
      }
      for (int n = Read(); n > 0; n = Read()) {
        if (accumulated > 0 && accumulated + n > kPlayLimit) {
          Play(accumulated, rate);
          accumulated = 0;
        }
        std::memcpy(&PlayArea[kWaveHeader + accumulated], ReadBuffer.data(), n);
        accumulated += n;
      }
      if (synthesizerReady) {
        const int now = Mbrola.getFreq_MBR();
        if (now > 0) rate = now;
      }
    }
  }
  if (!rest.empty()) result = false;
  if (!result) ++lossyUtterances;
  if (accumulated > 0) {
    if (accumulated < kMinPlayBytes) {
      std::memset(&PlayArea[kWaveHeader + accumulated], 0, kMinPlayBytes - accumulated);
      accumulated = kMinPlayBytes;
    }
    Play(accumulated, rate);
  }
  speech::Rapidinho = rapidinho;
  speech::CortaFala = cortaFala;
  return result;
}

const std::string& TtsFailure() {
  return Failure;
}

std::string TtsLoss() {
  if (lossyUtterances == 0) return {};
  return "the MBROLA synthesizer failed during " + std::to_string(lossyUtterances) +
         (lossyUtterances == 1 ? " utterance" : " utterances") +
         (lastLoss.empty() ? "" : " (" + lastLoss + ")") +
         " and was started again; some speech was lost";
}

void TtsShutdown() {
  if (Mbrola.close_MBR) Mbrola.close_MBR();
  synthesizerReady = false;
}

void TtsStop() {
  speech::WaveStop();
}

bool TtsBusy() {
  return speech::WaveBusy();
}

void IlvarReadSettings() {
  Ilvar.database = Or(speech::ReadSetting("ILVARTTS", "MBROLA_DB"), "br4");
  Ilvar.base = Or(speech::ReadSetting("ILVARTTS", "BASE"), "portug");
  std::string folder = speech::ReadSetting("ILVARTTS", "DIR");
  if (folder.empty()) {
    std::string voice;
    console::ReadRegistryString(platform::HKEY_LOCAL_MACHINE, std::string(kDatabasesKey) + "BR4\\",
                                voice);
    // Cuts the last three characters, the database name, from its path: "c:\zemlar\ilvartts\br4"
    // leaves "c:\zemlar\ilvartts\".
    folder = voice.size() > 3 ? voice.substr(0, voice.size() - 3) : std::string();
    if (folder.empty()) folder = "\\zemlar\\ilvartts\\";
  }
  // File() joins folder and base directly, so the separator has to be there. The defaults above
  // ensure that folder is not empty here.
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  Ilvar.folder = folder;
}

bool IlvarStart(int /*voice*/, int speed, int tone) {
  const bool result = InitTts(Ilvar.database, Ilvar.File(".nrl"), Ilvar.File(".exc"),
                              Ilvar.File(".abr"), Ilvar.File(".pro"), Ilvar.File(".dfn"));
  // Tone sets the pitch and speed the duration. The factors are set even when loading failed.
  TtsSetFactors(Tone(tone), Speed(speed));
  return result;
}

bool IlvarStartText(int speed, int tone) {
  const bool result = LoadTtsFiles(Ilvar.File(".nrl"), Ilvar.File(".exc"), Ilvar.File(".abr"),
                                   Ilvar.File(".pro"), Ilvar.File(".dfn"));
  TtsSetFactors(Tone(tone), Speed(speed));
  return result;
}

void IlvarSpeak(const std::string& text) {
  TtsSpeak(text);
  speech::PostServerWakeUp();
}

bool IlvarBusy() {
  bool busy = TtsBusy();
  if (speech::StopWanted()) {
    IlvarStop();
    busy = false;
  }
  speech::PostServerWakeUp();
  return busy;
}

void IlvarStop() {
  TtsStop();
  speech::PostServerWakeUp();
}

void RegisterIlvarServer() {
  // Has to precede registration, since IlvarStart builds its file names from these settings.
  IlvarReadSettings();
  speech::ServerDriver driver;
  driver.start = &IlvarStart;
  driver.speak = &IlvarSpeak;
  driver.busy = [](int) { return IlvarBusy(); };
  driver.stop = &IlvarStop;
  speech::RegisterServer(speech::ServerClass::RuleTts, driver);
}

}  // namespace tts

namespace tts::testing {

void ResetDriver() {
  if (synthesizerReady && Mbrola.close_MBR) Mbrola.close_MBR();
  UnloadMbrola();
  synthesizerReady = false;
  DatabasePath.clear();
  LastError.clear();
  PitchFactor = 1.0;
  DurationFactor = 1.0;
  Ilvar = IlvarSettings{};
}

void Reset() {
  ResetDriver();
  ResetRules();
  ResetAbbreviations();
  ResetProsody();
}

}  // namespace tts::testing
