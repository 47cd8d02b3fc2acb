// The rule-based TTS: words per second from text to MBROLA input lines
// (NormalizeText → TagTokens → WordsToPhonemes → PhonemesToMbrola) against
// `espeak-ng -v mb-br4 -q --pho` on the same words, and the real-time
// factor of the whole path with the mbrola program (samples to the
// simulated sound device, which costs nothing).
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/input.h"
#include "platform/sim/sim.h"
#include "platform/text.h"
#include "speech/player.h"
#include "tests/support/runtime.h"
#include "tts/driver.h"
#include "tts/normalize.h"
#include "tts/phonemes.h"

namespace fs = std::filesystem;

namespace {

fs::path ShareFolder() {
  if (const char* folder = std::getenv("TIRVAN_BENCH_SHARE")) return folder;
  return TIRVAN_BENCH_SHARE;
}

fs::path Files() {
  return ShareFolder() / "zemlar" / "ilvartts";
}

const char* const kWordList = "/usr/share/dict/brazilian";
constexpr std::size_t kEvery = 55;  // every 55th word of the list: about 5000

// The sample of the word list, UTF-8 as in the file.
const std::vector<std::string>& Sample() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> list;
    std::ifstream in(kWordList);
    std::string word;
    for (std::size_t i = 0; std::getline(in, word); ++i) {
      if (i % kEvery == 0 && !word.empty()) list.push_back(word);
    }
    return list;
  }();
  return words;
}

void Fresh() {
  platform::sim::Install({}, ShareFolder().string());
  testsupport::ResetRuntime();
}

bool LoadFiles(benchmark::State& state) {
  Fresh();
  const fs::path f = Files() / "portug";
  if (!tts::LoadTtsFiles(f.string() + ".nrl", f.string() + ".exc", f.string() + ".abr",
                         f.string() + ".pro", f.string() + ".dfn")) {
    state.SkipWithError(("data files: " + platform::Cp1252ToUtf8(tts::LastError)).c_str());
    return false;
  }
  tts::TtsSetFactors(1.0, 0.8);
  return true;
}

void BM_TextToMbrolaLines(benchmark::State& state) {
  if (!LoadFiles(state)) return;
  std::vector<std::string> words;
  for (const std::string& w : Sample()) words.push_back(platform::Utf8ToCp1252(w));
  if (words.empty()) return state.SkipWithError("no word list");
  std::size_t lines = 0;
  for (auto _ : state) {
    for (const std::string& w : words) {
      const tts::LineList out = tts::PhonemesToMbrola(
          tts::WordsToPhonemes(tts::TagTokens(tts::NormalizeText(w))), 1.0, 0.8);
      lines += out.size();
    }
  }
  benchmark::DoNotOptimize(lines);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words.size()));
  state.counters["words"] = static_cast<double>(words.size());
}
BENCHMARK(BM_TextToMbrolaLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// espeak-ng reading the same words from a file, one per line, printing
// MBROLA input; the process start is part of each run.
void BM_EspeakNgPho(benchmark::State& state) {
  const fs::path list = fs::temp_directory_path() / "tts_bench_words.txt";
  {
    std::ofstream out(list);
    for (const std::string& w : Sample()) out << w << ".\n";
  }
  const std::string command =
      "espeak-ng -v mb-br4 -q --pho -f '" + list.string() + "' >/dev/null 2>&1";
  for (auto _ : state) {
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("espeak-ng -v mb-br4 failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Sample().size()));
  state.counters["words"] = static_cast<double>(Sample().size());
  fs::remove(list);
}
BENCHMARK(BM_EspeakNgPho)->Unit(benchmark::kMillisecond)->UseRealTime();

// TtsSpeak of one sentence with mbrola and br4: audio_x is seconds of sound
// made per second of wall time (the real-time factor is its inverse).
void BM_TtsSpeakSentence(benchmark::State& state) {
  Fresh();
  tts::IlvarReadSettings();
  const fs::path f = Files() / "portug";
  if (!tts::InitTts("br4", f.string() + ".nrl", f.string() + ".exc", f.string() + ".abr",
                    f.string() + ".pro", f.string() + ".dfn")) {
    return state.SkipWithError(("InitTts: " + platform::Cp1252ToUtf8(tts::LastError)).c_str());
  }
  tts::TtsSetFactors(1.0, 0.8);
  const std::string text =
      W("O jogo termina quando as peças estão em ordem. Você ganhou com trinta e dois "
        "movimentos, em três minutos e dez segundos!");
  double seconds = 0;
  for (auto _ : state) {
    platform::sim::ClearHeard();
    if (!tts::TtsSpeak(text)) return state.SkipWithError("TtsSpeak failed");
    state.PauseTiming();
    while (speech::WaveBusy()) console::Pause(10);
    std::size_t bytes = 0;
    for (const auto& p : platform::sim::Heard()) bytes += p.bytes.size();
    seconds += bytes / 2 / 16000.0;
    state.ResumeTiming();
  }
  state.counters["audio_x"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
  state.counters["audio_s"] = seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TtsSpeakSentence)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
