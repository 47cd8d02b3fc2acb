// CPU cost of the hot paths on the simulated platform: letter-to-sound,
// diphone synthesis, the console screen and spoken numbers. Sound and
// drawing go to the simulated devices, so no sound card or display is used,
// and waits run in virtual time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/screen.h"
#include "console/window.h"
#include "diphone/rules.h"
#include "diphone/synth.h"
#include "platform/sim/sim.h"
#include "platform/text.h"
#include "speech/numbers.h"
#include "speech/startup.h"
#include "tests/support/runtime.h"

namespace fs = std::filesystem;
namespace sim = platform::sim;

namespace {

// The built data set: drive C of every run (its windows/Tirvan.ini names
// the voice, the rules and the letter files).
fs::path ShareFolder() {
  if (const char* folder = std::getenv("TIRVAN_BENCH_SHARE")) return folder;
  return TIRVAN_BENCH_SHARE;
}

bool ShippedVoicePresent() {
  const fs::path difones = ShareFolder() / "zemlar" / "som" / "difones";
  return fs::exists(ShareFolder() / "windows" / "Tirvan.ini") &&
         fs::exists(difones / "DIFONES2.IND") && fs::exists(difones / "DIFONES2.DIF") &&
         fs::exists(difones / "regras.rgr") && fs::exists(difones / "portug.exc");
}

// A fresh simulated platform with the console and the speech layer as loaded.
void Fresh() {
  sim::Install({}, ShareFolder().string());
  testsupport::ResetRuntime();
}

// Fresh, then the synthesizer with the shipped data and the timing the
// program takes from those settings; false (and the benchmark skipped) when
// it cannot start.
bool StartShippedVoice(benchmark::State& state) {
  Fresh();
  if (!ShippedVoicePresent()) {
    state.SkipWithError("shipped voice not built (target tirvan_data)");
    return false;
  }
  speech::ApplySynthesizerSettings(3);
  const int code = speech::StartDiphoneSynthesizer(speech::DiphoneSettings(3));
  if (code != 0) {
    state.SkipWithError(("DiphoneStartup failed: " + std::to_string(code)).c_str());
    return false;
  }
  diphone::ResetStats();
  return true;
}

// Words of ordinary Portuguese text, in Windows-1252.
const std::vector<std::string>& Words() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> list;
    std::string word;
    static const char kText[] =
        "o jogo termina quando as peças estão em ordem mova a peça para cima "
        "baixo esquerda direita você ganhou com movimentos tempo minutos "
        "segundos cinquenta frequente tranquilo sequência muito táxi complexo "
        "casa chave ninho filho guerra queijo exemplo nascer açúcar coração "
        "mãe pães caça hoje homem rato carro teclado braille tela número "
        "programa próximo último fala sintetizador português brasileiro jogar ";
    for (char c : W(kText)) {
      if (c != ' ') {
        word += c;
      } else if (!word.empty()) {
        list.push_back(word);
        word.clear();
      }
    }
    return list;
  }();
  return words;
}

// Letter-to-sound of single words through the rules and exceptions.
void BM_TextToPhonemesWords(benchmark::State& state) {
  if (!StartShippedVoice(state)) return;
  const std::vector<std::string>& words = Words();
  std::size_t phonemes = 0;
  for (auto _ : state) {
    for (const std::string& word : words) {
      std::string out = diphone::TextToPhonemes(word);
      phonemes += out.size();
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(words.size()));
  state.counters["words"] = static_cast<double>(words.size());
  state.counters["phoneme_chars/word"] =
      static_cast<double>(phonemes) / static_cast<double>(state.iterations() * words.size());
}
BENCHMARK(BM_TextToPhonemesWords);

const std::string& Sentence() {
  static const std::string sentence =
      W("O jogo termina quando todas as peças estão em ordem, e você ganha.");
  return sentence;
}

// The same words as one sentence of text (the path free text takes).
void BM_TextToPhonemesSentence(benchmark::State& state) {
  if (!StartShippedVoice(state)) return;
  for (auto _ : state) {
    std::string out = diphone::TextToPhonemes(Sentence());
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextToPhonemesSentence);

std::size_t HeardSamples() {
  std::size_t n = 0;
  for (const auto& played : sim::Heard()) n += played.bytes.size();
  return n;
}

// Concatenation of the sentence's diphones into sound handed to the
// simulated wave-out device, without (0) and with (1) the melody; audio_s is
// seconds of 11025-Hz sound made per second of CPU, cpu_% the CPU time as a
// share of the sound's (under 1 wanted).
void BM_SpeakPhonemesSentence(benchmark::State& state) {
  if (!StartShippedVoice(state)) return;
  diphone::SetMelody(state.range(0) != 0);
  const std::string phonemes = diphone::TextToPhonemes(Sentence());
  std::size_t samples = 0;
  for (auto _ : state) {
    diphone::SpeakPhonemes(phonemes);
    state.PauseTiming();
    samples += HeardSamples();
    sim::ClearHeard();
    state.ResumeTiming();
  }
  const diphone::UnitStats& stats = diphone::Stats();
  if (samples == 0 || stats.found == 0) {
    state.SkipWithError("the sentence made no sound from the database");
    return;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["audio_s"] =
      benchmark::Counter(static_cast<double>(samples) / 11025.0, benchmark::Counter::kIsRate);
  const double sentences = static_cast<double>(state.iterations());
  state.counters["units/sentence"] = static_cast<double>(stats.found) / sentences;
  state.counters["missing/sentence"] = static_cast<double>(stats.noise + stats.silent) / sentences;
  state.counters["samples/sentence"] = static_cast<double>(samples) / sentences;
  state.counters["cpu_%"] =
      benchmark::Counter(static_cast<double>(samples) / 11025.0 / 100.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpeakPhonemesSentence)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The text path over a line of N commas (four spoken, then ticks): the
// cost per character must not grow with the line.
void BM_SpeakTextCommas(benchmark::State& state) {
  if (!StartShippedVoice(state)) return;
  const std::string line(static_cast<std::size_t>(state.range(0)), ',');
  for (auto _ : state) {
    speech::SpeakText(line);
    state.PauseTiming();
    sim::ClearHeard();
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SpeakTextCommas)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 18)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// The console's window on the simulated platform, 40 x 25 as the game has it.
void OpenConsole(bool lento) {
  Fresh();
  console::ConsoleStartup();
  console::ScreenColumns = 40;
  console::ScreenRows = 25;
  console::EnsureConsoleWindow();
  console::Lento = lento;
}

std::string ScreenText(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('!' + (i * 7) % 94);
  return text;
}

// A full screen of text written at the top-left corner.
void BM_WriteCharsFullScreen(benchmark::State& state) {
  OpenConsole(false);
  const std::string screen = ScreenText(40 * 25);
  for (auto _ : state) {
    console::CursorTo(1, 1);
    console::WriteChars(screen);
    state.PauseTiming();
    sim::ClearTextCalls();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(console::CellChar(39, 24));
  if (sim::RowText(24).substr(0, 40) != screen.substr(24 * 40)) {
    state.SkipWithError("the last row does not show the text written");
    return;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(screen.size()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteCharsFullScreen)->Unit(benchmark::kMicrosecond);

// A line written on the last row of a full screen and a line feed that
// scrolls it; argument 1 scrolls by copying pixels (LENTO).
void BM_ScrollLine(benchmark::State& state) {
  const bool lento = state.range(0) != 0;
  OpenConsole(lento);
  console::CursorTo(1, 1);
  console::WriteChars(ScreenText(40 * 25));
  const std::string line = ScreenText(40) + "\n";
  for (auto _ : state) {
    console::CursorTo(1, 25);
    console::WriteChars(line);
    state.PauseTiming();
    sim::ClearTextCalls();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(console::CellChar(0, 23));
  if (sim::RowText(23).substr(0, 40) != line.substr(0, 40)) {
    state.SkipWithError("the line did not scroll up");
    return;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScrollLine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// NumberToWords over 1000 numbers from the argument on.
void BM_NumberToWords(benchmark::State& state) {
  const auto first = static_cast<std::uint64_t>(state.range(0));
  constexpr std::uint64_t kCount = 1000;
  for (auto _ : state) {
    for (std::uint64_t n = first; n < first + kCount; ++n) {
      std::string words = speech::NumberToWords(n);
      benchmark::DoNotOptimize(words);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kCount));
}
BENCHMARK(BM_NumberToWords)->Arg(0)->Arg(1'000'000)->Arg(987'654'321'000'000);

}  // namespace

int main(int argc, char** argv) {
  // Settings come from the data set's Windows folder, not from the user's.
  std::string config = (fs::temp_directory_path() / "tirvan-bench-XXXXXX").string();
  if (::mkdtemp(config.data()) == nullptr) return 1;
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  diphone::DiphoneShutdown();
  std::error_code ignored;
  fs::remove_all(config, ignored);
  return 0;
}
