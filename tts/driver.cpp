#include "tts/driver.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "console/input.h"
#include "console/window.h"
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

namespace tts {

std::string DatabasePath;
std::string LastError;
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

// Unloads and loads the synthesizer again after a failed write.
void Restart() {
  if (Mbrola.close_MBR) Mbrola.close_MBR();
  UnloadMbrola();
  synthesizerReady = LoadMbrola() && Mbrola.init_MBR(DatabasePath.c_str()) >= 0;
  if (!synthesizerReady) UnloadMbrola();
}

int Read() {
  if (!synthesizerReady) return 0;
  const int n = Mbrola.read_MBR(ReadBuffer.data(), static_cast<int>(kReadSamples));
  return n > 0 ? 2 * n : 0;
}

double Speed(int speed) {
  return 0.8 - speed / 15.0;
}

double Tone(int tone) {
  return (tone + 11) / 11.0;
}

}  // namespace

bool LoadTtsFiles(const std::string& ruleFile, const std::string& exceptionFile,
                  const std::string& abbreviationFile, const std::string& prosodyFile,
                  const std::string& diphoneFile) {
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

LineList TtsMbrolaLines(const std::string& text) {
  LineList phonemes;
  {
    const LineList tokens = TagTokens(NormalizeText(text));
    phonemes = WordsToPhonemes(tokens);
  }
  return PhonemesToMbrola(phonemes, PitchFactor, DurationFactor);
}

bool TtsSpeak(const std::string& text) {
  const bool blank = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) <= ' '; });
  if (blank) return true;
  if (!synthesizerReady && !DatabasePath.empty()) Restart();
  if (!synthesizerReady) return false;
  LineList lines = TtsMbrolaLines(text);

  const bool rapidinho = speech::Rapidinho, cortaFala = speech::CortaFala;
  speech::Rapidinho = false;
  speech::CortaFala = false;

  bool result = true;
  Mbrola.reset_MBR();
  Mbrola.setNoError_MBR(kNoErrorDuringSpeech);
  const int reported = Mbrola.getFreq_MBR();
  int rate = reported > 0 ? reported : kDefaultRate;
  std::size_t accumulated = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool last = i + 1 == lines.size();
    if (lines[i].empty() && !last) continue;
    if (synthesizerReady && Mbrola.write_MBR((lines[i] + "\r\n").c_str()) < 0) {
      Restart();
      result = false;
    }
    if (last && synthesizerReady) Mbrola.flush_MBR();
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
  if (accumulated > 0) {
    if (accumulated < kMinPlayBytes) {
      std::memset(&PlayArea[kWaveHeader + accumulated], 0, kMinPlayBytes - accumulated);
      accumulated = kMinPlayBytes;
    }
    Play(accumulated, rate);
  }
  lines.clear();
  speech::Rapidinho = rapidinho;
  speech::CortaFala = cortaFala;
  return result;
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
    folder = voice.size() > 3 ? voice.substr(0, voice.size() - 3) : std::string();
    if (folder.empty()) folder = "\\zemlar\\ilvartts\\";
  }
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  Ilvar.folder = folder;
}

bool IlvarStart(int /*voice*/, int speed, int tone) {
  const bool result = InitTts(Ilvar.database, Ilvar.File(".nrl"), Ilvar.File(".exc"),
                              Ilvar.File(".abr"), Ilvar.File(".pro"), Ilvar.File(".dfn"));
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
  IlvarReadSettings();
  speech::ServerDriver driver;
  driver.start = &IlvarStart;
  driver.speak = &IlvarSpeak;
  driver.busy = [](int) { return IlvarBusy(); };
  driver.stop = &IlvarStop;
  speech::RegisterServer(speech::ServerClass::RuleTts, driver);
}

}  // namespace tts
