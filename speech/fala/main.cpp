// fala: speaks text with the diphone synthesizer and the user's settings.
//
//   fala [--wav FILE | --silent] [--phonemes] [--stats] [TEXT ...]
//
// Without TEXT, standard input is spoken line by line. Text is UTF-8.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "console/window.h"
#include "diphone/rules.h"
#include "diphone/synth.h"
#include "platform/backend.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/sdl/sdl.h"
#include "platform/text.h"
#include "speech/recorded.h"
#include "speech/settings.h"
#include "speech/startup.h"

namespace {

constexpr const char* kUsage =
    "usage: fala [--wav FILE | --silent] [--phonemes] [--stats] [TEXT ...]\n"
    "  Speaks TEXT, or standard input line by line, with the diphone synthesizer.\n"
    "  --wav FILE  write what would have been heard into a WAV file\n"
    "  --silent    synthesize without playing anything (for --stats)\n"
    "  --phonemes  print the phoneme string of each line instead of speaking\n"
    "  --stats     print at the end how the unit names were served\n";

struct Options {
  std::string wav;
  bool silent = false, phonemes = false, stats = false;
  std::vector<std::string> words;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "fala: %s\n", message.c_str());
  return 1;
}

std::string Utf8(const std::string& text) {
  return platform::Cp1252ToUtf8(text);
}

// Why the synthesizer cannot start, in one line.
std::string StartupProblem(int code) {
  const std::string ini = Utf8(platform::MapPath(console::SettingsFolder() + "\\Tirvan.ini"));
  const std::string letters = Utf8(speech::SynthLetterFolder);
  const std::string diphones = Utf8(diphone::DiphoneFolder);
  // Only code 1 is told apart; any other nonzero code gets the second text.
  if (code == 1) {
    return "no voice data (error 1): the letters folder (dirLetras \"" + letters +
           "\"), the diphone folder (DIRDIFONES \"" + diphones +
           "\") or DIFONES2.IND/.DIF in it is missing; settings file " + ini;
  }
  return "no voice data (error 2): regras.rgr or portug.exc is missing in \"" + diphones +
         "\"; settings file " + ini;
}

// Shows the characters the phoneme string may hold, code 0 as \0.
std::string Printable(const std::string& phonemes) {
  std::string out;
  for (char c : phonemes) {
    // A zero byte would end the %s output in main early, so it is replaced by two visible
    // characters.
    if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return Utf8(out);
}

void PrintStats() {
  const diphone::UnitStats& s = diphone::Stats();
  // The total is the sum of the six outcome counts printed below it; the letter file counts are
  // kept apart and do not enter it.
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
  // The map is turned into (count, name) pairs to list the names missed most often first. Equal
  // counts go by name: a 5, b 9, c 5 is printed as b, a, c.
  std::vector<std::pair<long, std::string>> missing;
  for (const auto& [name, count] : s.missing) missing.emplace_back(count, name);
  std::sort(missing.begin(), missing.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  for (const auto& [count, name] : missing) {
    std::printf("missing %s: %ld\n", Utf8(name).c_str(), count);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--wav") {
      // The next argument is taken as the file name whatever it looks like, so "--wav --silent"
      // names a file "--silent" and does not turn on silent mode.
      if (++i >= argc) return Fail("--wav needs a file name");
      opt.wav = argv[i];
    } else if (a == "--silent") {
      opt.silent = true;
    } else if (a == "--phonemes") {
      opt.phonemes = true;
    } else if (a == "--stats") {
      opt.stats = true;
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--") {
      // Everything after "--" is text, which lets words that begin with two dashes be spoken.
      for (++i; i < argc; ++i) opt.words.push_back(argv[i]);
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      // Only unknown arguments with two dashes are refused, with exit code 2 instead of the 1 that
      // Fail gives. A single dash, or a word such as "-5", falls through and is spoken.
      std::fputs(kUsage, stderr);
      return 2;
    } else {
      opt.words.push_back(a);
    }
  }
  if (!opt.wav.empty() && opt.silent) return Fail("--wav and --silent exclude each other");

  // Printing phonemes needs no sound card either, so it uses the capture device as well.
  const bool capture = !opt.wav.empty() || opt.silent || opt.phonemes;
  if (capture) {
    // Clock and audio must come from the same Capture, because the device plays in the time that
    // this clock runs.
    platform::headless::Capture c = platform::headless::MakeCapture();
    platform::InstallBackends(std::move(c.clock), platform::headless::MakeWindowBackend(),
                              std::move(c.audio), platform::headless::MakeBrailleBackend());
  } else {
    platform::InstallBackends(platform::MakeRealClock(), platform::headless::MakeWindowBackend(),
                              platform::sdl::MakeAudioBackend(),
                              platform::headless::MakeBrailleBackend());
  }
  console::ConsoleStartup();
  speech::SpeechLoad();

  // The speech start-up ends the program on the console when the
  // synthesizer cannot start; find that out first and say it here.
  const int code = diphone::DiphoneStartup();
  if (code != 0) {
    const std::string problem = StartupProblem(code);
    diphone::DiphoneShutdown();
    return Fail(problem);
  }
  // TextToPhonemes needs the synthesizer that was just started, so phoneme mode keeps it running.
  // For speech that start was only a test: it is shut down again and StartSpeech does the real
  // start-up.
  if (!opt.phonemes) {
    diphone::DiphoneShutdown();
    speech::StartSpeech(0, "");
  }

  // Command line words and input lines both pass through here, so the change from UTF-8 to code
  // page 1252 happens in one place, before either the phoneme or the speech path.
  auto handle = [&](const std::string& utf8) {
    const std::string text = platform::Utf8ToCp1252(utf8);
    if (opt.phonemes) {
      std::printf("%s\n", Printable(diphone::TextToPhonemes(text)).c_str());
    } else {
      speech::SpeakText(text);
    }
  };
  if (!opt.words.empty()) {
    std::string text;
    // The words are joined with single spaces and handled as one text, not one utterance per word.
    for (const std::string& w : opt.words) text += (text.empty() ? "" : " ") + w;
    handle(text);
  } else {
    std::string line;
    while (std::getline(std::cin, line)) {
      // getline removes only the line feed, so a line ending in CR LF would otherwise pass its CR
      // on to the synthesizer.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      handle(line);
    }
  }
  // Speech still pending must finish before the counts are printed and the WAV file is written, or
  // both could miss the end of it.
  if (!opt.phonemes) speech::WaitPendingSpeech();

  if (opt.stats) PrintStats();
  if (!opt.wav.empty() && !platform::headless::WriteCapturedWav(opt.wav)) {
    return Fail("cannot write " + opt.wav);
  }
  std::fflush(stdout);
  return 0;
}
