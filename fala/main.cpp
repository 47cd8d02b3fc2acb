// fala: speaks text with the diphone synthesizer and the user's settings.
//
//   fala [--wav FILE | --silent] [--phonemes] [--stats] [--server KIND] [--mbrola]
//        [--ler] [TEXT ...]
//   fala [--server KIND] --list-voices
//
// Without TEXT, standard input is spoken line by line (a long line in
// pieces as it is read). Text is UTF-8.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "console/window.h"
#include "diphone/rules.h"
#include "diphone/synth.h"
#include "fala/ilvar.h"
#include "fala/servers.h"
#include "platform/backend.h"
#include "platform/drivers/drivers.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/null/null.h"
#include "platform/sink.h"
#include "platform/text.h"
#include "speech/recorded.h"
#include "speech/settings.h"
#include "speech/startup.h"
#include "tts/driver.h"
#include "tts/reading.h"

namespace {

struct Options {
  std::string wav;
  bool silent = false, phonemes = false, stats = false;
  int server = -1;  // a server kind for this run
  bool mbrola = false;
  bool listVoices = false;
  bool ler = false;  // the reading conventions of desktop text first
  std::vector<std::string> words;
};

// One option: its name, its value's name (none: a switch), what it does.
struct Option {
  const char* name;
  const char* value;
  const char* help;
  std::function<void(Options&, const std::string&)> set;
};

const std::vector<Option>& OptionTable() {
  static const std::vector<Option> table = {
      {"--wav", "FILE", "write what would have been heard into a WAV file",
       [](Options& o, const std::string& v) { o.wav = v; }},
      {"--silent", nullptr, "synthesize without playing anything (for --stats)",
       [](Options& o, const std::string&) { o.silent = true; }},
      {"--phonemes", nullptr, "print the phoneme string of each line instead of speaking",
       [](Options& o, const std::string&) { o.phonemes = true; }},
      {"--stats", nullptr, "print at the end how the unit names were served",
       [](Options& o, const std::string&) { o.stats = true; }},
      {"--server", "KIND", "speak through the speech server of this kind (3: the rule-based TTS)",
       [](Options& o, const std::string& v) { o.server = std::atoi(v.c_str()); }},
      {"--mbrola", nullptr,
       "print the rule-based TTS's MBROLA input of each line instead of speaking",
       [](Options& o, const std::string&) { o.mbrola = true; }},
      {"--ler", nullptr, "read dates, times, money, phone numbers and acronyms as people say them",
       [](Options& o, const std::string&) { o.ler = true; }},
      {"--list-voices", nullptr,
       "print the numbered voices (VOZ) of the server kind (--server, else TIPOSAPI)",
       [](Options& o, const std::string&) { o.listVoices = true; }},
  };
  return table;
}

std::string Usage() {
  std::string text =
      "usage: fala [--wav FILE | --silent] [--phonemes] [--stats] [--server KIND] [--mbrola]\n"
      "            [--ler] [TEXT ...]\n"
      "       fala [--server KIND] --list-voices\n"
      "  Speaks TEXT, or standard input line by line, with the diphone synthesizer.\n";
  for (const Option& o : OptionTable()) {
    std::string left = std::string(o.name) + (o.value ? std::string(" ") + o.value : "");
    left.resize(std::max<std::size_t>(left.size() + 1, 11), ' ');
    text += "  " + left + " " + o.help + "\n";
  }
  return text;
}

// Returns 1, the exit code of a failed run, so that a caller can report and leave in one
// statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "fala: %s\n", message.c_str());
  return 1;
}

std::string Utf8(const std::string& text) {
  return platform::Cp1252ToUtf8(text);
}

// -1 to go on; otherwise the exit code.
int ParseOptions(int argc, char** argv, Options& opt) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(Usage().c_str(), stdout);
      // The usage text is the whole result of this call, so a failed write turns the exit code
      // from 0 into 1.
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (a == "--") {
      // Whatever follows "--" is text: "fala -- --silent" speaks "--silent" instead of switching
      // the sound off.
      for (++i; i < argc; ++i) opt.words.push_back(argv[i]);
      break;
    }
    const auto known = std::find_if(OptionTable().begin(), OptionTable().end(),
                                    [&](const Option& o) { return a == o.name; });
    if (known != OptionTable().end()) {
      std::string value;
      if (known->value) {
        // The next argument is taken as it stands, even when it looks like an option: "--wav
        // --silent" names a file "--silent".
        if (++i >= argc) return Fail(a + " needs " + known->value);
        value = argv[i];
      }
      known->set(opt, value);
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      // An unknown name with two dashes ends the run with exit code 2. One dash is not enough:
      // "-5" or a lone "-" goes to the words and is spoken.
      std::fputs(Usage().c_str(), stderr);
      return 2;
    } else {
      opt.words.push_back(a);
    }
  }
  // Checked after the loop, so the order in which the two were given does not matter.
  if (!opt.wav.empty() && opt.silent) return Fail("--wav and --silent exclude each other");
  return -1;
}

// The most sound data --wav writes: the WAV format's limit, or less for
// tests through $FALA_WAV_LIMIT (bytes).
std::uint64_t WavLimit() {
  const char* text = std::getenv("FALA_WAV_LIMIT");
  if (text == nullptr || *text == '\0') return platform::headless::kWavDataLimit;
  char* end = nullptr;
  // The number must fill the whole text: "5000" is used, while "5000k" leaves `end` at the k and
  // falls back to the format's limit.
  const unsigned long long value = std::strtoull(text, &end, 10);
  return *end == '\0' ? value : platform::headless::kWavDataLimit;
}

// 0, or the exit code when the WAV file cannot be created.
int InstallPlatform(const Options& opt) {
  // The two printing modes take the capture platform as well, so they need no audio output.
  // ChooseAudio is reached only when none of the four options was given.
  const bool capture = !opt.wav.empty() || opt.silent || opt.phonemes || opt.mbrola;
  if (capture) {
    platform::headless::Capture c = platform::headless::MakeCapture({opt.wav, WavLimit()});
    if (!c.audio) return Fail("cannot write " + opt.wav);
    platform::InstallBackends(std::move(c.clock), platform::null::MakeWindowBackend(),
                              std::move(c.audio), platform::null::MakeBrailleBackend());
  } else {
    std::unique_ptr<platform::AudioBackend> audio = platform::ChooseAudio();
    if (!audio) return 1;
    platform::InstallBackends(platform::MakeRealClock(), platform::null::MakeWindowBackend(),
                              std::move(audio), platform::null::MakeBrailleBackend());
  }
  return 0;
}

// Why the synthesizer cannot start, in one line.
std::string StartupProblem(int code) {
  const std::string ini = Utf8(platform::MapPath(console::SettingsFolder() + "\\Tirvan.ini"));
  const std::string letters = Utf8(speech::SynthLetterFolder);
  const std::string diphones = Utf8(diphone::DiphoneFolder);
  // Called only with a code other than 0; whatever is not 1 is described as error 2.
  if (code == 1) {
    return "no voice data (error 1): the letters folder (dirLetras \"" + letters +
           "\"), the diphone folder (DIRDIFONES \"" + diphones +
           "\") or DIFONES2.IND/.DIF in it is missing or cannot be read; settings file " + ini;
  }
  return "no voice data (error 2): regras.rgr or portug.exc is missing or cannot be read in \"" +
         diphones + "\"; settings file " + ini;
}

// Starts the voice; 0, or the exit code after saying what is wrong. The
// speech start-up would end the program on the console when the synthesizer
// cannot start, so that is found out first and said here.
int StartVoice(const Options& opt) {
  platform::DiscardingSink probe;
  diphone::Setup setup = speech::DiphoneSettings(3);
  // Replaces the sink from the settings, so that nothing the trial start might emit reaches the
  // audio output.
  setup.sink = &probe;
  const int code = speech::StartDiphoneSynthesizer(setup);
  if (code != 0) {
    // Built before the shutdown, so that the message names the folders as the failed start left
    // them.
    const std::string problem = StartupProblem(code);
    diphone::DiphoneShutdown();
    return Fail(problem);
  }
  if (!opt.phonemes) {
    // The probe sink lives only as long as this function, so the trial start is closed before
    // StartSpeech makes the lasting one. With --phonemes there is no such second start: SpeakAll
    // calls TextToPhonemes on the synthesizer started above.
    diphone::DiphoneShutdown();
    speech::StartSpeech(0, "");
  }
  return 0;
}

// Shows the characters the phoneme string may hold, code 0 as \0.
std::string Printable(const std::string& phonemes) {
  std::string out;
  for (char c : phonemes) {
    // SpeakAll prints the result with %s, which would stop at the first zero byte and lose the
    // rest of the string.
    if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return Utf8(out);
}

// False once standard output has failed.
bool OutputOk() {
  // The stream's error flag stays set once a write has failed, so an early failure is still seen
  // by Finish.
  return !std::ferror(stdout);
}

// The next line of the input, or of a long line the next piece: once it
// holds kPieceAfter bytes it ends after a sentence end and its blanks, past
// kPieceBlank bytes at any blank, at kPieceMost bytes anywhere else. So the
// first of a long line is spoken before the rest is read, and no more than
// a piece is held. False at the end of the input.
bool ReadPiece(std::istream& in, std::string& piece) {
  constexpr std::size_t kPieceAfter = 2048, kPieceBlank = 8192, kPieceMost = 16384;
  piece.clear();
  std::streambuf& buffer = *in.rdbuf();
  bool sentenceEnd = false;
  for (int c = buffer.sbumpc(); c != std::char_traits<char>::eof(); c = buffer.sbumpc()) {
    if (c == '\n') return true;
    const bool blank = c == ' ' || c == '\t';
    if (blank && piece.size() >= kPieceAfter && (sentenceEnd || piece.size() >= kPieceBlank)) {
      // The blanks that follow go with this piece.
      while (buffer.sgetc() == ' ' || buffer.sgetc() == '\t') buffer.sbumpc();
      return true;
    }
    piece += static_cast<char>(c);
    sentenceEnd = c == '.' || c == '!' || c == '?' || (sentenceEnd && (c == '"' || c == ')'));
    if (piece.size() >= kPieceMost) return true;
  }
  in.setstate(std::ios::eofbit);
  return !piece.empty();
}

// Speaks (or prints the phonemes of) the arguments, or else each input line.
// Stops early when standard output fails or the WAV file is full.
bool SpeakAll(const Options& opt) {
  bool dataMissing = false;
  // False to stop.
  auto handle = [&](const std::string& utf8) {
    const std::string text = opt.ler ? tts::ReadingConventions(platform::Utf8ToCp1252(utf8))
                                     : platform::Utf8ToCp1252(utf8);
    if (opt.mbrola) {
      dataMissing = !fala::PrintMbrolaLines(text);
      return !dataMissing && OutputOk();
    }
    if (opt.phonemes) {
      std::printf("%s\n", Printable(diphone::TextToPhonemes(text)).c_str());
      return OutputOk();
    }
    speech::SpeakText(text);
    return !platform::headless::CaptureFull() && tts::TtsFailure().empty();
  };
  if (!opt.words.empty()) {
    std::string text;
    for (const std::string& w : opt.words) text += (text.empty() ? "" : " ") + w;
    handle(text);
  } else {
    // Printed lines stay whole; spoken ones come in pieces.
    const bool printing = opt.phonemes || opt.mbrola;
    std::string line;
    while (printing ? static_cast<bool>(std::getline(std::cin, line)) : ReadPiece(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!handle(line)) break;
    }
  }
  if (!opt.phonemes && !opt.mbrola) speech::WaitPendingSpeech();
  return !dataMissing;
}

void PrintStats() {
  // The six counters are added up because each request ends in one of them. A name served by the
  // vowel fallback whose two parts are in the index adds 3: one fallback and two found. Letter
  // files are counted apart.
  const diphone::UnitStats& s = diphone::Stats();
  const long asked =
      s.found + s.vowelFallback + s.circFallback + s.tilFallback + s.noise + s.silent;
  std::printf("unit names asked: %ld (fallbacks' own requests included)\n", asked);
  std::printf("found directly: %ld\n", s.found);
  std::printf("vowel fallback: %ld\n", s.vowelFallback);
  std::printf("CIRC fallback: %ld\n", s.circFallback);
  std::printf("TIL fallback: %ld\n", s.tilFallback);
  std::printf("noise: %ld\n", s.noise);
  std::printf("silent: %ld\n", s.silent);
  std::printf("letter files played: %ld\n", s.letterFound);
  std::printf("letter files missing: %ld\n", s.letterMissing);
  std::vector<std::pair<long, std::string>> missing;
  for (const auto& [name, count] : s.missing) missing.emplace_back(count, name);
  // The most frequent names come first, equal counts in byte order of the name: $B 5, $A 5 and $Z
  // 9 print as $Z, $A, $B. The map itself is ordered by name only, hence the copy into pairs.
  std::sort(missing.begin(), missing.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  for (const auto& [count, name] : missing) {
    std::printf("missing %s: %ld\n", Utf8(name).c_str(), count);
  }
}

// The stats, the end of the WAV file, the check of standard output; the
// exit code.
int Finish(const Options& opt) {
  fala::ReleaseSystemVoices();
  // Printed before the flush below, so that a failure to write the statistics also reaches the
  // exit code.
  if (opt.stats) PrintStats();
  int code = 0;
  if (!opt.wav.empty()) {
    switch (platform::headless::FinishCapture()) {
      case platform::headless::CaptureEnd::Done:
        break;
      case platform::headless::CaptureEnd::TooLong:
        // The shortened file is kept, yet the run still counts as failed, with exit code 1.
        code = Fail(opt.wav + ": stopped at the size limit of a WAV file (" +
                    std::to_string(WavLimit()) + " bytes of sound); the file holds what came " +
                    "before it");
        break;
      case platform::headless::CaptureEnd::WriteFailed:
        code = Fail("cannot write " + opt.wav);
        break;
    }
  }
  // Output is buffered, so a full disk may show only at this flush.
  if (std::fflush(stdout) != 0 || !OutputOk()) code = Fail("cannot write standard output");
  return code;
}

// The program without its last step.
int Run(int argc, char** argv) {
  Options opt;
  if (const int code = ParseOptions(argc, argv, opt); code >= 0) return code;
  if (const int code = InstallPlatform(opt); code != 0) return code;
  console::ConsoleStartup();
  speech::SpeechLoad();
  if (opt.listVoices) return fala::ListVoices(opt.server >= 0 ? opt.server : fala::SettingsKind());
  fala::RegisterSpeechServers();
  fala::RegisterSystemVoices();
  if (!opt.mbrola) {
    if (const int code = StartVoice(opt); code != 0) return code;
    if (opt.server >= 0 && !fala::StartServerForRun(opt.server)) {
      return Fail("the speech server of kind " + std::to_string(opt.server) + " did not start");
    }
  }
  if (!SpeakAll(opt)) return 1;
  int code = Finish(opt);
  if (!tts::TtsFailure().empty()) {
    code = Fail(Utf8(tts::TtsFailure()));
  } else if (const std::string loss = tts::TtsLoss(); !loss.empty()) {
    code = Fail(Utf8(loss));
  } else if (const std::string loss = fala::SystemVoiceLoss(); !loss.empty()) {
    code = Fail(loss);
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const int code = Run(argc, argv);
  // The synthesizer's process ends with the program, not after it.
  tts::TtsShutdown();
  return code;
}
