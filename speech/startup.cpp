// Speech start-up and the text path.
#include "speech/startup.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "console/input.h"
#include "console/screen.h"
#include "console/window.h"
#include "diphone/rules.h"
#include "diphone/synth.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/window.h"
#include "speech/dispatcher.h"
#include "speech/numbers.h"
#include "speech/player.h"
#include "speech/recorded.h"
#include "speech/settings.h"
#include "speech/stop.h"

namespace speech {

// The start values equal the fallbacks in ApplySynthesizerSettings, so pauses are the same before
// it runs and when the keys are absent.
int PausaPonto = 250;
int PausaVirg = 150;
int PausaDoisPontos = 200;

int MagnifierFactor = 0;
int MagnifierTextColour = 14;
int MagnifierBackColour = 6;
int MagnifierCursorColour = 3;
platform::HFONT MagnifierFont = 0;
bool MagnifierOn = false;

int SpeechSpeed = 3;

namespace {

// A whole decimal number, optionally signed and surrounded by spaces.
bool ParseInt(const std::string& text, long& value) {
  std::size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Blank text or a lone sign fails here and leaves `value` untouched.
  if (i >= n) return false;
  long v = 0;
  for (; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    // Digits are taken only while v is below 100000000, so the result never exceeds 999999999 and
    // fits an int. Later digits are still checked but dropped: "12345678901" gives 123456789.
    if (v < 100000000) v = v * 10 + (text[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

// An integer setting; `fallback` when empty or not a number.
int IntSetting(const std::string& section, const std::string& key, int fallback) {
  long v;
  return ParseInt(ReadSetting(section, key), v) ? static_cast<int>(v) : fallback;
}

// Empty means off; anything else is on unless it begins with N or n, so even "0" switches on.
bool SwitchOn(const std::string& value) {
  return !value.empty() && std::toupper(static_cast<unsigned char>(value[0])) != 'N';
}

// An empty folder stays empty, because a lone backslash would turn a relative name into one at the
// drive's root.
std::string WithBackslash(std::string folder) {
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder;
}

// A colour outside 0..15 gives the fallback and is not moved to the nearest bound, unlike
// BoundedSetting.
int ColourSetting(const char* key, int fallback) {
  long v;
  if (ParseInt(ReadSetting("BAIXAVISAO", key), v) && v >= 0 && v <= 15) return static_cast<int>(v);
  return fallback;
}

// The console font as the window makes it from the VIDEO settings.
struct FontSettings {
  int height, width, weight;
  std::string face;
};
FontSettings ConsoleFontSettings() {
  const platform::Rect area = platform::GetWorkArea();
  FontSettings f;
  long v;
  std::string w = ReadSettingDirect("VIDEO", "LARGURALETRA");
  // Without a setting the width grows with the work area, 13 pixels for each 1024: an area 1920
  // wide gives 24.375, cut to 24.
  f.width = ParseInt(w, v) ? static_cast<int>(v)
                           : static_cast<int>((area.right - area.left) / 1024.0 * 13);
  std::string h = ReadSettingDirect("VIDEO", "ALTURALETRA");
  f.height = ParseInt(h, v) ? static_cast<int>(v)
                            : static_cast<int>((area.bottom - area.top) / 734.0 * 28);
  std::string weight = ReadSettingDirect("VIDEO", "PESOLETRA", "700");
  f.weight = ParseInt(weight, v) ? static_cast<int>(v) : 0;
  f.face = ReadSettingDirect("VIDEO", "FONTE", "Lucida Console");
  // The bounds apply to the plain size; LowVisionStartup multiplies by the magnifier factor
  // afterwards.
  f.width = console::BoundedFontPixels(f.width);
  f.height = console::BoundedFontPixels(f.height);
  return f;
}

// Empty AMPLIACAO turns the magnifier off, 0 to 10 is taken as it stands, and anything else, such
// as "12" or "x", becomes 3.
void LowVisionStartup() {
  const std::string factor = ReadSetting("BAIXAVISAO", "AMPLIACAO");
  long v;
  if (factor.empty()) {
    MagnifierFactor = 0;
  } else if (ParseInt(factor, v) && v >= 0 && v <= 10) {
    MagnifierFactor = static_cast<int>(v);
  } else {
    MagnifierFactor = 3;
  }
  MagnifierTextColour = ColourSetting("CORLETRA", 14);
  MagnifierBackColour = ColourSetting("CORFUNDO", 6);
  MagnifierCursorColour = ColourSetting("CORCURSOR", 3);
  MagnifierFont = 0;
  MagnifierOn = false;
  // With factor 0 the colours are already set, but neither window nor font is made.
  if (MagnifierFactor == 0) return;
  console::EnsureConsoleWindow();
  const FontSettings font = ConsoleFontSettings();
  MagnifierFont = platform::CreateFont(font.height * MagnifierFactor, font.width * MagnifierFactor,
                                       font.weight, font.face);
  MagnifierOn = true;
}

// Sleeps until a message arrives between two looks at SpeechBusy, so the wait does not spin.
void WaitWhileBusy() {
  while (SpeechBusy()) platform::WaitMessage();
}

// Bytes from 128 up count as letters, which keeps accented Latin-1 words in one run.
bool IsTextLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 128;
}
bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// The longest piece of a run handed to the synthesizer at once.
constexpr std::size_t kMaxLetterRun = 999;

// Speaks a run of letters and blanks through the synthesizer in pieces of
// at most kMaxLetterRun characters, each cut after its last blank where it
// has one, so that nothing is lost and words stay whole. Stops between
// pieces when speech was stopped. `following` is the character after the
// run (0 at the end of the text): the melody of the last piece ends by it.
void SpeakLetterRun(std::string_view run, char following) {
  while (!run.empty()) {
    std::size_t take = run.size();
    if (take > kMaxLetterRun) {
      const std::size_t blank = run.substr(0, kMaxLetterRun).find_last_of(' ');
      // The blank stays with the piece before it. A run of 1500 whose last blank within the first
      // 999 is at index 990 gives pieces of 991 and 509.
      take = blank == std::string_view::npos ? kMaxLetterRun : blank + 1;
    }
    // Only the last piece gets the real following character; earlier ones get a blank, so a cut
    // does not sound like the end of a sentence.
    diphone::SetFollowingMark(take == run.size() ? following : ' ');
    diphone::SpeakPhonemes(diphone::TextToPhonemes(std::string(run.substr(0, take))));
    run.remove_prefix(take);
    if (StopRequested || StopWanted()) return;
  }
}

}  // namespace

namespace {

// Bounds of the synthesizer settings: what a person could mean. A number
// outside is taken as the nearest bound.
constexpr int kMaxPieceSamples = 65535;  // CORTEFON, SOBRAFON: a piece is at most this long
constexpr int kMaxGroupPause = 11025;    // INTERPAL: one second of samples
constexpr int kMaxPauseMs = 5000;        // PAUSAPONTO, PAUSAVIRG, PAUSADOISPONTOS

int BoundedSetting(const std::string& key, int fallback, int most) {
  return std::clamp(IntSetting("SINTETIZADOR", key, fallback), 0, most);
}

// The speed is part of each key, so speed 3 reads CORTEFON3, SOBRAFON3 and INTERPAL3.
diphone::Timing SynthesizerTiming(int speed) {
  const std::string n = std::to_string(speed);
  diphone::Timing t;
  t.cut = BoundedSetting("CORTEFON" + n, 0, kMaxPieceSamples);
  t.minimum = BoundedSetting("SOBRAFON" + n, 0, kMaxPieceSamples);
  t.groupPause = BoundedSetting("INTERPAL" + n, 0, kMaxGroupPause);
  return t;
}

}  // namespace

void ApplySynthesizerSettings(int speed) {
  const std::string n = std::to_string(speed);
  const diphone::Timing t = SynthesizerTiming(speed);
  diphone::SetDiphoneTiming(t.cut, t.minimum, t.groupPause);
  CortaFala = SwitchOn(ReadSetting("SINTETIZADOR", "CORTAFALA" + n));
  Rapidinho = SwitchOn(ReadSetting("SINTETIZADOR", "RAPIDINHO" + n));
  FalaMedia = SwitchOn(ReadSetting("SINTETIZADOR", "FALAMEDIA" + n));
  // Values are clamped to 0..5000 ms: 9000 becomes 5000 and -5 becomes 0, with which
  // SpeakPunctuation skips the pause.
  PausaPonto = BoundedSetting("PAUSAPONTO" + n, 250, kMaxPauseMs);
  PausaVirg = BoundedSetting("PAUSAVIRG" + n, 150, kMaxPauseMs);
  PausaDoisPontos = BoundedSetting("PAUSADOISPONTOS" + n, 200, kMaxPauseMs);
}

diphone::Setup DiphoneSettings(int speed) {
  diphone::Setup setup;
  // The two folders are read with ReadSettingDirect, so placeholders are not expanded and at most
  // 79 characters are kept.
  setup.letterFolder = ReadSettingDirect("TRADUTOR", "dirLetras", "");
  setup.diphoneFolder = ReadSettingDirect("TRADUTOR", "DIRDIFONES", "c:\\zemlar\\som\\difones");
  setup.timing = SynthesizerTiming(speed);
  setup.melody = SwitchOn(ReadSetting("SINTETIZADOR", "ENTOACAO"));
  setup.sink = &PlayingSink();
  return setup;
}

int StartDiphoneSynthesizer(const diphone::Setup& setup) {
  // The folder is set before the start-up and keeps its new value even if that returns an error
  // code.
  SynthLetterFolder = WithBackslash(setup.letterFolder);
  return diphone::DiphoneStartup(setup);
}

void StartSpeech(int speed, const std::string& promptFolder) {
  LowVisionStartup();
  const std::string legacy = ReadSetting("TIRVAN", "LEGADO");
  // On only for a value beginning with S or s. The low-vision settings and LEGADO itself are read
  // before this assignment, under the previous value of the flag.
  LegacyFallback = !legacy.empty() && std::toupper(static_cast<unsigned char>(legacy[0])) == 'S';
  if (speed <= 0) speed = IntSetting("TRADUTOR", "VELOCIDADE", 0);
  // Out-of-range speeds become 3, not the nearest bound; an absent VELOCIDADE reads as 0 and so
  // ends here too.
  if (speed < 1 || speed > 5) speed = 3;
  SpeechSpeed = speed;
  ApplySynthesizerSettings(speed);

  const int code = StartDiphoneSynthesizer(DiphoneSettings(speed));
  if (code != 0) {
    console::Write(W("Erro de inicialização: ") + std::to_string(code));
    console::WriteLn();
    console::Write(W("Banco de dados de voz: ") + std::string(diphone::DatabaseName.View()));
    console::WriteLn();
    diphone::DiphoneShutdown();
    // Waits for a line of input so that the error can be read before the console closes.
    console::ReadLn();
    console::CloseConsoleAndExit();
  }

  PromptFolder = WithBackslash(promptFolder);
  std::string letters = ReadSetting("TRADUTOR", "DIRLETRAS");
  if (letters.empty()) letters = "c:\\zemlar\\som\\letras";
  LetterFolder = WithBackslash(letters);
  ApplySynthesizerSettings(speed);

  // Speech stays local unless SAPI is switched on and ServerStart succeeds.
  ServerActive = false;
  if (SwitchOn(ReadSetting("TRADUTOR", "SAPI"))) {
    const int voice = IntSetting("SERVFALA", "VOZ", 0);
    int rate = IntSetting("SERVFALA", "VELOCIDADE", 0);
    const int pitch = IntSetting("SERVFALA", "TOM", 0);
    const int kind = IntSetting("SERVFALA", "TIPOSAPI", 0);
    // For every kind but 4, a rate above 10 falls back to 0.
    if (kind != 4 && rate > 10) rate = 0;
    ServerActive = ServerStart(voice, rate, pitch, kind);
    // The kind is recorded even when the server did not start.
    ConfiguredServerKind = kind;
  }
}

void SpeakPunctuation(std::string_view text) {
  if (StopWanted() || text.empty()) return;
  WaitWhileBusy();
  const char mark = text[0];
  const char next = text.size() > 1 ? text[1] : '\0';
  SpeakChar(mark);
  int pause = 0;
  switch (mark) {
    case '(':
    case ')':
    case ':':
    case ';':
      pause = PausaDoisPontos;
      break;
    case ',':
      pause = PausaVirg;
      break;
    case '-':
      // A hyphen or full stop pauses only before a blank, so the point in "3.14" causes no delay.
      if (next == ' ') pause = PausaVirg;
      break;
    case '.':
      if (next == ' ') pause = PausaPonto;
      break;
    default:
      break;
  }
  if (pause > 0) PauseUnlessKey(pause);
}

void SpeakText(const std::string& input) {
  if (ServerActive) {
    // Earlier speech finishes first; if a stop is wanted after that wait, the text is dropped.
    WaitWhileBusy();
    if (!StopWanted()) {
      ServerSpeak(input);
      PendingServerSpeech = true;
    }
    return;
  }

  // The added blank lets a mark that ends the input, as in "Fim.", get its pause.
  const std::string text = input + " ";
  const std::size_t n = text.size();
  std::size_t i = 0;  // the text still to speak is text[i..]
  char previous = ' ';
  int repeats = 0;
  // Clears a stop left from earlier speech, which would otherwise end the loop before its first
  // pass.
  StopRequested = false;
  // Reads 0 past the end, so looking ahead needs no bounds check.
  auto at = [&](std::size_t k) -> unsigned char { return k < n ? text[k] : 0; };

  // Each pass speaks any leading zeros, then one number run, one letter run or one single sign.
  while (!StopRequested && i < n) {
    if (StopWanted()) {
      StopSpeech();
      return;
    }
    // Leading zeros are spoken one by one: "007" plays the prompt twice and then says seven, while
    // "100" starts with 1 and stays whole.
    while (i < n && text[i] == '0') {
      PlayPrompt("_zero");
      ++i;
    }
    if (i < n && at(i) >= '1' && at(i) <= '9') {
      const std::size_t start = i;
      while (i < n && (IsDigit(at(i)) || at(i) == '-')) ++i;
      const std::string run = text.substr(start, i - start);
      // Runs with a hyphen, such as "1234-5678", or of seven digits and more are spelled. What
      // reaches stoull is therefore one to six digits and cannot overflow.
      if (run.find('-') != std::string::npos || run.size() >= 7) {
        SpellText(run);
      } else {
        SpeakNumberWords(NumberToWords(std::stoull(run)), false);
      }
    } else if (i < n && (IsTextLetter(at(i)) || at(i) == ' ')) {
      const std::size_t start = i;
      while (i < n && (IsTextLetter(at(i)) || at(i) == ' ')) ++i;
      const std::string run = text.substr(start, i - start);
      if (platform::UpperCaseLatin1(run) == "WWW") {
        SpellText(run);
      } else {
        SpeakLetterRun(run, static_cast<char>(at(i)));
      }
      // A hyphen joining two words is not spoken.
      if (at(i) == '-' && IsTextLetter(at(i + 1))) ++i;
    } else {
      char c = i < n ? text[i] : ' ';
      bool ticked = false;
      if (c == previous) {
        // The first four equal signs are spoken and the fifth is the first to tick. Letters and
        // digits in between do not reset the count; only a different sign does.
        if (++repeats > 3) {
          PlayTick();
          // Blanking c also keeps a ticked tab from playing its prompt below.
          c = ' ';
          ticked = true;
        }
      } else {
        previous = c;
        repeats = 0;
      }
      const std::string_view rest = std::string_view(text).substr(i);
      if (ticked) {
        // Every further repetition of a sign sounds as the tick alone.
      } else if (rest[0] == '-') {
        const char after = rest.size() < 3 ? ' ' : rest[1];
        // Before a blank or another hyphen it is punctuation, before a digit a minus as in "-5",
        // otherwise the plain sign.
        if (after == ' ' || after == '-') {
          SpeakPunctuation(rest);
        } else if (IsDigit(static_cast<unsigned char>(after))) {
          PlayPrompt("_MENOS");
        } else {
          SpeakChar('-');
        }
      } else if (rest.compare(0, 3, "://") == 0) {
        SpellText(":");
      } else if (c == '(' || c == ')' || c == ',' || c == '.' || c == ':' || c == ';') {
        SpeakPunctuation(rest);
      } else if (c != ' ' && c != '\r' && c != '\n' && c != '\t' && !StopWanted()) {
        SpeakChar(c);
      }
      if (c == '\t') PlayPrompt("_FON9");
      ++i;
    }
  }
}

}  // namespace speech
